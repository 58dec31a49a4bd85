#include "diagnostics/detail/record_files.h"

#include "path_policy/project_root.h"
#include "path_policy/remove.h"
#include "path_policy/replace_write.h"
#include "path_policy/rooted_read.h"

namespace quillory::diagnostics::detail {

namespace {
constexpr std::uint64_t kRecordMaxBytes = 4 * 1024 * 1024;
}

common::Result<std::optional<std::string>> read_record_file(const std::filesystem::path& folder,
                                                            std::string_view name) {
  auto root = path_policy::open_project_root(folder.string());
  if (!root) return std::unexpected(root.error());
  auto bytes = path_policy::project_rooted_read_optional(*root, name, kRecordMaxBytes);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return std::optional<std::string>();
  return std::optional<std::string>(std::string((*bytes)->begin(), (*bytes)->end()));
}

common::Result<void> replace_record_file(const std::filesystem::path& folder, std::string_view name,
                                         std::string_view text) {
  auto root = path_policy::open_project_root(folder.string());
  if (!root) return std::unexpected(root.error());
  return path_policy::project_rooted_write(*root, name, text);
}

common::Result<void> remove_record_file(const std::filesystem::path& folder, std::string_view name) {
  auto root = path_policy::open_project_root(folder.string());
  if (!root) return std::unexpected(root.error());
  auto present = path_policy::project_rooted_read_optional(*root, name, kRecordMaxBytes);
  if (present && !*present) return common::ok();
  return path_policy::project_rooted_remove(*root, name);
}

}  // namespace quillory::diagnostics::detail
