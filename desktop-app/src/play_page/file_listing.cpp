#include "play_page/file_listing.h"

#include <algorithm>

#include "path_policy/project_root.h"
#include "platform/directory_listing.h"
#include "platform/file_ops.h"

namespace quillory::play_page {
namespace {

common::Result<void> list_beneath(int folder, const std::string& prefix, int depth, std::vector<std::string>& files) {
  auto entries = platform::list_directory(folder);
  if (!entries) return common::fail("play_page_list_failed", prefix + ":" + entries.error().text());
  for (const platform::DirectoryEntry& entry : *entries) {
    const std::string relative = prefix.empty() ? entry.name : prefix + "/" + entry.name;
    if (entry.type == platform::FileType::regular) {
      files.push_back(relative);
      continue;
    }
    if (entry.type != platform::FileType::directory || entry.name.starts_with('.') || depth >= kListingDepthLimit) {
      continue;
    }
    platform::OpenOptions options;
    options.access = platform::Access::path_only;
    options.kind = platform::EntryKind::directory;
    auto child = platform::open_beneath(folder, entry.name, options);
    if (!child) return common::fail("play_page_list_failed", relative + ":" + child.error().text());
    if (auto listed = list_beneath(child->get(), relative, depth + 1, files); !listed) return listed;
  }
  return {};
}

}  // namespace

common::Result<std::vector<std::string>> list_files_recursive(const std::filesystem::path& folder) {
  auto root = path_policy::open_project_root(folder.string());
  if (!root) return std::unexpected(root.error());
  std::vector<std::string> files;
  if (auto listed = list_beneath(root->handle(), "", 0, files); !listed) return std::unexpected(listed.error());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace quillory::play_page
