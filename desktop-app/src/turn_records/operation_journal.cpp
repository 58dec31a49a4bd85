#include "turn_records/operation_journal.h"

#include "common/canonical_json.h"
#include "turn_records/detail/declared_keys.h"

namespace quillory::turn_records {
namespace {

nlohmann::json identity_text(const path_policy::FilesystemIdentity& identity) {
  return path_policy::format_filesystem_identity(identity);
}

nlohmann::json rollback_to_json(const project_stage::OperationRollbackBody& rollback) {
  nlohmann::json files = nlohmann::json::array();
  for (const auto& file : rollback.files) {
    files.push_back({{"targetRelative", file.target_relative},
                     {"targetFilesystemIdentity", identity_text(file.target_filesystem_identity)},
                     {"snapshotRelative", file.snapshot_relative},
                     {"bytes", file.bytes},
                     {"sha256", file.sha256}});
  }
  nlohmann::json created = nlohmann::json::array();
  for (const auto& path : rollback.created_paths) {
    created.push_back(
        {{"relative", path.relative},
         {"filesystemIdentity", path.filesystem_identity ? identity_text(*path.filesystem_identity) : nlohmann::json()},
         {"isDirectory", path.is_directory ? nlohmann::json(*path.is_directory) : nlohmann::json()}});
  }
  nlohmann::json unbuilt;
  if (rollback.restore_unbuilt_project) {
    unbuilt = {{"projectName", rollback.restore_unbuilt_project->project_name},
               {"worldKind", rollback.restore_unbuilt_project->world_kind}};
  }
  return {{"projectRoot", rollback.project_root},
          {"projectRootIdentity", identity_text(rollback.project_root_identity)},
          {"files", std::move(files)},
          {"createdPaths", std::move(created)},
          {"restoreUnbuiltProject", std::move(unbuilt)}};
}

}  // namespace

common::ReadResult<OperationProcessJournal> read_operation_process_journal(std::string_view text) {
  return common::read_record_text<OperationProcessJournal>(text);
}

nlohmann::json operation_process_body_to_json(const OperationProcessBody& body) {
  return {{"schemaVersion", body.schema_version},
          {"operationId", body.operation_id},
          {"chatId", body.chat_id},
          {"processGroupId", body.process_group_id},
          {"processStartIdentity", body.process_start_identity},
          {"executablePath", body.executable_path},
          {"jobRoot", body.job_root},
          {"jobRootIdentity", identity_text(body.job_root_identity)},
          {"journalGeneration", body.journal_generation},
          {"rollback", body.rollback ? rollback_to_json(*body.rollback) : nlohmann::json()}};
}

common::Result<std::string> encode_operation_body_canonical(const OperationProcessBody& body) {
  return common::canonical_json_bytes(operation_process_body_to_json(body), common::CanonicalIntegers::exact);
}

template std::span<const std::string_view> declared_record_keys<OperationProcessBody>();
template std::span<const std::string_view> declared_record_keys<project_stage::OperationRollbackBody>();

}  // namespace quillory::turn_records
