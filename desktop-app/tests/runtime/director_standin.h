#pragma once
// A stand-in director runtime install and its documents, generated per test: the Node runtime
// ("node/node"), the Codex files ("codex/codex", "codex/rg", "codex/codex-code-mode-host") and
// the coordinator bundle ("coordinator/coordinator.mjs"), beside the stand-in tree of
// installed_standin.h. Program contents come from the caller (the stand-in tools, or any text).

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "common/digest.h"
#include "installed_standin.h"

namespace quillory::runtime::testing {

struct DirectorStandIn {
  StandIn tree;
  std::string node_bytes;
  std::string coordinator_bytes;

  DirectorStandIn(const std::filesystem::path& root, const std::string& program_bytes,
                  std::string coordinator = "exit 0\n")
      : tree(root, "git bytes"), node_bytes(program_bytes), coordinator_bytes(std::move(coordinator)) {
    tree.component_paths["runtime.node"] = "node";
    tree.component_paths["runtime.codex"] = "codex";
    tree.component_paths["runtime.coordinator"] = "coordinator";
    for (const char* id : {"node", "codex", "coordinator"}) {
      tree.sources.push_back({{"id", std::string(id) + "-src"}, {"roleId", std::string("runtime.") + id},
                              {"kind", "archive"}, {"url", std::string("https://example.invalid/") + id},
                              {"digests", {{"sha256", std::string(64, '5')}}}});
    }
    tree.files.push_back({"runtime.node", "node/node", node_bytes, "node-src"});
    tree.files.push_back({"runtime.codex", "codex/codex", program_bytes, "codex-src"});
    tree.files.push_back({"runtime.codex", "codex/rg", program_bytes, "codex-src"});
    tree.files.push_back({"runtime.codex", "codex/codex-code-mode-host", program_bytes, "codex-src"});
    tree.files.push_back({"runtime.coordinator", "coordinator/coordinator.mjs", coordinator_bytes, "coordinator-src"});
  }

  // Drops the Codex file at `installed_path` from the install and its documents.
  void drop_file(const std::string& installed_path) {
    std::erase_if(tree.files, [&](const StandInFile& file) { return file.path == installed_path; });
  }

  void write() const {
    tree.write_tree();
    for (const char* program : {"node/node", "codex/codex", "codex/rg", "codex/codex-code-mode-host"}) {
      const auto path = tree.root / program;
      if (std::filesystem::exists(path)) {
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
      }
    }
  }

  InstalledDocuments documents() const {
    InstalledDocuments documents = tree.documents();
    documents.node_runtime =
        nlohmann::json{{"schemaVersion", kNodeRuntimeSchema},
                       {"release", {{"version", "v24.0.0"}}},
                       {"archive",
                        {{"url", "https://example.invalid/node"},
                         {"bytes", 1},
                         {"sha256", std::string(64, '6')},
                         {"member",
                          {{"path", "node/node"}, {"bytes", node_bytes.size()}, {"sha256", common::sha256_hex(node_bytes)}}}}},
                       {"staging", {{"installedPath", "node/node"}}}}
            .dump();
    documents.coordinator =
        nlohmann::json{{"schemaVersion", kCoordinatorSchema},
                       {"entrypoint", {{"path", "src/main.ts"}, {"bytes", 10}, {"sha256", std::string(64, '7')}}},
                       {"bundle",
                        {{"installedPath", "coordinator/coordinator.mjs"},
                         {"bytes", coordinator_bytes.size()},
                         {"sha256", common::sha256_hex(coordinator_bytes)}}}}
            .dump();
    return documents;
  }
};

}  // namespace quillory::runtime::testing
