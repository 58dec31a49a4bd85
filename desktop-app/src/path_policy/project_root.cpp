#include "path_policy/project_root.h"

#include <array>
#include <vector>

#include "path_policy/handle_checks.h"
#include "path_policy/relative_path.h"
#include "path_policy/root_by_components.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"

namespace quillory::path_policy {

using common::ErrorText;
using common::Result;

namespace {

// The absolute form of a root path: an absolute path as given, anything else joined onto the
// current folder. Separators of a relative path may be '/' or '\'.
Result<std::string> absolute_root_path(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  auto current = platform::current_directory();
  if (!current) return common::fail("project_root_current_directory_failed", current.error().text());
  std::string joined = std::move(*current);
  if (path.empty()) return joined;
  if (joined.empty() || joined.back() != '/') joined.push_back('/');
  for (char c : path) joined.push_back(c == '\\' ? '/' : c);
  return joined;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// File systems whose inode numbers do not stay with a file for its whole life: an inode change
// there is not taken as a replacement.
bool has_unstable_ids(const VolumeKind& volume) {
  if (volume.drive_kind == "network") return true;
  static constexpr std::array<std::string_view, 7> fat_family = {
      "vfat", "msdos", "fat", "fat12", "fat16", "fat32", "exfat"};
  for (auto name : fat_family) {
    if (volume.file_system == name) return true;
  }
  return starts_with(volume.file_system, "fuse");
}

bool is_short_id(const WindowsFileIdentity& identity) {
  for (std::size_t i = 8; i < 16; ++i) {
    if (identity.file_id[i] != 0xFF) return false;
  }
  return true;
}

}  // namespace

Result<ProjectRoot> open_project_root(std::string_view path,
                                      const std::optional<FilesystemIdentity>& expected) {
  auto absolute = absolute_root_path(path);
  if (!absolute) return std::unexpected(absolute.error());
  // ".." is refused before anything is opened; "." and empty names are dropped.
  auto normalized = normalized_path_text(*absolute);
  if (!normalized) return common::fail("project_root_lexical_component_invalid");

  auto handle = open_project_root_by_components(*normalized);
  if (!handle) return std::unexpected(handle.error());
  if (auto plain = ensure_plain_directory_handle(handle->get()); !plain) {
    return std::unexpected(plain.error());
  }
  auto held = read_handle_held_identity(handle->get());
  if (!held) return std::unexpected(held.error());
  if (expected && !cached_identity_eq(*expected, held->identity)) {
    // Volume facts only when the plain comparison says no: they cost further system calls.
    if (!filesystem_identity_matches(*expected, held->identity, handle_volume_kind(handle->get()))) {
      return common::fail("project_root_identity_changed");
    }
  }
  auto final_path = read_handle_final_path(handle->get());
  if (!final_path) return std::unexpected(final_path.error());
  return ProjectRoot(std::move(*handle), std::move(*held), std::move(*final_path));
}

Result<FilesystemIdentity> read_handle_file_id(int handle) {
  auto facts = platform::read_file_facts(handle);
  if (!facts) return common::fail("project_identity_read_failed", facts.error().text());
  return FilesystemIdentity::unix_variant(facts->volume_id, facts->inode);
}

Result<HeldIdentity> read_handle_held_identity(int handle) {
  auto facts = platform::read_file_facts(handle);
  if (!facts) return common::fail("project_identity_read_failed", facts.error().text());
  return HeldIdentity{FilesystemIdentity::unix_variant(facts->volume_id, facts->inode), facts->device_id};
}

Result<std::string> read_handle_final_path(int handle) {
  auto path = platform::final_path(handle);
  if (!path) return common::fail("project_handle_path_failed", path.error().text());
  return std::move(*path);
}

bool filesystem_identity_matches(const FilesystemIdentity& expected, const FilesystemIdentity& observed,
                                 const std::optional<VolumeKind>& volume) {
  if (expected.is_unix() != observed.is_unix()) return false;
  if (const auto* want = expected.as_unix()) {
    const auto* seen = observed.as_unix();
    if (want->device != seen->device) return false;
    if (want->inode == seen->inode) return true;
    return volume.has_value() && has_unstable_ids(*volume);
  }
  const auto* want = expected.as_windows();
  const auto* seen = observed.as_windows();
  if (want->volume_serial_number != seen->volume_serial_number) return false;
  if (want->file_id == seen->file_id) return true;
  if (is_short_id(*want) && is_short_id(*seen)) return true;
  if (!volume) return false;
  if (volume->file_system == "ntfs" || volume->file_system == "refs") return volume->drive_kind == "network";
  return true;
}

bool is_dot_entry_other_than_product_folder(std::string_view relative_path) {
  // Components as the path rules give them: empty names and inner "." dropped, a leading "."
  // kept as the current folder.
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= relative_path.size()) {
    std::size_t end = relative_path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative_path.size();
    std::string_view piece = relative_path.substr(start, end - start);
    if (!piece.empty() && (piece != "." || (components.empty() && start == 0))) components.push_back(piece);
    start = end + 1;
  }
  if (components.empty()) return false;
  std::string_view last = components.back();
  if (last == "." || last == ".." || last.front() != '.') return false;
  return !(components.size() == 1 && last == ".quillory");
}

bool is_valid_project_id(std::string_view text) {
  if (text.size() < 8 || text.size() > 80 || !starts_with(text, "qlp_")) return false;
  bool has_letter_or_digit = false;
  for (char c : text.substr(4)) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && c != '-') return false;
    has_letter_or_digit = has_letter_or_digit || alnum;
  }
  return has_letter_or_digit;
}

}  // namespace quillory::path_policy
