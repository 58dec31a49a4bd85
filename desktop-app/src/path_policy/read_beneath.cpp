#include "path_policy/read_beneath.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <limits>

#include "path_policy/handle_checks.h"
#include "path_policy/project_root.h"
#include "path_policy/relative_path.h"
#include "path_policy/rooted_open.h"
#include "platform/clock.h"
#include "platform/file_ops.h"

namespace quillory::path_policy {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t piece_size = 131072;

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string file_kind_label(std::string_view name) {
  std::string text = path_display_text(name);
  // path_display_text also turns '\' into '/'; neither character can change the label below.
  if (text.size() == 13) {
    constexpr std::string_view project_godot = "project.godot";
    bool same = true;
    for (std::size_t i = 0; i < text.size(); ++i) same = same && ascii_lower(text[i]) == project_godot[i];
    if (same) return "project_godot";
  }
  auto dot = text.rfind('.');
  if (dot != std::string::npos) {
    std::string_view extension = std::string_view(text).substr(dot + 1);
    if (!extension.empty() && extension.size() <= 12 && std::all_of(extension.begin(), extension.end(), is_ascii_alnum)) {
      std::string label = "ext_";
      for (char c : extension) label.push_back(ascii_lower(c));
      return label;
    }
  }
  return "no_ext";
}

common::Result<platform::UniqueFd> open_file_for_read_beneath(int folder, std::string_view name) {
  RelativeOpenOptions options;
  options.access = platform::Access::read;
  options.share = 0x3;
  options.backup_semantics = false;  // a folder does not open
  options.open_reparse_point = true;
  static constexpr std::array<std::chrono::milliseconds, 5> waits = {25ms, 50ms, 100ms, 200ms, 400ms};
  for (std::size_t attempt = 0;; ++attempt) {
    auto opened = open_beneath_handle(folder, name, options);
    if (opened) return std::move(*opened);
    bool busy = opened.error().kind() == platform::ErrorClass::transient;
    if (!busy || attempt == waits.size()) {
      return common::fail("project_file_open_failed", file_kind_label(name) + ":" + opened.error().text());
    }
    platform::clock().sleep_for(waits[attempt]);
  }
}

common::Result<platform::UniqueFd> project_rooted_open_read(const ProjectRoot& root, std::string_view relative_path) {
  auto relative = split_project_relative_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  auto chain = project_rooted_open_parent(root, relative->parents, /*create=*/false);
  if (!chain) return std::unexpected(chain.error());
  auto file = open_file_for_read_beneath(chain->last(), relative->leaf);
  if (!file) return std::unexpected(file.error());
  if (auto plain = ensure_plain_file_handle(file->get()); !plain) return std::unexpected(plain.error());
  if (auto volume = ensure_same_volume_as_root(file->get(), root); !volume) return std::unexpected(volume.error());
  return std::move(*file);
}

platform::SysResult<platform::UniqueFd> open_for_stream_read(StreamReadSharing sharing, int folder,
                                                             std::string_view name) {
  RelativeOpenOptions options;
  options.access = platform::Access::read;
  switch (sharing) {
    case StreamReadSharing::read_write_delete: options.share = 0x7; break;
    case StreamReadSharing::read_write: options.share = 0x3; break;
    case StreamReadSharing::read_delete: options.share = 0x5; break;
  }
  options.backup_semantics = true;
  options.open_reparse_point = true;
  return open_beneath_handle(folder, name, options);
}

platform::SysResult<platform::UniqueFd> open_read_sharing_all(int folder, std::string_view name) {
  return open_for_stream_read(StreamReadSharing::read_write_delete, folder, name);
}

platform::SysResult<platform::UniqueFd> open_read_sharing_no_delete(int folder, std::string_view name) {
  return open_for_stream_read(StreamReadSharing::read_write, folder, name);
}

platform::SysResult<platform::UniqueFd> open_read_sharing_no_write(int folder, std::string_view name) {
  return open_for_stream_read(StreamReadSharing::read_delete, folder, name);
}

common::Result<std::vector<std::uint8_t>> read_to_end_within_limit(int handle, std::uint64_t limit,
                                                                   std::string_view read_failure_code,
                                                                   std::string_view too_large_code) {
  std::vector<std::uint8_t> out;
  std::vector<std::byte> buffer(piece_size);
  std::uint64_t total = 0;
  while (true) {
    auto got = platform::read_some(handle, buffer);
    if (!got) return common::fail(read_failure_code, got.error().text());
    if (*got == 0) return out;
    if (*got > limit - total) return common::fail(std::string(too_large_code));
    total += *got;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
    out.insert(out.end(), bytes, bytes + *got);
  }
}

bool content_equals_bytes(int handle, std::span<const std::uint8_t> expected) {
  std::vector<std::byte> buffer(piece_size);
  std::size_t position = 0;
  while (true) {
    auto got = platform::read_some(handle, buffer);
    if (!got) return false;
    if (*got == 0) return position == expected.size();
    if (*got > expected.size() - position) return false;
    if (std::memcmp(buffer.data(), expected.data() + position, *got) != 0) return false;
    position += *got;
  }
}

}  // namespace quillory::path_policy
