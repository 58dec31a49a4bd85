#include "director/coordinator_checks.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include "common/record_reader.h"
#include "common/text.h"
#include "director/coordinator_report.h"

namespace quillory::director {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A code point below 0x20 (other than those `allowed`) or from U+007F to U+009F.
bool has_control(std::string_view text, bool allow_tab_and_line_feed) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    // Eight plain bytes at a time: none below 0x20, none 0x7F, none non-ASCII.
    while (i + 8 <= text.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, 8);
      const std::uint64_t special = ((word - kOnes * 0x20) & ~word & kHighs) |
                                    (((word ^ (kOnes * 0x7F)) - kOnes) & ~(word ^ (kOnes * 0x7F)) & kHighs) |
                                    (word & kHighs);
      if (special != 0) break;
      i += 8;
    }
    if (i >= text.size()) break;
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20) {
      if (allow_tab_and_line_feed && (byte == '\t' || byte == '\n')) continue;
      return true;
    }
    if (byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Unicode white space at either end (the ASCII ones, NEL, NBSP and the other spaces that
// UTF-8 writes in two or three bytes).
std::size_t leading_space(std::string_view text) {
  static constexpr std::array<std::string_view, 19> kWide{
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
      "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      ++at;
      continue;
    }
    bool matched = false;
    for (std::string_view wide : kWide) {
      if (text.substr(at).starts_with(wide)) {
        at += wide.size();
        matched = true;
        break;
      }
    }
    if (!matched) break;
  }
  return at;
}

// The `event` of a line, read leniently: every other key skipped.
struct FailureLineProbe {
  std::optional<nlohmann::json> event;
};

bool is_silence_text(const std::optional<std::string>& text) {
  if (!text) return true;
  if (text->empty() || text->size() > 80) return false;
  for (char c : *text) {
    if (!(is_ascii_letter(c) || is_digit(c) || c == '-' || c == '.' || c == '/' || c == '_')) return false;
  }
  return true;
}

}  // namespace
}  // namespace quillory::director

namespace quillory::common {
template <>
struct RecordFields<director::FailureLineProbe> {
  static constexpr std::string_view name = "FailureLineProbe";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(field("event", &director::FailureLineProbe::event, FieldPresence::optional));
};
}  // namespace quillory::common

namespace quillory::director {

bool has_control_character(std::string_view text, bool allow_tab_and_line_feed) {
  return has_control(text, allow_tab_and_line_feed);
}

bool is_unicode_blank(std::string_view text) { return leading_space(text) == text.size(); }

bool is_utf8(std::string_view text) { return common::is_valid_utf8(text); }

bool is_text_characters(std::string_view text) { return !has_control(text, true); }

bool is_word(std::string_view text, std::size_t max) {
  if (text.empty() || text.size() > max || text.front() < 'a' || text.front() > 'z') return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || is_digit(c) || c == '_')) return false;
  }
  return true;
}

bool is_call_id(std::string_view text) {
  if (text.empty() || text.size() > 160) return false;
  for (char c : text) {
    if (!(is_ascii_letter(c) || is_digit(c) || c == '-' || c == '.' || c == ':' || c == '_')) return false;
  }
  return true;
}

bool check_tool_diff_text(std::string_view text) { return text.size() <= 24576 && is_text_characters(text); }

bool check_tool_run_errors(const turn_records::CoordinatorRunErrorsEnvelope& errors) {
  if (!errors.first) return errors.count == 0;
  const std::string& first = *errors.first;
  return errors.count >= 1 && first.size() <= 2048 && !is_unicode_blank(first) && !has_control(first, false);
}

bool check_coordinator_agent_envelope(const turn_records::CoordinatorAgentEnvelope& agent) {
  if (agent.kind && *agent.kind != "agent" && *agent.kind != "command") return false;
  const std::pair<const std::optional<std::string>*, std::size_t> limits[] = {
      {&agent.role, 256}, {&agent.model, 256}, {&agent.task, 4096},
      {&agent.live, 4096}, {&agent.prompt, 16384}, {&agent.report, 65536}};
  for (const auto& [text, max] : limits) {
    if (*text && ((*text)->size() > max || !is_text_characters(**text))) return false;
  }
  return true;
}

turn_records::AgentActivity convert_coordinator_agent_envelope(const turn_records::CoordinatorAgentEnvelope& agent) {
  const auto kept = [](const std::optional<std::string>& text) {
    return text && !text->empty() ? text : std::nullopt;
  };
  turn_records::AgentActivity out;
  out.is_command = agent.kind && *agent.kind == "command";
  out.role = kept(agent.role);
  out.task = kept(agent.task);
  out.prompt = kept(agent.prompt);
  out.live = kept(agent.live);
  out.report = kept(agent.report);
  out.model = kept(agent.model);
  out.background = agent.background;
  out.stopped = agent.stopped;
  out.waiting = agent.waiting;
  out.steps = agent.steps;
  out.ms = agent.ms;
  return out;
}

