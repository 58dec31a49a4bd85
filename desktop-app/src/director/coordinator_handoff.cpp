#include "director/coordinator_handoff.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "common/path_text.h"
#include "director/coordinator_checks.h"
#include "director/director_children.h"
#include "platform/clock.h"

namespace quillory::director {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

constexpr auto kHandOffPoll = std::chrono::milliseconds(10);
constexpr auto kExitGrace = std::chrono::seconds(2);
constexpr auto kExitGracePoll = std::chrono::milliseconds(25);
constexpr auto kStderrDrain = std::chrono::milliseconds(500);
constexpr std::size_t kExcerptBytes = 4096;
constexpr std::size_t kStderrLineChars = 160;
constexpr std::size_t kLongestStderrLine = 1024 * 1024;
constexpr std::string_view kWriteTimedOut = "local_director_write_timed_out";

bool stop_set(const SharedOperationControl& control) { return control && control->stop.load(); }

bool is_cause_word(std::string_view word) {
  if (word.empty() || word.size() > 128 || word.front() < 'a' || word.front() > 'z') return false;
  return std::ranges::all_of(word, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Decodes one code point of well-formed UTF-8 at `at`, moving past it.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t point = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t i = 1; i < length && at + i < text.size(); ++i) {
    point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  at += length;
  return point;
}

bool is_combining_mark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05BD) ||
         (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Characters that show nothing: controls, format characters and private use.
bool is_unprintable(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
         (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000;
}

// The first line of the output that is not blank, made one plain line of at most 160
// characters: controls and ";" become spaces, runs of white space one space.
std::string first_stderr_line(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::string cleaned;
    bool space = false;
    std::size_t chars = 0;
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t from = at;
      const char32_t c = next_code_point(line, at);
      const bool blank = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == ';' || c == ' ' || c == 0x85 || c == 0xA0 ||
                         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
                         c == 0x202F || c == 0x205F || c == 0x3000;
      if (blank) {
        space = !cleaned.empty();
        continue;
      }
      if (space) {
        if (chars == kStderrLineChars) break;
        cleaned += ' ';
        ++chars;
        space = false;
      }
      if (chars == kStderrLineChars) break;
      cleaned.append(line.substr(from, at - from));
      ++chars;
    }
    if (!cleaned.empty()) return cleaned;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {};
}

// The cause of the coordinator's end: the code of its last own failure line when usable, else
// the Node error it died of.
std::optional<std::string> stderr_cause(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (!coordinator_failure_event_line(*line)) continue;
    const auto parsed = nlohmann::json::parse(*line, nullptr, false);
    const auto code = parsed.find("code");
    if (code != parsed.end() && code->is_string() && is_cause_word(code->get_ref<const std::string&>())) {
      return code->get<std::string>();
    }
    break;
  }
  return coordinator_stderr_error_cause(text);
}

// The account of the coordinator that follows a failed hand-off.
std::string coordinator_state(DirectorChild& child, bool grace) {
  const TimePoint until = platform::clock().now() + (grace ? std::chrono::nanoseconds(kExitGrace) : std::chrono::nanoseconds(0));
  CoordinatorExitPoll seen;
  for (;;) {
    {
      std::lock_guard lock(child.mutex);
      seen = poll_coordinator_exit(child);
    }
    if (seen.poll_error) return "coordinator=wait_failed";
    if (seen.code) break;
    if (platform::clock().now() >= until) return "coordinator=running";
    platform::clock().sleep_for(kExitGracePoll);
  }
  std::string state = "coordinator=exit_" + std::to_string(*seen.code);
  std::string bytes;
  {
    std::lock_guard lock(child.mutex);
    auto drained = drain_child_pipe(child.pipe_readers, kStderrDrain);
    if (!drained) return state + " stderr=unread";
    if (!drained->empty()) bytes = std::move(drained->front());
    child.cached_report = summarize_coordinator_failure_text(bytes);
  }
  if (bytes.empty()) return state + " stderr=none";
  std::fprintf(stderr, "director_request_write_failed:%s:%zu bytes:%s\n", state.c_str(), bytes.size(),
               coordinator_output_excerpt(bytes).c_str());
  const std::string text = common::lossy_utf8_text(bytes);
  if (auto cause = stderr_cause(text)) state += " cause=" + *cause;
  if (auto line = first_stderr_line(text); !line.empty()) state += " stderr=" + line;
  return state;
}

}  // namespace

