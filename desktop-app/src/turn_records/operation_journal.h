#pragma once
// The operation process journal: one file per generation holding the body (which coordinator
// process was started from which executable, where the operation's job folder is, and what to
// undo in the project) and the keyed code over it. Finding, authenticating and removing the
// files belong to the stage host; this is the record and its canonical bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "common/record_reader.h"
#include "common/result.h"
#include "path_policy/identity.h"
#include "path_policy/identity_field.h"
#include "project_stage/operation_rollback.h"

namespace quillory::turn_records {

// The body's schema identifier, also the domain tag of the journal's keyed code.
inline constexpr std::string_view kOperationProcessJournalSchema = "quillory.plan664.operationProcessJournal.v1";

// Ten keys, `rollback` absent or null for no undo; every other key required, null refused;
// unknown keys refused.
struct OperationProcessBody {
  std::string schema_version;
  std::string operation_id;
  std::string chat_id;
  std::uint32_t process_group_id = 0;
  std::string process_start_identity;
  std::string executable_path;
  std::string job_root;
  path_policy::FilesystemIdentity job_root_identity;
  std::uint32_t journal_generation = 0;
  std::optional<project_stage::OperationRollbackBody> rollback;
};

struct OperationProcessJournal {
  OperationProcessBody body;
  std::string recovery_mac;
};

[[nodiscard]] common::ReadResult<OperationProcessJournal> read_operation_process_journal(std::string_view text);

// The typed body as a JSON value, every key present (`rollback` and unrecorded values as null).
[[nodiscard]] nlohmann::json operation_process_body_to_json(const OperationProcessBody& body);

// The bytes the journal's keyed code covers, for writer and reader alike: compact, members in
// ascending byte order, every integer exactly in decimal (a snapshot's `bytes` is a 64-bit
// count; written as a double, two bodies could share one code).
[[nodiscard]] common::Result<std::string> encode_operation_body_canonical(const OperationProcessBody& body);

}  // namespace quillory::turn_records

namespace quillory::common {

template <>
struct RecordFields<turn_records::OperationProcessBody> {
  using R = turn_records::OperationProcessBody;
  static constexpr std::string_view name = "OperationProcessBody";
  static constexpr auto fields = std::make_tuple(
      field("schemaVersion", &R::schema_version), field("operationId", &R::operation_id),
      field("chatId", &R::chat_id), field("processGroupId", &R::process_group_id),
      field("processStartIdentity", &R::process_start_identity), field("executablePath", &R::executable_path),
      field("jobRoot", &R::job_root), field("jobRootIdentity", &R::job_root_identity),
      field("journalGeneration", &R::journal_generation), field("rollback", &R::rollback, FieldPresence::optional));
};

template <>
struct RecordFields<turn_records::OperationProcessJournal> {
  using R = turn_records::OperationProcessJournal;
  static constexpr std::string_view name = "OperationProcessJournal";
  static constexpr auto fields = std::make_tuple(field("body", &R::body), field("recoveryMac", &R::recovery_mac));
};

}  // namespace quillory::common
