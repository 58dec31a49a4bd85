#include "native/git_folder.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "common/text.h"
#include "platform/whole_file.h"

namespace quillory::native {

namespace {

namespace fs = std::filesystem;

std::string_view trim(std::string_view text) { return common::trim_unicode_white_space(text); }

}  // namespace

std::optional<std::string> find_git_dir(std::string_view folder) {
  std::error_code ignored;
  fs::path current = fs::absolute(fs::path(folder), ignored).lexically_normal();
  if (ignored) return std::nullopt;
  if (!current.has_filename() && current.has_parent_path() && current != current.root_path()) {
    current = current.parent_path();
  }
  for (;;) {
    fs::path entry = current / ".git";
    std::error_code status_error;
    fs::file_status status = fs::symlink_status(entry, status_error);
    if (!status_error && fs::exists(status)) {
      if (fs::is_directory(status)) return entry.string();
      std::optional<std::string> text = platform::read_whole_file(entry);
      if (!text) return std::nullopt;
      for (std::string_view line : common::split_lines(*text)) {
        std::string_view trimmed = trim(line);
        if (!trimmed.starts_with("gitdir:")) continue;
        fs::path git_dir(std::string(trim(trimmed.substr(7))));
        if (git_dir.is_relative()) git_dir = current / git_dir;
        git_dir = git_dir.lexically_normal();
        if (std::optional<std::string> common_dir = platform::read_whole_file(git_dir / "commondir")) {
          std::string_view named = trim(*common_dir);
          if (!named.empty()) git_dir = (git_dir / fs::path(std::string(named))).lexically_normal();
        }
        std::string result = git_dir.string();
        while (result.size() > 1 && result.back() == '/') result.pop_back();
        return result;
      }
      return std::nullopt;
    }
    if (current == current.root_path() || !current.has_parent_path()) return std::nullopt;
    current = current.parent_path();
  }
}

std::optional<std::string> resolve_git_dir_path(std::string_view project_path, std::string_view name) {
  if (name.size() < 5 || !name.starts_with(".git/")) return std::nullopt;
  std::optional<std::string> git_dir = find_git_dir(project_path);
  if (!git_dir) return std::nullopt;
  return (fs::path(*git_dir) / fs::path(std::string(name.substr(5)))).string();
}

std::optional<std::string> remove_managed_block_text(std::string_view text, std::string_view begin,
                                                     std::string_view end) {
  const std::string_view separator = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::vector<std::string_view> lines = common::split_lines(text);
  std::size_t end_index = lines.size();
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (trim(lines[i]) == end) {
      end_index = i;
      break;
    }
  }
  if (end_index == lines.size() || end_index == 0) return std::nullopt;
  std::size_t begin_index = lines.size();
  for (std::size_t i = end_index; i-- > 0;) {
    if (trim(lines[i]) == begin) {
      begin_index = i;
      break;
    }
  }
  if (begin_index == lines.size()) return std::nullopt;
  std::size_t cut_from = begin_index;
  if (cut_from > 0 && trim(lines[cut_from - 1]).empty()) --cut_from;
  std::string result;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i >= cut_from && i <= end_index) continue;
    result.append(lines[i]).append(separator);
  }
  return result;
}

}  // namespace quillory::native
