#pragma once
// What an operation's rollback undoes in a project after a crash: the files to put back from
// their saved copies, the paths the operation created, and an unbuilt project to lay down
// again. Read as the `rollback` of an operation process journal's body.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/record_reader.h"
#include "path_policy/identity.h"
#include "path_policy/identity_field.h"
#include "turn_undo/records.h"

namespace quillory::project_stage {

// A file or folder the operation created beneath the project root. Identity and folder flag
// are each absent or null when not recorded.
struct OperationRollbackCreatedPath {
  std::string relative;
  std::optional<path_policy::FilesystemIdentity> filesystem_identity;
  std::optional<bool> is_directory;
};

struct UnbuiltScaffold {
  std::string project_name;
  std::string world_kind;
};

// `createdPaths` absent is an empty list; `restoreUnbuiltProject` absent or null is none. A
// failing element of either list fails the whole record.
struct OperationRollbackBody {
  std::string project_root;
  path_policy::FilesystemIdentity project_root_identity;
  std::vector<turn_undo::OperationRollbackFile> files;
  std::vector<OperationRollbackCreatedPath> created_paths;
  std::optional<UnbuiltScaffold> restore_unbuilt_project;
};

[[nodiscard]] common::ReadResult<OperationRollbackBody> read_operation_rollback_body(std::string_view text);

}  // namespace quillory::project_stage

namespace quillory::common {

template <>
struct RecordFields<project_stage::OperationRollbackCreatedPath> {
  using R = project_stage::OperationRollbackCreatedPath;
  static constexpr std::string_view name = "OperationRollbackCreatedPath";
  static constexpr auto fields =
      std::make_tuple(field("relative", &R::relative),
                      field("filesystemIdentity", &R::filesystem_identity, FieldPresence::optional),
                      field("isDirectory", &R::is_directory, FieldPresence::optional));
};

template <>
struct RecordFields<project_stage::UnbuiltScaffold> {
  using R = project_stage::UnbuiltScaffold;
  static constexpr std::string_view name = "UnbuiltScaffold";
  static constexpr auto fields =
      std::make_tuple(field("projectName", &R::project_name), field("worldKind", &R::world_kind));
};

template <>
struct RecordFields<project_stage::OperationRollbackBody> {
  using R = project_stage::OperationRollbackBody;
  static constexpr std::string_view name = "OperationRollbackBody";
  static constexpr auto fields = std::make_tuple(
      field("projectRoot", &R::project_root), field("projectRootIdentity", &R::project_root_identity),
      field("files", &R::files), field("createdPaths", &R::created_paths, FieldPresence::defaulted),
      field("restoreUnbuiltProject", &R::restore_unbuilt_project, FieldPresence::optional));
};

}  // namespace quillory::common
