#include "path_policy/rooted_read.h"

#include <algorithm>
#include <span>

#include "path_policy/handle_checks.h"
#include "path_policy/read_beneath.h"
#include "path_policy/relative_path.h"
#include "path_policy/rooted_open.h"
#include "platform/file_ops.h"

namespace quillory::path_policy {

using common::ErrorText;
using common::Result;
using platform::UniqueFd;

namespace {

constexpr std::size_t kChunk = 0x20000;  // 128 KiB

Result<void> check_plain_on_root_volume(const ProjectRoot& root, int handle) {
  if (auto plain = ensure_plain_file_handle(handle); !plain) return plain;
  return ensure_same_volume_as_root(handle, root);
}

Result<FileBytes> bounded_read(const ProjectRoot& root, std::string_view text, std::uint64_t max_bytes,
                               const StopCheck* stop) {
  if (stop != nullptr) {
    if (auto go_on = (*stop)(); !go_on) return std::unexpected(go_on.error());
  }
  auto relative = split_project_relative_path(text);
  if (!relative) return std::unexpected(relative.error());
  UniqueFd handle;
  {
    auto chain = project_rooted_open_parent(root, relative->parents, /*create=*/false);
    if (!chain) return std::unexpected(chain.error());
    auto opened = open_beneath_handle(chain->last(), relative->leaf, file_read_open_options());
    if (!opened) return common::fail("project_rooted_read_open_failed", opened.error().text());
    handle = std::move(*opened);
  }
  if (auto checked = check_plain_on_root_volume(root, handle.get()); !checked) {
    return std::unexpected(checked.error());
  }
  auto facts = read_handle_identity(handle.get());
  if (!facts) return std::unexpected(facts.error().wrapped("project_rooted_read_metadata_failed"));
  if (facts->links != 1) return common::fail("project_rooted_read_identity_invalid");
  if (facts->size > max_bytes) return common::fail("project_rooted_read_too_large");
  auto identity = read_handle_file_id(handle.get());
  if (!identity) return std::unexpected(identity.error());

  FileBytes bytes;
  bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(facts->size, kChunk)));
  std::vector<std::byte> chunk(kChunk);
  std::uint64_t total = 0;
  while (true) {
    if (stop != nullptr) {
      if (auto go_on = (*stop)(); !go_on) return std::unexpected(go_on.error());
    }
    auto got = platform::read_some(handle.get(), chunk);
    if (!got) return common::fail("project_rooted_read_failed", got.error().text());
    if (*got == 0) break;
    total += *got;  // cannot wrap: each chunk is at most 128 KiB and the total is checked below
    if (total > max_bytes) return common::fail("project_rooted_read_too_large");
    const auto* data = reinterpret_cast<const std::uint8_t*>(chunk.data());
    bytes.insert(bytes.end(), data, data + *got);
  }

  auto after = read_handle_identity(handle.get());
  if (!after) return std::unexpected(after.error().wrapped("project_rooted_read_metadata_failed"));
  auto identity_after = read_handle_file_id(handle.get());
  if (!identity_after) return std::unexpected(identity_after.error());
  // Exact equality: the same file, not merely one the lenient comparison would accept.
  if (*identity_after != *identity || after->links != 1) {
    return common::fail("project_rooted_read_identity_invalid");
  }
  return bytes;
}

// The facts of a stream just opened, with the link rule applied.
Result<RootedReadStream> stream_of(const ProjectRoot& root, UniqueFd handle, std::string_view links_code) {
  if (auto checked = check_plain_on_root_volume(root, handle.get()); !checked) {
    return std::unexpected(checked.error());
  }
  auto facts = read_handle_identity(handle.get());
  if (!facts) return std::unexpected(facts.error());
  if (facts->links != 1) return common::fail(std::string(links_code));
  return RootedReadStream{std::move(handle), facts->identity, facts->links, facts->size, facts->attributes};
}

}  // namespace

Result<FileBytes> project_rooted_read(const ProjectRoot& root, std::string_view relative_path,
                                      std::uint64_t max_bytes) {
  return bounded_read(root, relative_path, max_bytes, nullptr);
}

Result<FileBytes> project_rooted_read_supervised(const ProjectRoot& root, std::string_view relative_path,
                                                 std::uint64_t max_bytes, const StopCheck& stop) {
  return bounded_read(root, relative_path, max_bytes, &stop);
}

