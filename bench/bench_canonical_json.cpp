// The canonical bytes of an operation process journal body of about 1 MiB (a rollback with many
// saved files and created paths) against nlohmann's compact dump of the same value, whose
// objects it also writes in sorted key order. Both start from the body's JSON value. Prints how
// many times the dump's time the canonical bytes take (goal: within 2x).

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "common/canonical_json.h"
#include "turn_records/operation_journal.h"

namespace {

namespace turn_records = quillory::turn_records;
namespace path_policy = quillory::path_policy;

const nlohmann::json& body_value() {
  static const nlohmann::json value = [] {
    turn_records::OperationProcessBody body;
    body.schema_version = std::string(turn_records::kOperationProcessJournalSchema);
    body.operation_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    body.chat_id = "chat_1b4e28ba-2fa1-41d2-883f-0016d3cca427";
    body.process_group_id = 48213;
    body.process_start_identity = "linux-start:1797501600123456";
    body.executable_path = "/opt/quillory/resources/coordinator/quillory-coordinator";
    body.job_root = "/home/user/.local/share/quillory/jobs/0f8fad5b-d9cb-469f-a165-70867728950e";
    body.job_root_identity = path_policy::FilesystemIdentity::unix_variant(2049, 7340033);
    quillory::project_stage::OperationRollbackBody rollback;
    rollback.project_root = "/home/user/Games/Rocket Garden";
    rollback.project_root_identity = path_policy::FilesystemIdentity::unix_variant(2049, 131073);
    std::size_t written = 0;
    for (std::uint64_t i = 0; written < (1u << 20); ++i) {
      const std::string name = "scenes/level_" + std::to_string(i / 20) + "/props/crate_" + std::to_string(i) + ".tscn";
      rollback.files.push_back({name, path_policy::FilesystemIdentity::unix_variant(2049, 200000 + i),
                                "snapshots/" + std::to_string(i) + ".bin", 1024 + i * 37,
                                std::string(64, "0123456789abcdef"[i % 16])});
      rollback.created_paths.push_back({"scripts/generated/helper \"" + std::to_string(i) + "\".gd",
                                        path_policy::FilesystemIdentity::unix_variant(2049, 900000 + i), i % 3 == 0});
      written += 2 * name.size() + 260;
    }
    body.rollback = std::move(rollback);
    return turn_records::operation_process_body_to_json(body);
  }();
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  const auto& value = body_value();
  const int rounds = quillory::bench::int_option(argc, argv, "rounds", 15);
  std::printf("journal body: %zu canonical bytes\n", quillory::common::canonical_json_bytes(value)->size());
  volatile std::size_t sink = 0;
  quillory::bench::compare(
      "canonical bytes / nlohmann's sorted dump", 2.0, rounds,
      [&] { sink = sink + quillory::common::canonical_json_bytes(value)->size(); },
      [&] { sink = sink + value.dump().size(); });
  return 0;
}
