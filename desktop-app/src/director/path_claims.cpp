#include "director/path_claims.h"

#include "stage_host/project_path_locks.h"
#include "path_policy/directory_flush.h"
#include "path_policy/replace_write.h"
#include "path_policy/rooted_read.h"

namespace quillory::director {
namespace {

stage_host::PathLockHolder creator_holder(std::string key, std::string chat_id) {
  return stage_host::PathLockHolder{std::move(key), std::move(chat_id), "the creator", "creator", std::nullopt, nullptr};
}

common::Result<void> claim(const path_policy::ProjectRoot& root, std::string_view lock_path,
                           const stage_host::PathLockHolder& holder) {
  return stage_host::acquire_project_path_locks(stage_host::project_lock_namespace(root), {std::string(lock_path)}, holder, {},
                                    creator_claim_deadline, [] { return false; });
}

common::Result<void> write_plan_held(const path_policy::ProjectRoot& root, const LaunchPlanWrite& request) {
  auto current = path_policy::project_rooted_read_optional(root, launch_plan_file_name, launch_plan_max_bytes);
  if (!current) return std::unexpected(current.error());
  std::optional<std::string> text;
  if (*current) text.emplace((*current)->begin(), (*current)->end());
  if (auto guarded = check_launch_plan_expected(text, request.expected); !guarded) return guarded;
  return check_launch_plan_size(root, request.text);
}

}  // namespace

common::Result<void> write_game_brief(const path_policy::ProjectRoot& root, std::string_view chat_id,
                                      std::string_view lock_path, std::string_view brief) {
  const stage_host::PathLockHolder holder = creator_holder("creator-" + std::string(chat_id), std::string(chat_id));
  if (auto claimed = claim(root, lock_path, holder); !claimed) return claimed;
  common::Result<void> result = path_policy::project_rooted_write(root, game_brief_file_name, brief);
  if (result) result = path_policy::project_rooted_sync_root(root);
  stage_host::release_global_claim(holder.holder_key, std::nullopt);
  return result;
}

common::Result<void> write_launch_plan_file(const path_policy::ProjectRoot& root, std::string_view lock_path,
                                            const LaunchPlanWrite& request) {
  const stage_host::PathLockHolder holder =
      creator_holder("creator-folder-" + std::to_string(stage_host::next_creator_operation_number()), std::string());
  if (auto claimed = claim(root, lock_path, holder); !claimed) return claimed;
  common::Result<void> result = write_plan_held(root, request);
  stage_host::release_global_claim(holder.holder_key, std::nullopt);
  return result;
}

}  // namespace quillory::director
