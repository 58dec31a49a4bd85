#include "path_policy/addon_removal.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include "common/text.h"
#include "common/path_text.h"
#include "path_policy/create_directory.h"
#include "path_policy/file_facts.h"
#include "path_policy/remove.h"
#include "path_policy/replace_write.h"
#include "path_policy/rooted_open.h"
#include "path_policy/rooted_read.h"
#include "path_policy/scan.h"
#include "platform/system_error.h"

namespace quillory::path_policy {

namespace {

namespace fs = std::filesystem;

std::string system_text(const std::error_code& error) { return platform::SystemError{error.value()}.text(); }

std::size_t component_count(std::string_view path) {
  return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) + 1;
}

void list_leftovers_into(const fs::path& folder, const std::string& shown, std::vector<std::string>& into) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return;
    const std::string name = common::lossy_utf8_text(it->path().filename().native());
    const std::string path = shown + "/" + name;
    std::error_code status_error;
    fs::file_status status = it->symlink_status(status_error);
    if (status_error) continue;
    if (fs::is_directory(status)) {
      list_leftovers_into(it->path(), path, into);
    } else {
      into.push_back(path);
    }
  }
}

common::Result<std::uint64_t> copy_tree_into(const fs::path& source, const std::string& destination,
                                             const ProjectRoot& root,
                                             const std::function<bool(std::string_view)>& include,
                                             const std::function<bool(std::string_view)>& keep_existing) {
  std::error_code error;
  fs::directory_iterator it(source, error);
  if (error) return common::fail("rooms_addon_read_failed", system_text(error));
  std::uint64_t written = 0;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return common::fail("rooms_addon_entry_failed", system_text(error));
    const std::string name = it->path().filename().string();
    if (name == ".DS_Store" || name == ".godot") continue;
    const std::string target = destination.empty() ? name : destination + "/" + name;
    std::error_code status_error;
    fs::file_status status = it->symlink_status(status_error);
    if (status_error) return common::fail("rooms_addon_entry_failed", system_text(status_error));
    if (include && !include(name)) continue;
    if (fs::is_directory(status)) {
      auto made = project_rooted_create_dir_all(root, target);
      if (!made) return common::fail("rooms_addon_dir_failed", target + ":" + made.error().text());
      auto inner = copy_tree_into(it->path(), target, root, include, keep_existing);
      if (!inner) return inner;
      written += *inner;
      continue;
    }
    if (keep_existing && keep_existing(target)) {
      auto length = project_rooted_optional_length(root, target);
      if (length && *length) continue;
    }
    errno = 0;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream bytes;
    if (in) bytes << in.rdbuf();
    if (!in || in.bad()) {
      int code = errno != 0 ? errno : EIO;
      return common::fail("rooms_addon_file_failed", target + ":" + platform::SystemError{code}.text());
    }
    const std::string content = bytes.str();
    if (auto existing = project_rooted_read_to_end(root, target)) {
      if (existing->size() == content.size() && std::equal(existing->begin(), existing->end(), content.begin(),
                                                           [](std::uint8_t a, char b) {
                                                             return a == static_cast<std::uint8_t>(b);
                                                           })) {
        continue;
      }
    }
    auto put = project_rooted_write(root, target, std::string_view(content));
    if (!put) return std::unexpected(rooms_addon_write_error(target, put.error().text()));
    ++written;
  }
  return written;
}

}  // namespace

