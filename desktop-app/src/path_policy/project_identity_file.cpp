#include "path_policy/project_identity_file.h"

#include <array>

#include "common/base64.h"
#include "common/json.h"
#include "common/path_text.h"
#include "common/text.h"
#include "path_policy/file_facts.h"
#include "path_policy/read_beneath.h"
#include "path_policy/root_binding.h"
#include "path_policy/rooted_open.h"
#include "path_policy/scan.h"

namespace quillory::path_policy {
namespace {

using common::Result;

constexpr std::string_view identity_schema = "quillory.localProjectIdentity.v1";
constexpr std::string_view identity_surface = "local_native_windows_x86_64";
constexpr std::string_view read_failed = "project_file_read_failed";

// A whole small file of the project, read through one bounded read: the file comes from a
// user's project and could be any size.
Result<FileBytes> read_bounded(const ProjectRoot& root, std::string_view relative_path, std::uint64_t limit,
                               std::string_view too_large_code) {
  auto file = project_rooted_open_read(root, relative_path);
  if (!file) return std::unexpected(file.error());
  return read_to_end_within_limit(file->get(), limit, read_failed, too_large_code);
}

// The identity file's top-level object of a bound root, or none.
std::optional<nlohmann::json> identity_object(const ProjectRoot& root) {
  if (!verify_project_root_binding(root)) return std::nullopt;
  auto bytes = read_project_identity_bytes(root);
  if (!bytes) return std::nullopt;
  // Parsed as any JSON reader would (a repeated member keeps its last value); the checks on
  // the members decide what counts.
  auto parsed = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

std::optional<std::string> string_member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::uint32_t big_endian_u32(const FileBytes& bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

std::optional<ProjectRoot> open_folder(std::string_view folder_path) {
  const std::string_view trimmed = common::trim_unicode_white_space(folder_path);
  if (trimmed.empty()) return std::nullopt;
  auto root = open_project_root(trimmed);
  if (!root) return std::nullopt;
  return std::move(*root);
}

}  // namespace

Result<FileBytes> read_project_identity_bytes(const ProjectRoot& root) {
  return read_bounded(root, project_identity_file_path, project_identity_file_max_bytes,
                      "project_identity_file_too_large");
}

std::optional<std::string> read_project_identity_file(const ProjectRoot& root) {
  auto object = identity_object(root);
  if (!object) return std::nullopt;
  if (!common::require_exact_keys(*object, {"schemaVersion", "surface", "projectId"})) return std::nullopt;
  if (string_member(*object, "schemaVersion") != identity_schema) return std::nullopt;
  if (string_member(*object, "surface") != identity_surface) return std::nullopt;
  auto project_id = string_member(*object, "projectId");
  if (!project_id || !is_valid_project_id(*project_id)) return std::nullopt;
  return project_id;
}

std::optional<std::string> read_project_identity_file_loose(const ProjectRoot& root) {
  auto object = identity_object(root);
  if (!object) return std::nullopt;
  auto project_id = string_member(*object, "projectId");
  if (!project_id || common::trim_unicode_white_space(*project_id).empty()) return std::nullopt;
  return project_id;
}

Result<std::vector<ListedEntry>> list_asset_acquisition_entries(const ProjectRoot& root) {
  constexpr std::array<std::string_view, 3> names = {".quillory", "assets", "acquisitions"};
  std::optional<ProjectRoot> current;
  for (auto name : names) {
    auto child = project_rooted_open_child(current ? *current : root, name);
    if (!child) return std::unexpected(child.error());
    if (!child->has_value()) return std::vector<ListedEntry>{};
    current = std::move(**child);
  }
  auto entries = project_rooted_scan_unlimited(*current);
  if (!entries) return std::unexpected(entries.error());
  for (auto& entry : *entries) entry.relative_path = ".quillory/assets/acquisitions/" + entry.relative_path;
  return std::move(*entries);
}

Result<std::optional<std::string>> read_game_brief(std::string_view folder_path) {
  auto root = open_folder(folder_path);
  if (!root) return std::nullopt;
  auto bytes = project_rooted_read_optional(*root, "GAME-BRIEF.md", game_brief_max_bytes);
  if (!bytes) return std::unexpected(bytes.error());
  if (!bytes->has_value()) return std::nullopt;
  const auto& data = **bytes;
  return common::lossy_utf8_text(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

Result<std::optional<std::string>> read_project_thumbnail(std::string_view folder_path) {
  constexpr std::string_view thumbnail_path = ".quillory/thumbnail.png";
  constexpr std::string_view too_large = "project_thumbnail_too_large";
  auto root = open_folder(folder_path);
  if (!root) return std::nullopt;
  auto length = project_rooted_optional_length(*root, thumbnail_path);
  if (!length || !length->has_value()) return std::nullopt;
  if (**length > project_thumbnail_max_bytes) return common::fail(std::string(too_large));
  // Bounded again: the file may have grown since its length was read.
  auto bytes = read_bounded(*root, thumbnail_path, project_thumbnail_max_bytes, too_large);
  if (!bytes) {
    if (bytes.error().text() == too_large) return std::unexpected(bytes.error());
    return std::nullopt;
  }
  static constexpr std::array<std::uint8_t, 8> signature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes->size() < 24 || !std::equal(signature.begin(), signature.end(), bytes->begin())) return std::nullopt;
  if (std::string_view(reinterpret_cast<const char*>(bytes->data()) + 12, 4) != "IHDR") return std::nullopt;
  const std::uint32_t width = big_endian_u32(*bytes, 16);
  const std::uint32_t height = big_endian_u32(*bytes, 20);
  if (width == 0 || height == 0) return std::nullopt;
  if (width > project_thumbnail_max_side || height > project_thumbnail_max_side) {
    return common::fail("project_thumbnail_dimensions_invalid");
  }
  return "data:image/png;base64," + common::base64_encode(std::span<const std::uint8_t>(*bytes));
}

}  // namespace quillory::path_policy
