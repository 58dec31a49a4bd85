#include "path_policy/managed_git_blocks.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/text.h"
#include "common/path_text.h"
#include "path_policy/create_directory.h"
#include "path_policy/remove.h"
#include "path_policy/replace_write.h"
#include "path_policy/rooted_read.h"
#include "path_policy/small_list_operations.h"
#include "platform/system_error.h"

namespace quillory::path_policy {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kBlockFileLimit = 1048576;
constexpr std::uint64_t kScriptLimit = 8388608;
constexpr std::string_view kSecondLine =
    "# Quillory rewrites the lines between these two markers. Keep your own rules outside them.";

constexpr std::array<std::string_view, 8> kAppPaths = {
    "addons/quillory_editor", "addons/quillory_rooms", "stage_generated", "stage_surfaces",
    ".quillory-project.json", ".godot/quillory", ".godot/quillory-ground-pictures", ".quillory"};

std::string_view as_text(const FileBytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string label_error(std::string_view label, std::string_view suffix) {
  return std::string(label) + std::string(suffix);
}

nlohmann::json list_member(const nlohmann::json& record, const char* name) {
  if (!record.is_object()) return nlohmann::json::array();
  auto found = record.find(name);
  if (found == record.end() || !found->is_array()) return nlohmann::json::array();
  return *found;
}

bool is_block_entry_for(const nlohmann::json& entry, std::string_view path) {
  if (!entry.is_object()) return false;
  auto file = entry.find("file");
  return file != entry.end() && file->is_string() && file->get_ref<const std::string&>() == path;
}

std::string system_text(const std::error_code& error) { return platform::SystemError{error.value()}.text(); }

// The whole file by plain access; none when it is missing.
common::Result<std::optional<std::string>> read_plain_optional(const fs::path& path, std::string_view label) {
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    return common::fail(label_error(label, "_unreadable"), system_text(error));
  }
  if (!fs::exists(status)) return std::optional<std::string>();
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return common::fail(label_error(label, "_unreadable"),
                        system_text(std::error_code(errno != 0 ? errno : EIO, std::generic_category())));
  }
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    return common::fail(label_error(label, "_unreadable"), system_text(std::error_code(EIO, std::generic_category())));
  }
  return std::optional<std::string>(text.str());
}

std::string escape_pattern_prefix(std::string_view prefix) {
  std::string escaped;
  for (char c : prefix) {
    if (c == '\\' || c == '[' || c == ']' || c == '*' || c == '?') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

}  // namespace

std::vector<std::string> managed_ignore_lines(bool app_made, bool uses_steam) {
  std::vector<std::string> lines = {std::string(kManagedBlockBeginLine), std::string(kSecondLine),
                                    "# Laid down again on every open or Play:", "/addons/quillory_editor/",
                                    "/override.cfg", "/assets/scatter-foliage-v1/"};
  if (app_made) {
    for (const char* line : {"/addons/quillory_rooms/**/*.dll", "/addons/quillory_rooms/**/*.dylib",
                             "/addons/quillory_rooms/**/*.so", "/addons/quillory_rooms/**/*.wasm",
                             "/addons/quillory_rooms/**/*.framework/"}) {
      lines.emplace_back(line);
    }
    if (uses_steam) lines.emplace_back("!/addons/quillory_rooms/godotsteam/**");
    lines.emplace_back("/stage_generated/quillory_builder/");
    lines.emplace_back("/stage_generated/quillory_builder.gdextension");
    lines.emplace_back("/stage_generated/quillory_builder.gdextension.uid");
  } else if (uses_steam) {
    lines.emplace_back("/addons/quillory_rooms/*");
    lines.emplace_back("!/addons/quillory_rooms/godotsteam/");
    lines.emplace_back("/stage_generated/");
  } else {
    lines.emplace_back("/addons/quillory_rooms/");
    lines.emplace_back("/stage_generated/");
  }
  lines.emplace_back("# This machine's state. The records a clone needs are kept:");
  lines.emplace_back("/.quillory/*");
  std::vector<std::string> kept = {"assets/", "library-imports.json", "music.json"};
  if (app_made) {
    for (const char* name :
         {"app-addons.json", "generated-world.json", "project-identity.json", "received-play.json"}) {
      kept.emplace_back(name);
    }
  }
  std::sort(kept.begin(), kept.end());
  for (const std::string& name : kept) lines.push_back("!/.quillory/" + name);
  lines.emplace_back(kManagedBlockEndLine);
  return lines;
}

std::vector<std::string> managed_attribute_lines() {
  return {std::string(kManagedBlockBeginLine), std::string(kSecondLine),
          "# Commits of project.godot leave out Quillory's editor plugin entries (filter \"quillory-project\" in "
          ".git/config):",
          "/project.godot filter=quillory-project", std::string(kManagedBlockEndLine)};
}

bool project_scripts_use_steam(const std::vector<ListedEntry>& entries, const ProjectRoot& root,
                               const GitBlockServices& services) {
  for (const ListedEntry& entry : entries) {
    if (entry.is_directory) continue;
    std::string path = entry.relative_path;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.size() < 3) continue;
    if (!path.ends_with(".gd") && !path.ends_with(".cs")) continue;
    if (path.starts_with(".godot/")) continue;
    bool app_owned = std::any_of(kAppPaths.begin(), kAppPaths.end(), [&](std::string_view app) {
      return path == app || (path.starts_with(app) && path.size() > app.size() && path[app.size()] == '/');
    });
    if (app_owned) continue;
    auto bytes = project_rooted_read_optional(root, path, kScriptLimit);
    if (!bytes || !*bytes) continue;
    if (services.script_uses_steam(common::lossy_utf8_text(as_text(**bytes)))) return true;
  }
  return false;
}

