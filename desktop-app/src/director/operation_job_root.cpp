#include "director/operation_job_root.h"

#include <iostream>
#include <optional>

#include "common/uuid.h"
#include "path_policy/authority.h"
#include "path_policy/private_directory.h"
#include "path_policy/publish.h"
#include "path_policy/rooted_open.h"

namespace quillory::director {

namespace {

constexpr std::string_view kSupportInvalid = "local_director_operation_support_invalid";
constexpr std::string_view kJobRootFailed = "local_director_operation_job_root_failed";
constexpr std::string_view kJobRootExists = "local_director_operation_job_root_exists";

common::Result<path_policy::ProjectRoot> open_jobs_folder(const path_policy::ProjectRoot& support) {
  auto opened = path_policy::project_rooted_ensure_private_directory(support, kOperationJobsFolder, false);
  if (opened) return opened;
  if (opened.error().text() == "project_rooted_private_directory_identity_invalid") {
    const std::string rejected = std::string(kRejectedJobsFolderPrefix) + common::new_uuid_v4();
    if (!path_policy::project_rooted_rename_new(support, kOperationJobsFolder, rejected)) {
      return common::fail(std::string(kJobRootFailed));
    }
    std::cerr << ("director_operation_jobs_root_quarantined:" + rejected + "\n");
    auto fresh = path_policy::project_rooted_ensure_private_directory(support, kOperationJobsFolder, true);
    if (!fresh) return common::fail(std::string(kJobRootFailed));
    return fresh;
  }
  auto entry = path_policy::project_rooted_open_child(support, kOperationJobsFolder);
  if (!entry) return common::fail(std::string(kJobRootFailed));
  // An entry that is there but gave no usable folder above is left alone.
  if (*entry) return common::fail(std::string(kJobRootFailed));
  auto created = path_policy::project_rooted_ensure_private_directory(support, kOperationJobsFolder, true);
  if (created) return created;
  // Another preparation may have made it meanwhile.
  auto again = path_policy::project_rooted_ensure_private_directory(support, kOperationJobsFolder, false);
  if (!again) return common::fail(std::string(kJobRootFailed));
  return again;
}

}  // namespace

common::Result<std::filesystem::path> prepare_operation_job_root(std::string_view support_folder,
                                                                 std::string_view operation_id) {
  // The id names one folder: a separator or a dot name would reach elsewhere.
  if (operation_id.empty() || operation_id == "." || operation_id == ".." ||
      operation_id.find('/') != std::string_view::npos || operation_id.find('\0') != std::string_view::npos) {
    return common::fail(std::string(kJobRootFailed));
  }
  auto support = path_policy::open_project_authority(support_folder);
  if (!support) return common::fail(std::string(kSupportInvalid));
  auto jobs = open_jobs_folder(*support);
  if (!jobs) return std::unexpected(jobs.error());
  if (!path_policy::check_private_directory_authority(*jobs)) return common::fail(std::string(kJobRootFailed));
  auto job_root = path_policy::project_rooted_ensure_private_directory(*jobs, operation_id, true);
  if (!job_root) return common::fail(std::string(kJobRootExists));
  if (!path_policy::check_private_directory_authority(*job_root)) return common::fail(std::string(kJobRootFailed));
  return std::filesystem::path(support->path()) / kOperationJobsFolder / operation_id;
}

}  // namespace quillory::director