Result<std::optional<FileBytes>> project_rooted_read_optional(const ProjectRoot& root,
                                                              std::string_view relative_path,
                                                              std::uint64_t max_bytes) {
  auto relative = split_project_relative_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  UniqueFd handle;
  {
    auto chain = project_rooted_open_parent(root, relative->parents, /*create=*/false);
    if (!chain) return std::unexpected(chain.error());
    auto opened = open_beneath_handle(chain->last(), relative->leaf, file_read_open_options());
    if (!opened) {
      if (is_not_found(opened.error())) return std::nullopt;
      return common::fail("project_rooted_optional_read_open_failed", opened.error().text());
    }
    handle = std::move(*opened);
  }
  if (auto checked = check_plain_on_root_volume(root, handle.get()); !checked) {
    return std::unexpected(checked.error());
  }
  auto facts = read_handle_identity(handle.get());
  if (!facts) return std::unexpected(facts.error().wrapped("project_rooted_optional_read_metadata_failed"));
  if (facts->links != 1) return common::fail("project_rooted_optional_read_identity_invalid.links");
  if (facts->size > max_bytes) return common::fail("project_rooted_optional_read_identity_invalid.size");
  auto bytes = read_optional_file_beneath(handle.get(), max_bytes, "project_rooted_optional_read_failed",
                                          "project_rooted_optional_read_size_changed");
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() != facts->size) return common::fail("project_rooted_optional_read_size_changed");
  return std::optional<FileBytes>(std::move(*bytes));
}

Result<FileBytes> project_rooted_read_to_end(const ProjectRoot& root, std::string_view relative_path) {
  auto handle = project_rooted_open_read(root, relative_path);
  if (!handle) return std::unexpected(handle.error());
  FileBytes bytes;
  // Reserve what the system reports for the rest of the file; the read goes on to the real end.
  if (auto facts = read_handle_identity(handle->get())) {
    auto position = platform::seek_fd(handle->get(), 0, 1);
    if (position && *position < facts->size) bytes.reserve(static_cast<std::size_t>(facts->size - *position));
  }
  std::vector<std::byte> chunk(kChunk);
  while (true) {
    auto got = platform::read_some(handle->get(), chunk);
    if (!got) return common::fail("project_file_read_failed", got.error().text());
    if (*got == 0) return bytes;
    const auto* data = reinterpret_cast<const std::uint8_t*>(chunk.data());
    bytes.insert(bytes.end(), data, data + *got);
  }
}

Result<UniqueFd> project_rooted_open_plain_file(const ProjectRoot& root, std::string_view relative_path) {
  return project_rooted_open_read(root, relative_path);
}

Result<RootedReadStream> project_rooted_stream_read_open(const ProjectRoot& root, std::string_view relative_path,
                                                         const RootedReadOpener& opener) {
  auto relative = split_project_relative_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  UniqueFd handle;
  {
    auto chain = project_rooted_open_parent(root, relative->parents, /*create=*/false);
    if (!chain) return std::unexpected(chain.error());
    auto opened = opener(chain->last(), relative->leaf);
    if (!opened) return common::fail("project_rooted_stream_read_open_failed", opened.error().text());
    handle = std::move(*opened);
  }
  return stream_of(root, std::move(handle), "project_rooted_stream_read_identity_invalid");
}

Result<std::optional<RootedReadStream>> project_rooted_optional_stream_read_open(const ProjectRoot& root,
                                                                                 std::string_view relative_path) {
  auto relative = split_project_relative_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  UniqueFd handle;
  {
    auto chain = project_rooted_open_parent_optional(root, relative->parents);
    if (!chain) return std::unexpected(chain.error());
    if (!*chain) return std::nullopt;
    auto opened = open_beneath_handle((*chain)->last(), relative->leaf, file_read_open_options());
    if (!opened) {
      if (is_not_found(opened.error())) return std::nullopt;
      return common::fail("project_rooted_optional_stream_read_open_failed", opened.error().text());
    }
    handle = std::move(*opened);
  }
  auto stream = stream_of(root, std::move(handle), "project_rooted_optional_stream_read_identity_invalid.links");
  if (!stream) return std::unexpected(stream.error());
  return std::optional<RootedReadStream>(std::move(*stream));
}

}  // namespace quillory::path_policy
