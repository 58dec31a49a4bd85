#pragma once
// The interface stall record: when the interface thread stops answering, what it was doing is
// kept in "last-ui-stall-v1.json" in the support folder until it answers again, so that a session
// that ends while stalled can be told apart at the next start. While the stall lasts a flag file
// whose name ends in "-ui-stalled" lies in the owner-only runtime folder, so a second launch can
// see that the running copy stopped responding.
//
// The wait chain of this system is one node: the interface thread itself, "thread(self):running"
// or "thread(self):blocked" as /proc/self/task reports it. The markers of what the interface
// thread was doing are common/ui_watch_markers.h.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.h"

namespace quillory::runtime {

inline constexpr std::string_view kUiStallFileName = "last-ui-stall-v1.json";
inline constexpr std::string_view kUiStalledSuffix = "-ui-stalled";

struct UiStall {
  std::int64_t since_unix_ms = 0;
  std::optional<std::string> command;
  std::optional<std::uint64_t> command_ms;
  std::optional<std::string> work;
  std::optional<std::uint64_t> work_ms;
  std::optional<std::string> last_work;
  std::optional<std::uint64_t> last_work_ago_ms;
  std::optional<std::string> wait;
  friend bool operator==(const UiStall&, const UiStall&) = default;
};

// Reads the record: an object; unknown keys skipped; a repeated key, a missing or non-integer
// sinceUnixMs, a value of the wrong type (a negative duration included) or anything but white
// space after the object is refused. null reads as none.
[[nodiscard]] common::Result<UiStall> read_ui_stall(std::string_view text);
// The compact form written: all 8 keys in byte order, none as null.
[[nodiscard]] std::string serialize_ui_stall(const UiStall& stall);

// The named stall flag: a file "<identifier>-ui-stalled" in the owner-only runtime folder,
// holding the pid and start time of the process that set it. A flag whose writer no longer runs
// (a copy that ended while stalled, or a pid used again) counts as not set.
class UiStallEvent {
 public:
  // "ui_stall_event_unavailable:<detail>" when the runtime folder cannot be had.
  static common::Result<UiStallEvent> create(std::string_view identifier);
  explicit UiStallEvent(std::filesystem::path path) : path_(std::move(path)) {}
  // Writes the flag in whole (a new file renamed over the old one); failures are logged.
  void set() const;
  void reset() const;
  [[nodiscard]] bool is_set() const;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct UiStalled {
  std::optional<std::string> command;
  std::chrono::milliseconds command_elapsed{0};
  std::chrono::milliseconds quiet{0};
};
struct UiAnswering {
  std::chrono::milliseconds stalled{0};
};
using UiStallReport = std::variant<UiStalled, UiAnswering>;

// True when the running copy of `identifier` has its stall flag set and still runs.
[[nodiscard]] bool is_ui_stall_event_set(std::string_view identifier);

// Sets or clears the stall flag, logs the stall or the answer on standard error, and writes or
// deletes the record in `folder`. The wait chain is read for the thread mark_ui_thread recorded;
// work and last work are the interface thread's current and last finished sections. Never
// fails: problems are logged.
void record_ui_stall(const std::filesystem::path& folder, const UiStallEvent* event, const UiStallReport& report);

// The file name of the image process `pid` runs; none when it cannot be read.
[[nodiscard]] std::optional<std::string> process_image_file_name(std::uint32_t pid);

}  // namespace quillory::runtime