common::Result<std::vector<std::string>> remove_rooms_addon_folder(const ProjectRoot& root, const KeepFile& keep) {
  const std::string folder(kRoomsAddonFolder);
  {
    // A project without an "addons" folder has no add-on to remove either.
    auto addons = project_rooted_open_child(root, "addons");
    if (!addons) return common::fail("addon_removal_open_failed", folder + ":" + addons.error().text());
    if (!*addons) return std::vector<std::string>();
    auto opened = project_rooted_open_child(**addons, "quillory_rooms");
    if (!opened) return common::fail("addon_removal_open_failed", folder + ":" + opened.error().text());
    if (!*opened) return std::vector<std::string>();
    const ProjectRoot& child = **opened;
    auto listing = project_rooted_scan_unlimited(child);
    if (!listing) return common::fail("addon_removal_listing_failed", folder + ":" + listing.error().text());
    std::vector<std::string> folders;
    for (const ListedEntry& entry : *listing) {
      std::string relative = entry.relative_path;
      std::replace(relative.begin(), relative.end(), '\\', '/');
      if (entry.is_directory) {
        folders.push_back(relative);
        continue;
      }
      const std::string display = folder + "/" + relative;
      if (keep && keep(display)) {
        std::cerr << ("addon_removal_file_kept:" + display + ":an editor runs on the game\n");
        continue;
      }
      auto removed = project_rooted_remove(child, relative);
      if (!removed) std::cerr << ("addon_removal_file_kept:" + display + ":" + removed.error().text() + "\n");
    }
    std::stable_sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
      return component_count(a) > component_count(b);
    });
    for (const std::string& relative : folders) (void)project_rooted_remove_dir(child, relative);
  }
  auto removed = project_rooted_remove_dir(root, folder);
  if (removed) return std::vector<std::string>();
  std::cerr << ("addon_removal_folder_kept:" + folder + ":" + removed.error().text() + "\n");
  std::vector<std::string> leftovers = list_leftover_addon_files(root.path(), folder);
  if (leftovers.empty()) leftovers.push_back(folder);
  std::sort(leftovers.begin(), leftovers.end());
  return leftovers;
}

std::vector<std::string> list_leftover_addon_files(std::string_view project_path, std::string_view folder) {
  std::vector<std::string> leftovers;
  list_leftovers_into(fs::path(project_path) / fs::path(folder), std::string(folder), leftovers);
  return leftovers;
}

common::Result<void> unstage_builder_extension_entry(const ProjectRoot& root) {
  auto bytes = project_rooted_read_to_end(root, kExtensionListPath);
  if (!bytes) return common::ok();
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!common::is_valid_utf8(text)) text = {};
  std::vector<std::string_view> kept;
  bool found = false;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::string_view trimmed = common::trim_unicode_white_space(line);
    if (trimmed.starts_with(kBuilderExtensionEntry)) {
      found = true;
    } else if (!trimmed.empty()) {
      kept.push_back(trimmed);
    }
  }
  if (!found) return common::ok();
  if (kept.empty()) {
    auto removed = project_rooted_remove(root, kExtensionListPath);
    if (!removed) return common::fail("builder_extension_list_remove_failed", removed.error().text());
    return common::ok();
  }
  std::string rewritten;
  for (std::string_view line : kept) rewritten.append(line).push_back('\n');
  auto written = project_rooted_write(root, kExtensionListPath, std::string_view(rewritten));
  if (!written) return common::fail("builder_extension_list_unstage_failed", written.error().text());
  return common::ok();
}

common::Result<std::uint64_t> copy_folder_tree(std::string_view source_folder, std::string_view destination,
                                               const ProjectRoot& root,
                                               const std::function<bool(std::string_view)>& include,
                                               const std::function<bool(std::string_view)>& keep_existing) {
  return copy_tree_into(fs::path(source_folder), std::string(destination), root, include, keep_existing);
}

common::ErrorText rooms_addon_write_error(std::string_view destination, std::string_view detail) {
  return common::ErrorText("rooms_addon_write_failed", std::string(destination) + ":" + std::string(detail));
}

common::ErrorText builder_extension_unstage_error(std::string_view detail) {
  return common::ErrorText("builder_extension_unstage_failed", detail);
}

common::ErrorText run_override_theirs_remove_error(std::string_view detail) {
  return common::ErrorText("run_override_theirs_remove_failed", detail);
}

}  // namespace quillory::path_policy
