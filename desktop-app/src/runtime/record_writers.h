#pragma once
// Text and record writers shared by command bodies of several subsystems, and the byte-range
// read of an artifact held in memory. Records are written with their keys in the order given.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace quillory::runtime {

// The Git LFS block of .gitattributes: `first_line` unchanged when given, then one line per
// pattern: the pattern followed by " filter=lfs diff=lfs merge=lfs -text".
std::vector<std::string> gitattributes_lfs_lines(const std::optional<std::string>& first_line,
                                                 const std::vector<std::string>& patterns);

// At most `max_chars` characters of `text`, each below U+0020 or from U+007F to U+009F turned
// into a space.
std::string clean_control_characters(std::string_view text, std::size_t max_chars);

// How a Blender session ended.
struct BlenderTimedOut {};
struct BlenderStopped {};
struct BlenderEnded {};
struct BlenderStoppedByCreator {
  std::uint64_t idle_secs = 0;
};
using BlenderEndReason = std::variant<BlenderTimedOut, BlenderStopped, BlenderEnded, BlenderStoppedByCreator>;
// "TimedOut", "Stopped", "Ended" or "StoppedByCreator { idle_secs: N }".
std::string blender_end_reason_text(const BlenderEndReason& reason);

struct SteamworksActions {
  std::int64_t adds = 0;
  std::int64_t deletes = 0;
  std::int64_t purchases = 0;
  std::int64_t gifts = 0;
};
nlohmann::ordered_json write_steamworks_actions(const SteamworksActions& actions);

// The turn's summary of asks, as the program writes it into its own reports.
struct CoordinatorAsksEvidence {
  std::uint64_t shown = 0;
  std::uint64_t permissions = 0;
  std::uint64_t questions = 0;
  std::vector<std::string> permission_tools;
  std::uint64_t always_allowed = 0;
  std::uint64_t most_waiting = 0;
  std::optional<std::uint64_t> longest_wait_ms;
  std::optional<std::uint64_t> unanswered_at_end;
};
// longestWaitMs and unansweredAtEnd are left out when they have no value.
nlohmann::ordered_json write_coordinator_asks_evidence(const CoordinatorAsksEvidence& evidence);

// A file dialog's filters: [[name, [extension, ...]], ...].
using FileDialogFilter = std::pair<std::string, std::vector<std::string>>;
nlohmann::ordered_json write_file_dialog_filters(const std::vector<FileDialogFilter>& filters);

// The outcome of a probe: {"ok", "detail"}, or null when no probe ran.
struct ProbeOutcome {
  bool ok = false;
  std::string detail;
};
nlohmann::ordered_json write_probe_outcome(const std::optional<ProbeOutcome>& probe);

// A record's failure field: the owner's failure record, or null.
nlohmann::ordered_json write_optional_failure(const std::optional<nlohmann::ordered_json>& failure);

// Copies `count` bytes of `held` from `offset` into `into` (at least `count` bytes long).
// "release_export_artifact_range_invalid", `into` untouched, when the range overflows 64 bits
// or passes the held bytes.
common::Result<void> read_in_memory_artifact_range(std::span<const std::byte> held, std::uint64_t offset,
                                                   std::uint64_t count, std::span<std::byte> into);
// The same check for any artifact of `size` bytes.
common::Result<void> check_artifact_range(std::uint64_t size, std::uint64_t offset, std::uint64_t count);

}  // namespace quillory::runtime
