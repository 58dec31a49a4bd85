#include "path_policy/create_only.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "path_policy/directory_flush.h"
#include "path_policy/handle_checks.h"
#include "path_policy/handle_ops.h"
#include "path_policy/owner_security.h"
#include "path_policy/relative_path.h"
#include "path_policy/rooted_open.h"
#include "platform/file_ops.h"

namespace quillory::path_policy {
namespace {

using common::Result;
using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t chunk_size = 131072;

// The next chunk of content: an empty span when the content has ended, none when the source
// was interrupted and must be asked again (after the stop check), or the failure.
using NextChunk = std::function<Result<std::optional<Bytes>>()>;

Result<void> ask_stop(const StopCheck& stop) {
  if (!stop) return common::ok();
  return stop();
}

Result<void> write_whole_chunk(int file, Bytes chunk) {
  while (!chunk.empty()) {
    auto wrote = platform::write_some(file, std::as_bytes(chunk));
    if (!wrote) return common::fail("project_rooted_write_new_failed", wrote.error().text());
    if (*wrote == 0) return common::fail("project_rooted_write_new_failed", "failed to write whole buffer");
    chunk = chunk.subspan(std::min(*wrote, chunk.size()));
  }
  return common::ok();
}

// Everything between the exclusive create and the folder flush; any failure here makes the
// caller delete the new file through its handle.
Result<std::uint64_t> fill_new_file(const ProjectRoot& root, int file, const NextChunk& next,
                                    const StopCheck& stop) {
  if (auto plain = ensure_plain_file_handle(file); !plain) return std::unexpected(plain.error());
  if (auto volume = ensure_same_volume_as_root(file, root); !volume) return std::unexpected(volume.error());
  auto created = read_handle_identity(file);
  if (!created) return common::fail("project_rooted_write_new_metadata_failed", created.error().text());
  if (created->links != 1) return common::fail("project_rooted_write_new_identity_invalid");
  auto descriptor = security_descriptor_from_mode(0600, false);
  if (!descriptor) return std::unexpected(descriptor.error());
  auto owner_only = check_owner_security(file, *descriptor);
  if (!owner_only) return std::unexpected(owner_only.error());
  if (!*owner_only) return common::fail("project_rooted_write_new_identity_invalid");
  auto saved = read_handle_file_id(file);
  if (!saved) return std::unexpected(saved.error());

  std::uint64_t written = 0;
  while (true) {
    if (auto go_on = ask_stop(stop); !go_on) return std::unexpected(go_on.error());
    auto chunk = next();
    if (!chunk) return std::unexpected(chunk.error());
    if (!*chunk) continue;  // interrupted: ask the stop check, then the source, again
    if ((*chunk)->empty()) break;
    if (auto wrote = write_whole_chunk(file, **chunk); !wrote) return std::unexpected(wrote.error());
    const std::uint64_t size = (*chunk)->size();
    written = size > std::numeric_limits<std::uint64_t>::max() - written ? std::numeric_limits<std::uint64_t>::max()
                                                                         : written + size;
  }
  if (auto go_on = ask_stop(stop); !go_on) return std::unexpected(go_on.error());
  if (auto synced = platform::sync_fd(file); !synced) {
    return common::fail("project_rooted_write_new_sync_failed", synced.error().text());
  }
  // Still the file created, with no second name: compared exactly, no leniency for any id form.
  auto after = read_handle_identity(file);
  if (!after) return common::fail("project_rooted_write_new_metadata_failed", after.error().text());
  if (!(after->identity == *saved) || after->links != 1) {
    return common::fail("project_rooted_write_new_identity_changed");
  }
  return written;
}

Result<std::uint64_t> write_new(const ProjectRoot& root, std::string_view relative_path, const NextChunk& next,
                                const StopCheck& stop) {
  if (auto go_on = ask_stop(stop); !go_on) return std::unexpected(go_on.error());
  auto relative = split_project_relative_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  auto chain = project_rooted_open_parent(root, relative->parents, /*create=*/true);
  if (!chain) return std::unexpected(chain.error());
  const int parent = chain->last();
  auto descriptor = security_descriptor_from_mode(0600, false);
  if (!descriptor) return std::unexpected(descriptor.error());
  auto file = create_owner_only_file_beneath(parent, relative->leaf, *descriptor, /*directory=*/false,
                                             /*delete_access=*/true, "project_rooted_write_new_open_failed");
  if (!file) return std::unexpected(file.error());

  auto written = fill_new_file(root, file->get(), next, stop);
  if (!written) {
    return std::unexpected(remove_partial_new_file(EntryHandle{file->get(), parent, relative->leaf}, written.error()));
  }
  file->reset();
  // The file is complete and durable from here on: a failed folder flush keeps it.
  if (auto synced = open_directory_write_handle(parent); !synced) {
    return std::unexpected(project_rooted_parent_sync_error(synced.error()));
  }
  return *written;
}

NextChunk chunks_of(Bytes bytes) {
  return [bytes]() mutable -> Result<std::optional<Bytes>> {
    Bytes chunk = bytes.first(std::min(bytes.size(), chunk_size));
    bytes = bytes.subspan(chunk.size());
    return std::optional<Bytes>(chunk);
  };
}

}  // namespace

Result<std::uint64_t> write_new_file_supervised(const ProjectRoot& root, std::string_view relative_path, Bytes bytes,
                                                const StopCheck& stop) {
  return write_new(root, relative_path, chunks_of(bytes), stop);
}

Result<void> project_rooted_write_new_supervised(const ProjectRoot& root, std::string_view relative_path, Bytes bytes,
                                                 const StopCheck& stop) {
  auto written = write_new(root, relative_path, chunks_of(bytes), stop);
  if (!written) return std::unexpected(written.error());
  return common::ok();
}

Result<void> project_rooted_write_new_from_source_supervised(const ProjectRoot& root, std::string_view relative_path,
                                                             const SourceReader& reader, const StopCheck& stop) {
  // Allocated on the first read, which comes only after the new file passed its checks.
  std::vector<std::uint8_t> buffer;
  NextChunk next = [&]() -> Result<std::optional<Bytes>> {
    if (buffer.empty()) buffer.assign(chunk_size, 0);
    auto read = reader(std::span<std::uint8_t>(buffer));
    if (!read) {
      if (read.error().kind == SourceReadErrorKind::interrupted) return std::optional<Bytes>();
      return common::fail("project_rooted_write_new_source_failed", read.error().text);
    }
    if (*read > buffer.size()) {
      return common::fail("project_rooted_write_new_source_failed", "source answered more bytes than asked");
    }
    return std::optional<Bytes>(Bytes(buffer).first(*read));
  };
  auto written = write_new(root, relative_path, next, stop);
  if (!written) return std::unexpected(written.error());
  return common::ok();
}

}  // namespace quillory::path_policy