CoordinatorExitPoll poll_coordinator_exit(DirectorChild& child) {
  if (child.exit_code) return {.code = child.exit_code};
  if (!child.process) return {.poll_error = "child_missing"};
  auto reaped = child.process->try_reap();
  if (!reaped) return {.poll_error = reaped.error().text()};
  if (!*reaped) return {};
  child.exit_code = static_cast<std::uint32_t>((*reaped)->exit_code);
  return {.code = child.exit_code};
}

bool coordinator_failure_event_line(std::string_view line) {
  return line.size() <= kLongestStderrLine && is_coordinator_failure_line(line);
}

std::optional<std::string> coordinator_stderr_error_cause(std::string_view stderr_bytes) {
  auto cause = describe_coordinator_last_line(common::lossy_utf8_text(stderr_bytes));
  if (!cause || !is_cause_word(*cause)) return std::nullopt;
  return cause;
}

std::string coordinator_output_excerpt(std::string_view bytes) {
  const std::string text = common::lossy_utf8_text(bytes.substr(0, std::min(bytes.size(), kExcerptBytes)));
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t from = at;
    const char32_t c = next_code_point(text, at);
    switch (c) {
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      case U'\'': out += "\\'"; continue;
      case U'\0': out += "\\0"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      default: break;
    }
    if (is_unprintable(c) || (from == 0 && is_combining_mark(c))) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
      out += hex;
    } else {
      out.append(text, from, at - from);
    }
  }
  return out;
}

common::Result<void> write_coordinator_request(DirectorChild& child, runtime::SecretBytes request,
                                               const SharedOperationControl& control,
                                               const RequestWriterStart& start_writer) {
  std::optional<std::string> failure;
  {
    std::unique_lock lock(child.mutex);
    platform::UniqueFd input = child.process ? child.process->take_input() : platform::UniqueFd();
    if (!input) {
      request.wipe();
      return common::fail("local_director_stdin_missing");
    }
    auto started = start_writer ? start_writer(std::move(input), std::move(request))
                                : write_coordinator_request(std::move(input), std::move(request));
    if (started) {
      child.stdin_slot.outcome = std::move(started->outcome);
      child.stdin_slot.thread.emplace(std::move(started->thread));
      child.stdin_slot.closed = false;
    } else {
      // The bytes and the pipe went down with the thread that never ran: the request is
      // wiped and the coordinator sees the end of its input.
      failure = "local_director_write_failed:" + started.error().text();
    }
  }
  const TimePoint deadline = platform::clock().now() + kRequestHandOffDeadline;
  while (!failure) {
    std::unique_lock lock(child.mutex);
    StdinSlot& slot = child.stdin_slot;
    if (slot.closed) return {};
    const bool writing = slot.thread && !slot.thread->finished();
    if (writing && !child.exit_code) {
      const CoordinatorExitPoll seen = poll_coordinator_exit(child);
      if (seen.poll_error) {
        failure = "local_director_wait_failed:" + *seen.poll_error;
        break;
      }
      if (!seen.code) {
        lock.unlock();
        if (stop_set(control)) return common::fail("local_director_cancelled");
        if (platform::clock().now() >= deadline) {
          failure = std::string(kWriteTimedOut) + ":the coordinator had not taken its request after 60 s";
          break;
        }
        platform::clock().sleep_for(kHandOffPoll);
        continue;
      }
    }
    lock.unlock();
    auto collected = join_stdin_writer(child);
    if (collected) return {};
    failure = collected.error().text();
  }
  if (stop_set(control)) return common::fail("local_director_cancelled");
  const bool grace = !failure->starts_with(kWriteTimedOut);
  return common::fail(*failure + " " + coordinator_state(child, grace));
}

}  // namespace quillory::director
