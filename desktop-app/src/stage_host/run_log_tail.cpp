#include "stage_host/run_log_tail.h"

#include <array>
#include <span>
#include <string>

#include "common/path_text.h"
#include "path_policy/rooted_read.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"

namespace quillory::stage_host {

void read_run_log_tail(const path_policy::ProjectRoot& game_root, std::string_view relative_path,
                       std::optional<std::int64_t> started_after_ns, nlohmann::json& fields) {
  auto opened = path_policy::project_rooted_optional_stream_read_open(game_root, relative_path);
  if (!opened) {
    fields["exists"] = false;
    fields["logUnreadable"] = opened.error().text();
    return;
  }
  if (!*opened) {
    fields["exists"] = false;
    return;
  }
  const auto& stream = **opened;
  const int fd = stream.handle.get();

  if (started_after_ns) {
    auto facts = platform::read_file_facts(fd);
    if (!facts) {
      fields["exists"] = false;
      fields["logUnreadable"] = "external_run_log_metadata_failed:" + facts.error().text();
      return;
    }
    if (facts->modified_ns < *started_after_ns) {
      fields["exists"] = false;
      return;
    }
  }

  const std::uint64_t tail_start = stream.size >= kRunLogTailBytes ? stream.size - kRunLogTailBytes : 0;
  std::uint64_t offset = 0;
  std::uint64_t newlines = 0;
  std::string kept;
  std::array<std::byte, kRunLogChunkBytes> buffer;
  for (;;) {
    auto read = platform::read_some(fd, std::span(buffer));
    if (!read) {
      fields["exists"] = false;
      fields["logUnreadable"] = "external_run_log_read_failed:" + read.error().text();
      return;
    }
    if (*read == 0) break;
    const std::string_view chunk(reinterpret_cast<const char*>(buffer.data()), *read);
    const std::uint64_t skipped =
        offset >= tail_start ? 0 : std::min<std::uint64_t>(tail_start - offset, chunk.size());
    for (std::size_t i = 0; i < skipped; ++i) {
      if (chunk[i] == '\n') ++newlines;
    }
    kept.append(chunk.substr(skipped));
    offset += chunk.size();
    if (kept.size() >= kRunLogKeptMaxBytes) {
      kept.resize(kRunLogKeptMaxBytes);
      break;
    }
  }

  if (stream.size > kRunLogTailBytes) {
    const auto first_newline = kept.find('\n');
    if (first_newline == std::string::npos) {
      kept.clear();
    } else {
      kept.erase(0, first_newline + 1);
      ++newlines;
    }
  }
  fields["exists"] = true;
  fields["logText"] = common::lossy_utf8_text(kept);
  fields["firstLine"] = newlines + 1;
}

}  // namespace quillory::stage_host