bool is_coordinator_failure_line(std::string_view line) {
  if (line.size() > turn_records::kEnvelopeLineMaxBytes || line.find('\r') != std::string_view::npos) return false;
  if (!common::is_valid_utf8(line)) return false;
  auto probe = common::read_record_text<FailureLineProbe>(line);
  return probe && probe->event && probe->event->is_string() &&
         probe->event->get_ref<const std::string&>() == "local_desktop_director_turn_failed";
}

bool is_known_failure_phase(std::string_view phase) {
  static constexpr std::array<std::string_view, 9> kPhases{
      "stopping",           "completed",           "starting_turn",
      "binding_thread",     "validating_input",    "starting_app_server",
      "awaiting_completion", "fetching_instructions", "checking_asset_workflow"};
  for (std::string_view known : kPhases) {
    if (known == phase) return true;
  }
  return false;
}

bool is_retry_at_utc(std::string_view text) {
  if (text.size() != 24) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char expected = 0;
    switch (i) {
      case 4: case 7: expected = '-'; break;
      case 10: expected = 'T'; break;
      case 13: case 16: expected = ':'; break;
      case 19: expected = '.'; break;
      case 23: expected = 'Z'; break;
      default: break;
    }
    if (expected != 0 ? text[i] != expected : !is_digit(text[i])) return false;
  }
  return true;
}

std::optional<std::string> describe_coordinator_last_line(std::string_view output) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= output.size()) {
    const std::size_t end = output.find('\n', start);
    std::string_view line = output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const std::size_t first = lines.size() > 64 ? lines.size() - 64 : 0;
  for (std::size_t i = lines.size(); i-- > first;) {
    const std::string_view line = lines[i];
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view head = line.substr(0, colon);
    const std::size_t space = head.find(' ');
    const std::string_view name = head.substr(0, space);
    const auto name_ok = [&] {
      if (name.size() < 5 || name.size() > 64 || name.front() < 'A' || name.front() > 'Z' || !name.ends_with("Error")) {
        return false;
      }
      for (char c : name) {
        if (!is_ascii_letter(c) && !is_digit(c)) return false;
      }
      return true;
    };
    if (!name_ok()) continue;
    std::string_view taken = name;
    if (space != std::string_view::npos) {
      const std::string_view rest = head.substr(space + 1);
      if (rest.size() < 3 || rest.front() != '[' || rest.back() != ']') continue;
      const std::string_view code = rest.substr(1, rest.size() - 2);
      if (code.empty() || code.size() > 64) continue;
      bool code_ok = true;
      for (char c : code) code_ok = code_ok && ((c >= 'A' && c <= 'Z') || is_digit(c) || c == '_');
      if (!code_ok) continue;
      taken = code;
    }
    std::string result = "unexpected_";
    for (char c : taken) result.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    if (result.size() > 128) return std::nullopt;
    return result;
  }
  return std::nullopt;
}

std::optional<nlohmann::json> silence_evidence_json(const turn_records::CoordinatorSilenceEvidence& silence) {
  for (const auto* text : {&silence.last_notification_method, &silence.active_item_type, &silence.active_item_tool,
                           &silence.last_item_type, &silence.last_item_tool}) {
    if (!is_silence_text(*text)) return std::nullopt;
  }
  nlohmann::json out = nlohmann::json::object();
  const auto put = [&](const char* key, const auto& value) {
    if (value) out[key] = *value;
  };
  put("notificationCount", silence.notification_count);
  put("silentForMs", silence.silent_for_ms);
  put("lastNotificationMethod", silence.last_notification_method);
  put("providerRequests", silence.provider_requests);
  put("activeItemType", silence.active_item_type);
  put("activeItemTool", silence.active_item_tool);
  put("activeItemAgeMs", silence.active_item_age_ms);
  put("lastItemType", silence.last_item_type);
  put("lastItemTool", silence.last_item_tool);
  put("askOpenForMs", silence.ask_open_for_ms);
  put("suspendedMs", silence.suspended_ms);
  put("promptReadTokens", silence.prompt_read_tokens);
  put("promptTotalTokens", silence.prompt_total_tokens);
  return out;
}

DirectorFailure coordinator_stream_fault_failure(std::string_view output, std::string_view fault) {
  std::cerr << coordinator_raw_output_text(fault, output) << '\n' << std::flush;
  DirectorFailure failure;
  failure.code = "local_director_unavailable";
  failure.diagnostic = std::string(fault);
  failure.phase = "after_coordinator";
  return failure;
}

}  // namespace quillory::director