common::Result<bool> write_managed_block_in_project(const ProjectRoot& root, std::string_view path,
                                                    std::string_view label, const std::vector<std::string>& lines,
                                                    const GitBlockServices& services) {
  auto bytes = project_rooted_read_optional(root, path, kBlockFileLimit);
  if (!bytes) return common::fail(label_error(label, "_unreadable"), bytes.error().text());
  std::string_view old_text = *bytes ? as_text(**bytes) : std::string_view();
  if (!common::is_valid_utf8(old_text)) return common::fail(label_error(label, "_not_utf8"));
  std::string merged = services.merge_managed_block(old_text, lines);
  std::span<const std::uint8_t> merged_bytes(reinterpret_cast<const std::uint8_t*>(merged.data()), merged.size());
  bool changed = false;
  if (!project_rooted_content_equals(root, path, merged_bytes)) {
    auto written = project_rooted_write(root, path, merged_bytes);
    if (!written) return common::fail(label_error(label, "_write_failed"), written.error().text());
    changed = true;
  }
  auto recorded = record_managed_block(root, path, services);
  if (!recorded) return std::unexpected(recorded.error());
  return changed;
}

common::Result<bool> write_managed_block_in_git_dir(const ProjectRoot& root, std::string_view path,
                                                    std::string_view label, const std::vector<std::string>& lines,
                                                    const GitBlockServices& services) {
  std::optional<std::string> resolved = services.resolve_git_dir_path(root.path(), path);
  if (!resolved) return common::fail(label_error(label, "_no_repository"));
  const fs::path target(*resolved);
  auto old_text = read_plain_optional(target, label);
  if (!old_text) return std::unexpected(old_text.error());
  std::string_view old_view = *old_text ? std::string_view(**old_text) : std::string_view();
  if (!common::is_valid_utf8(old_view)) return common::fail(label_error(label, "_not_utf8"));
  std::string merged = services.merge_managed_block(old_view, lines);
  bool changed = false;
  if (!*old_text || merged != **old_text) {
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) return common::fail(label_error(label, "_folder_failed"), system_text(error));
    // The git folder's files are the program's to replace like any file it writes: a new file
    // beside the old, flushed, renamed over it.
    auto folder = open_project_root(target.parent_path().string());
    if (!folder) return common::fail(label_error(label, "_write_failed"), folder.error().text());
    auto written = project_rooted_write(*folder, target.filename().string(), std::string_view(merged));
    if (!written) return common::fail(label_error(label, "_write_failed"), written.error().text());
    changed = true;
  }
  auto recorded = record_managed_block(root, path, services);
  if (!recorded) return std::unexpected(recorded.error());
  return changed;
}

