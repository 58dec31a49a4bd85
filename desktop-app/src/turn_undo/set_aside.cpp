#include "turn_undo/set_aside.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "path_policy/create_directory.h"
#include "path_policy/hashing.h"
#include "path_policy/publish.h"
#include "path_policy/remove.h"
#include "path_policy/replace_write.h"
#include "path_policy/scan.h"
#include "platform/clock.h"

namespace quillory::turn_undo {

using common::Result;

namespace {

constexpr std::string_view kUndoneFolder = ".quillory/undone";
constexpr int kLastSuffix = 49;

std::string stamp_now() {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(platform::clock().wall_now());
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%SZ", &utc);
  return std::string(text, length);
}

std::string_view parent_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::size_t depth_of(std::string_view path) { return static_cast<std::size_t>(std::ranges::count(path, '/')) + 1; }

}  // namespace

std::string set_aside_path(std::string_view folder, std::string_view path) {
  std::string out(folder);
  out.push_back('/');
  out.append(path);
  return out;
}

Result<std::string> create_set_aside_folder(const path_policy::ProjectRoot& root) {
  const std::string stamp = stamp_now();
  if (auto made = path_policy::project_rooted_create_dir_all(root, kUndoneFolder); !made) {
    return std::unexpected(made.error());
  }
  std::string candidate = std::string(kUndoneFolder) + "/" + stamp;
  for (int counter = 2;; ++counter) {
    if (auto created = path_policy::project_rooted_mkdir_exclusive(root, candidate, 0700); created) {
      static constexpr std::uint8_t nothing[1] = {0};
      if (auto marker = path_policy::project_rooted_write(root, candidate + "/.gdignore",
                                                          std::span<const std::uint8_t>(nothing, 0));
          !marker) {
        return std::unexpected(marker.error());
      }
      return candidate;
    }
    if (counter > kLastSuffix) return common::fail("turn_undo_folder_unavailable");
    candidate = std::string(kUndoneFolder) + "/" + stamp + "-" + std::to_string(counter);
  }
}

void remove_empty_set_aside_folder(const path_policy::ProjectRoot& root, std::string_view folder) {
  auto listed = path_policy::project_rooted_list_entries(root, path_policy::ScanLimits{200000, path_policy::scan_no_limit, 64});
  if (!listed) return;
  const std::string prefix = std::string(folder) + "/";
  const std::string marker = prefix + ".gdignore";
  std::vector<std::string> folders;
  for (const auto& entry : *listed) {
    if (!entry.relative_path.starts_with(prefix)) continue;
    if (entry.is_directory) {
      folders.push_back(entry.relative_path);
    } else if (entry.relative_path != marker) {
      return;
    }
  }
  (void)path_policy::project_rooted_remove(root, marker);
  std::ranges::stable_sort(folders, [](const std::string& a, const std::string& b) { return depth_of(a) > depth_of(b); });
  for (const auto& inner : folders) (void)path_policy::project_rooted_remove_dir(root, inner);
  (void)path_policy::project_rooted_remove_dir(root, folder);
}

bool snapshot_scan_directory_filter(const TurnUndoServices& services, std::string_view directory) {
  auto text = path_policy::relative_path_slash_text(directory);
  if (!text || !services.is_game_project_file) return false;
  return services.is_game_project_file(*text + "/content");
}

Result<void> move_aside(const path_policy::ProjectRoot& root, std::string_view folder, std::string_view path) {
  return path_policy::project_rooted_create_dir_all_inst3(root, folder, path);
}

Result<void> put_back(const path_policy::ProjectRoot& root, std::string_view path,
                      std::span<const std::uint8_t> bytes) {
  if (const auto parent = parent_of(path); !parent.empty()) {
    if (auto made = path_policy::project_rooted_create_dir_all(root, parent); !made) return made;
  }
  return path_policy::project_rooted_write(root, path, bytes);
}

Result<void> move_back(const path_policy::ProjectRoot& root, std::string_view folder, std::string_view path) {
  if (const auto parent = parent_of(path); !parent.empty()) {
    if (auto made = path_policy::project_rooted_create_dir_all(root, parent); !made) return made;
  }
  auto moved = path_policy::project_rooted_rename_new(root, set_aside_path(folder, path), path);
  if (!moved) return std::unexpected(moved.error().error);
  return common::ok();
}

}  // namespace quillory::turn_undo
