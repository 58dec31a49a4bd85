#include "chat/play_pack_preparation.h"

#include <iostream>
#include <limits>

#include "common/path_text.h"
#include "export/paths_read_by_path.h"
#include "native/project_godot_sections.h"
#include "native/project_setting_value.h"
#include "path_policy/project_root.h"
#include "path_policy/rooted_read.h"
#include "play_packs/script_summary.h"
#include "play_page/file_listing.h"
#include "platform/whole_file.h"

namespace quillory::chat {
namespace {

constexpr std::uint64_t kProjectFileMaxBytes = 16 * 1024 * 1024;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim_ascii(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> read_project_version(std::string_view project_folder) {
  auto root = path_policy::open_project_root(project_folder);
  if (!root) return std::nullopt;
  auto read = platform::read_file_beneath_up_to(root->handle(), "project.godot", kProjectFileMaxBytes);
  if (!read || read->over_limit) return std::nullopt;
  for (const auto& section : native::parse_project_godot(common::lossy_utf8_text(read->bytes))) {
    if (section.name != "application") continue;
    const auto found = section.values.find("config/version");
    if (found == section.values.end()) continue;
    const auto version = std::string(trim_ascii(native::unquote_project_setting(found->second)));
    if (version.empty()) return std::nullopt;
    return version;
  }
  return std::nullopt;
}

bool command_runs_headless(const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--headless") return true;
    if (arguments[i] == "--display-driver" && i + 1 < arguments.size() && ascii_lower(arguments[i + 1]) == "headless")
      return true;
  }
  return false;
}

std::string force_preset_dedicated_server_off(std::string_view presets) {
  std::string out;
  out.reserve(presets.size());
  std::string section;
  std::size_t at = 0;
  while (at < presets.size()) {
    const auto newline = presets.find('\n', at);
    const auto end = newline == std::string_view::npos ? presets.size() : newline + 1;
    const auto line = presets.substr(at, end - at);
    at = end;
    const auto trimmed = trim_ascii(line);
    if (!trimmed.empty() && trimmed.front() == '[') {
      section = std::string(trimmed);
    } else if (section == "[preset.0]" && trim_ascii(trimmed.substr(0, trimmed.find('='))) == "dedicated_server") {
      out += "dedicated_server=false\n";
      continue;
    }
    out += line;
  }
  return out;
}

bool has_csharp_sources(const std::vector<std::string>& entries) {
  for (const auto& entry : entries)
    if (entry.size() >= 3 && ascii_lower(std::string_view(entry).substr(entry.size() - 3)) == ".cs") return true;
  return false;
}

void write_share_link_unread_line(std::string_view chat_id, std::string_view link_id, const common::ErrorText& error) {
  std::cerr << ("play_pack: share_link_unread chat=" + std::string(chat_id) + " link=" + std::string(link_id) +
                " error=" + error.text() + "\n");
}

namespace {
constexpr std::uint64_t kScriptSummaryReadLimit = 65'536;
}  // namespace

std::vector<std::string> list_script_summaries(const path_policy::ProjectRoot& root,
                                               const std::vector<std::string>& paths) {
  std::vector<std::string> lines;
  lines.reserve(paths.size());
  for (const std::string& path : paths) {
    std::string line = "- " + path;
    auto bytes = path_policy::project_rooted_read_optional(root, path, kScriptSummaryReadLimit);
    if (bytes && *bytes) {
      const std::string text = common::lossy_utf8_text(std::string_view(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size()));
      if (auto summary = play_packs::script_summary_line(text)) line += ": " + *summary;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

common::Result<std::vector<std::string>> files_loaded_by_path(const std::filesystem::path& project_folder) {
  auto files = play_page::list_files_recursive(project_folder);
  if (!files) return std::unexpected(files.error());
  auto root = path_policy::open_project_root(project_folder.string());
  if (!root) return std::unexpected(root.error());
  const export_pipeline::GameFileReader read =
      [&root](std::string_view relative) -> common::Result<std::optional<std::string>> {
    auto bytes = path_policy::project_rooted_read_optional(*root, relative, std::numeric_limits<std::uint64_t>::max());
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return std::nullopt;
    return std::string((*bytes)->begin(), (*bytes)->end());
  };
  return export_pipeline::scan_paths_read_by_path(*files, read);
}

}  // namespace quillory::chat
