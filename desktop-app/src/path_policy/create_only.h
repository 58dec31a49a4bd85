#pragma once
// Create-only writes: a new file put beneath a held root under its final name, never replacing,
// following or reusing anything already there (a dangling link included). The file is proven
// to be the one just created, filled, flushed, proven again and its folder flushed; a failure
// before the content is complete and durable deletes it again.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "path_policy/project_root.h"

namespace quillory::path_policy {

// Why a source read failed. An interrupted read is no failure: it is asked again.
enum class SourceReadErrorKind { interrupted, other };
struct SourceReadError {
  SourceReadErrorKind kind = SourceReadErrorKind::other;
  std::string text;
};

// Places up to `into.size()` bytes of content into `into` and answers how many; 0 means the
// content has ended. Answering more than was asked is a fault of the source and fails the write.
using SourceReader = std::function<std::expected<std::size_t, SourceReadError>(std::span<std::uint8_t> into)>;

// Creates `relative_path` (missing folders are made owner-only) as a new owner-only 0600 file
// holding `bytes`. `stop` is asked before anything else, before every chunk of at most 128 KiB
// and before the flush; its error ends the write unchanged (the new file removed). Errors:
// the stop check's, the split and walk texts, "project_rooted_lock_name_too_long",
// "project_rooted_write_new_open_failed:" + system text (an existing name gives the "exists"
// text and is left alone), the plain-file and volume checks' texts,
// "project_rooted_write_new_metadata_failed:", "project_rooted_write_new_identity_invalid",
// "project_rooted_write_new_failed:", "project_rooted_write_new_sync_failed:",
// "project_rooted_write_new_identity_changed" (each after the file was removed; a failed
// removal appends ":partial_cleanup=...:parent_sync=..."), and
// "project_rooted_parent_sync_failed:" (the complete file is kept).
[[nodiscard]] common::Result<void> project_rooted_write_new_supervised(const ProjectRoot& root,
                                                                      std::string_view relative_path,
                                                                      std::span<const std::uint8_t> bytes,
                                                                      const StopCheck& stop);

// The same with content drawn from `reader`; a failed read gives
// "project_rooted_write_new_source_failed:" + the reader's text (the new file removed).
[[nodiscard]] common::Result<void> project_rooted_write_new_from_source_supervised(const ProjectRoot& root,
                                                                                  std::string_view relative_path,
                                                                                  const SourceReader& reader,
                                                                                  const StopCheck& stop);

// The one create-only write behind every form: as project_rooted_write_new_supervised, giving
// the number of bytes written (capped at the largest 64-bit value). An empty `stop` never stops.
[[nodiscard]] common::Result<std::uint64_t> write_new_file_supervised(const ProjectRoot& root,
                                                                      std::string_view relative_path,
                                                                      std::span<const std::uint8_t> bytes,
                                                                      const StopCheck& stop);

}  // namespace quillory::path_policy
