#pragma once
// A stand-in installed tree and the documents that describe it, generated per test: two
// components ("blender" with the marker, and "runtime/git" with a copy of /bin/sh as git).

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/installed_inventory.h"
#include "runtime_files.h"
#include "support/file_text.h"

namespace quillory::runtime::testing {

struct StandInFile {
  std::string component;  // component id
  std::string path;       // installed path
  std::string content;
  std::string source;
};

struct StandIn {
  std::filesystem::path root;
  std::vector<StandInFile> files;
  std::map<std::string, std::string> component_paths{{"resource.blender", "blender"}, {"runtime.git", "runtime/git"}};
  std::vector<nlohmann::json> sources{
      {{"id", "repo"}, {"roleId", "resource.blender"}, {"kind", "repo-file"}, {"url", "https://example.invalid/r"},
       {"digests", {{"sha256", std::string(64, '1')}}}},
      {{"id", "mingit-2"}, {"roleId", "runtime.git"}, {"kind", "mingit"}, {"url", "https://example.invalid/g"},
       {"bytes", 5}, {"digests", {{"sha512", std::string(128, '2')}}}},
  };
  nlohmann::json signed_files = nlohmann::json::array();

  explicit StandIn(std::filesystem::path install_root, const std::string& git_bytes) : root(std::move(install_root)) {
    files = {
        {"resource.blender", "blender/marker.txt", "marker", "repo"},
        {"resource.blender", "blender/deep/a/b.txt", "deep file", "repo"},
        {"runtime.git", "runtime/git/bin/git", git_bytes, "mingit-2"},
        {"runtime.git", "runtime/git/share/readme", "read me", "mingit-2"},
    };
  }

  void write_tree() const {
    for (const auto& file : files) write_file(root / file.path, file.content);
  }

  nlohmann::json staged(const StandInFile& file) const {
    return {{"sourceId", file.source},
            {"roleId", file.component},
            {"installedPath", file.path},
            {"bytes", file.content.size()},
            {"sha256", common::sha256_hex(file.content)}};
  }

  nlohmann::json installed_resources() const {
    nlohmann::json components = nlohmann::json::array();
    for (const auto& [id, folder] : component_paths) {
      std::vector<TreeInventoryEntry> entries;
      std::uint64_t bytes = 0;
      for (const auto& file : files) {
        if (file.component != id) continue;
        entries.push_back({file.path.substr(folder.size() + 1), common::sha256_hex(file.content), file.content.size()});
        bytes += file.content.size();
      }
      std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
      components.push_back({{"id", id}, {"kind", "tree"}, {"installedPath", folder}, {"fileCount", entries.size()},
                            {"bytes", bytes}, {"treeSha256", resource_tree_digest(entries)}});
    }
    return {{"schemaVersion", kInstalledResourcesSchema}, {"platform", "windows"}, {"architecture", "x86_64"},
            {"sources", sources}, {"components", components}};
  }

  nlohmann::json staging_evidence() const {
    nlohmann::json staged_files = nlohmann::json::array();
    std::uint64_t bytes = 0;
    for (const auto& file : files) {
      staged_files.push_back(staged(file));
      bytes += file.content.size();
    }
    return {{"schemaVersion", kStagingEvidenceSchema},
            {"target",
             {{"operatingSystem", "windows"}, {"architecture", "x86_64"}, {kTargetTripleKey, "x86_64-pc-windows-msvc"},
              {"testedBaseline", "11-25H2"}}},
            {"fileCount", files.size()},
            {"bytes", bytes},
            {"files", staged_files}};
  }

  nlohmann::json signed_resources() const {
    return {{"schemaVersion", kSignedResourcesSchema}, {"files", signed_files}};
  }

  InstalledDocuments documents() const {
    return {installed_resources().dump(), staging_evidence().dump(), signed_resources().dump()};
  }
};

}  // namespace quillory::runtime::testing