common::Result<void> record_managed_block(const ProjectRoot& root, std::string_view path,
                                          const GitBlockServices& services) {
  std::optional<nlohmann::json> record = services.read_project_additions(root);
  if (!record) return common::ok();
  nlohmann::json blocks = list_member(*record, "blocks");
  for (const nlohmann::json& entry : blocks) {
    if (is_block_entry_for(entry, path)) return common::ok();
  }
  nlohmann::json entry = nlohmann::json::object();
  entry["file"] = std::string(path);
  entry["begin"] = std::string(kManagedBlockBeginLine);
  entry["end"] = std::string(kManagedBlockEndLine);
  blocks.push_back(std::move(entry));
  return services.record_project_additions(root, list_member(*record, "paths"), list_member(*record, "settings"),
                                           blocks);
}

common::Result<void> remove_managed_block_from_project(const ProjectRoot& root, std::string_view path,
                                                       const GitBlockServices& services) {
  auto bytes = project_rooted_read_optional(root, path, kBlockFileLimit);
  if (!bytes || !*bytes) return common::ok();
  std::string_view text = as_text(**bytes);
  if (common::is_valid_utf8(text)) {
    std::optional<std::string> rest =
        services.remove_managed_block_text(text, kManagedBlockBeginLine, kManagedBlockEndLine);
    if (rest) {
      auto moved = rest->empty() ? project_rooted_remove(root, path)
                                 : project_rooted_write(root, path, std::string_view(*rest));
      if (!moved) return common::fail("git_block_move_failed", std::string(path) + ":" + moved.error().text());
    }
  }
  std::optional<nlohmann::json> record = services.read_project_additions(root);
  if (!record) return common::ok();
  nlohmann::json blocks = list_member(*record, "blocks");
  nlohmann::json kept = nlohmann::json::array();
  for (const nlohmann::json& entry : blocks) {
    if (!is_block_entry_for(entry, path)) kept.push_back(entry);
  }
  if (kept.size() == blocks.size()) return common::ok();
  return services.record_project_additions(root, list_member(*record, "paths"), list_member(*record, "settings"),
                                           kept);
}

std::optional<std::string> repository_relative_prefix(std::string_view project_path) {
  std::error_code error;
  fs::path project = fs::absolute(fs::path(project_path), error).lexically_normal();
  if (error) return std::nullopt;
  if (!project.has_filename() && project != project.root_path()) project = project.parent_path();
  for (fs::path holder = project;; holder = holder.parent_path()) {
    std::error_code status_error;
    if (fs::exists(fs::symlink_status(holder / ".git", status_error))) {
      std::string prefix;
      fs::path relative = project.lexically_relative(holder);
      if (relative != ".") append_folder_component_text(relative.begin(), relative.end(), prefix);
      return prefix;
    }
    if (holder == holder.root_path() || !holder.has_parent_path()) return std::nullopt;
  }
}

std::string prefix_anchored_pattern(std::string_view pattern, std::string_view prefix) {
  if (pattern.empty() || pattern == "!") return std::string(pattern);
  std::string_view rest = pattern;
  std::string_view negation;
  if (rest.front() == '!') {
    negation = "!";
    rest.remove_prefix(1);
  }
  if (!rest.starts_with('/')) return std::string(pattern);
  return std::string(negation) + "/" + escape_pattern_prefix(prefix) + std::string(rest.substr(1));
}

std::vector<std::string> prefix_ignore_lines(const std::vector<std::string>& lines, std::string_view prefix) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& line : lines) {
    out.push_back(line.starts_with('#') ? line : prefix_anchored_pattern(line, prefix));
  }
  return out;
}

std::string git_double_quoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\') {
      quoted += "\\\\";
    } else if (c == '"') {
      quoted += "\\\"";
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('"');
  return quoted;
}

std::vector<std::string> prefix_attribute_lines(const std::vector<std::string>& lines, std::string_view prefix) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& line : lines) {
    std::size_t space = line.find(' ');
    if (line.starts_with('#') || space == std::string::npos) {
      out.push_back(line);
      continue;
    }
    std::string pattern = prefix_anchored_pattern(std::string_view(line).substr(0, space), prefix);
    std::string_view attributes = std::string_view(line).substr(space + 1);
    if (pattern.find(' ') == std::string::npos) {
      out.push_back(pattern + " " + std::string(attributes));
      continue;
    }
    out.push_back(git_double_quoted(pattern) + " " + std::string(attributes));
  }
  return out;
}

}  // namespace quillory::path_policy
