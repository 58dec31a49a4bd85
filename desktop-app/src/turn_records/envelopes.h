#pragma once
// The records the local director coordinator writes on its standard output while a turn runs,
// one JSON object per line (an envelope), and the failure line it writes on its standard
// error. Each reader takes the complete text of one line and returns the record or a
// ReadError; none keeps state. The limits the turn applies after a reading are the envelope
// handling's (director/coordinator_stream.h).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/record_reader.h"
#include "turn_records/live_state.h"

namespace quillory::turn_records {

using common::ReadResult;

inline constexpr std::size_t kEnvelopeLineMaxBytes = 1'048'576;

// ---- the header ----

// `v` as any value (null or absent = none) and `t` as a string (null or absent = none); every
// other key is skipped whatever it holds; `v` or `t` given twice fails.
struct CoordinatorEnvelopeProbe {
  std::optional<nlohmann::json> v;
  std::optional<std::string> t;
};
ReadResult<CoordinatorEnvelopeProbe> read_coordinator_envelope_probe(std::string_view text);
// True when the probe's `v` is the JSON integer 1 (not 1.0, "1" or true).
bool probe_version_is_one(const CoordinatorEnvelopeProbe& probe);

enum class CoordinatorEnvelopeKind : std::uint8_t { ask, tool, fact, delta, stall, thread, limits, result, progress };
inline constexpr std::array<std::string_view, 9> kCoordinatorEnvelopeKindWords{
    "ask", "tool", "fact", "delta", "stall", "thread", "limits", "result", "progress"};
std::optional<CoordinatorEnvelopeKind> coordinator_envelope_kind(std::string_view word);
std::string_view coordinator_envelope_kind_word(CoordinatorEnvelopeKind kind);

// ---- the records ----

// The five keys every envelope declares first.
struct EnvelopeCommon {
  std::int64_t v = 0;
  std::string t;
  std::string chat_id;
  std::string operation_id;
  std::uint64_t seq = 0;
};

struct CoordinatorDeltaEnvelope : EnvelopeCommon {
  std::string text;
  std::uint64_t m = 0;  // absent = 0; null refused
};

struct CoordinatorFactEnvelope : EnvelopeCommon {
  std::string fact;
  std::string value;
};

struct CoordinatorThreadEnvelope : EnvelopeCommon {
  std::string thread_id;
};

struct CoordinatorResultEnvelope : EnvelopeCommon {
  nlohmann::json result;  // any value, null included (refused by the acceptance)
};

// A string, or an integer in the signed 64-bit range.
struct CoordinatorAskRequestId {
  std::variant<std::string, std::int64_t> value;
  // The string itself, or the integer in decimal with a leading "-" when negative.
  [[nodiscard]] std::string text() const;
};

struct CoordinatorAskOptionEnvelope {
  std::string label;
  std::string description;
};

struct CoordinatorAskQuestionEnvelope {
  std::string key;
  std::string question;
  std::optional<std::string> header;
  std::vector<CoordinatorAskOptionEnvelope> options;  // absent = empty; null refused
  std::optional<std::string> detail;
};

struct CoordinatorAskEnvelope : EnvelopeCommon {
  CoordinatorAskRequestId request_id;
  std::vector<CoordinatorAskQuestionEnvelope> questions;
};

struct CoordinatorProgressEnvelope : EnvelopeCommon {
  std::uint64_t processed = 0;
  std::uint64_t total = 0;
};

struct CoordinatorRunErrorsEnvelope {
  std::uint64_t count = 0;
  std::optional<std::string> first;
};

struct CoordinatorAgentEnvelope {
  std::optional<std::string> kind;
  std::optional<std::string> role;
  std::optional<std::string> task;
  std::optional<std::string> prompt;
  std::optional<std::string> live;
  std::optional<std::string> report;
  bool background = false;
  std::optional<std::string> model;
  std::optional<std::uint64_t> steps;
  bool stopped = false;
  std::optional<std::uint64_t> ms;
  bool waiting = false;
};

// 21 keys. `usageShare` is accepted and kept as it came; nothing reads it.
struct CoordinatorToolEnvelope : EnvelopeCommon {
  std::string call_id;
  std::string tool;
  std::string status;
  std::optional<std::string> code;
  std::optional<std::string> detail;
  std::optional<std::string> reason;
  std::optional<std::string> argument;
  std::optional<std::string> file_kind;
  std::optional<std::string> discard_unrecorded;
  std::optional<nlohmann::json> usage_share;
  std::optional<std::string> output;
  std::optional<std::int64_t> exit_code;
  std::optional<std::string> diff;
  std::optional<CoordinatorRunErrorsEnvelope> run_errors;
  std::optional<std::string> parent_call_id;
  std::optional<CoordinatorAgentEnvelope> agent;
};

struct CoordinatorStallEnvelope : EnvelopeCommon {
  std::uint64_t after_ms = 0;
  CoordinatorSilenceEvidence silence;
};

struct CoordinatorOwnAiUsageWindow {
  std::optional<std::uint32_t> minutes;
  std::optional<std::string> scope;
  std::optional<double> used_percent;
  std::optional<std::uint64_t> resets_at;
  bool limiting = false;
};

struct CoordinatorLimitsEnvelope : EnvelopeCommon {
  std::string ai;
  std::optional<std::string> status;
  std::vector<CoordinatorOwnAiUsageWindow> windows;
};

ReadResult<CoordinatorDeltaEnvelope> read_coordinator_delta_envelope(std::string_view text);
ReadResult<CoordinatorFactEnvelope> read_coordinator_fact_envelope(std::string_view text);
ReadResult<CoordinatorThreadEnvelope> read_coordinator_thread_envelope(std::string_view text);
ReadResult<CoordinatorResultEnvelope> read_coordinator_result_envelope(std::string_view text);
ReadResult<CoordinatorAskEnvelope> read_coordinator_ask_envelope(std::string_view text);
ReadResult<CoordinatorProgressEnvelope> read_coordinator_progress_envelope(std::string_view text);
ReadResult<CoordinatorToolEnvelope> read_coordinator_tool_envelope(std::string_view text);
ReadResult<CoordinatorStallEnvelope> read_coordinator_stall_envelope(std::string_view text);
ReadResult<CoordinatorLimitsEnvelope> read_coordinator_limits_envelope(std::string_view text);
ReadResult<CoordinatorOwnAiUsageWindow> read_own_ai_usage_window(std::string_view text);

// ---- the failure line (standard error) ----

enum class CoordinatorFailureEvent : std::uint8_t { local_desktop_director_turn_failed };

// The coordinator's codes: 48 of its own plus "local_director_usage_limit_reached", the one
// code that may carry `retryAtUtc`.
inline constexpr std::array<std::string_view, 49> kCoordinatorFailureCodes{
    "local_director_rate_limited",
    "local_director_message_too_large",
    "local_director_chat_too_long",
    "local_director_model_context_too_small",
    "local_director_local_model_too_slow",
    "local_director_local_model_template_unsupported",
    "local_director_cancelled",
    "local_director_action_not_available",
    "local_director_action_failed",
    "local_director_authorization_lost",
    "local_director_unavailable",
    "local_director_openrouter_key_invalid",
    "local_director_openrouter_no_credit",
    "local_director_openai_key_invalid",
    "local_director_openai_no_credit",
    "local_director_anthropic_key_invalid",
    "local_director_anthropic_no_credit",
    "local_director_anthropic_refused",
    "local_director_deepseek_key_invalid",
    "local_director_deepseek_no_credit",
    "local_director_own_key_rate_limited",
    "local_director_own_key_request_too_large",
    "local_director_reply_cut_off",
    "local_director_prompt_refused",
    "local_director_chatgpt_model_refused",
    "local_director_chatgpt_signed_out",
    "local_director_chatgpt_codex_not_included",
    "local_director_chatgpt_workspace_no_credits",
    "local_director_chatgpt_model_needs_update",
    "local_director_chatgpt_unreachable",
    "local_director_offline",
    "local_director_turn_looping",
    "local_director_turn_timed_out",
    "local_director_claude_code_not_installed",
    "local_director_claude_code_signed_out",
    "local_director_claude_code_plan_required",
    "local_director_claude_code_usage_limit",
    "local_director_claude_code_tools_missing",
    "local_director_claude_code_unavailable",
    "local_director_claude_code_rate_limited",
    "local_director_claude_code_overloaded",
    "local_director_claude_code_server_error",
    "local_director_claude_code_credits_required",
    "local_director_claude_code_account_on_hold",
    "local_director_claude_code_verification_required",
    "local_director_claude_code_outdated",
    "local_director_claude_code_invalid_request",
    "local_director_model_unavailable",
    "local_director_usage_limit_reached",
};
enum class CoordinatorFailureCode : std::uint8_t {};  // an index into kCoordinatorFailureCodes
enum class CoordinatorLifecycleDisposition : std::uint8_t { preserve, close };

struct CoordinatorFailureEnvelope {
  CoordinatorFailureEvent event{};
  CoordinatorFailureCode code{};
  CoordinatorLifecycleDisposition lifecycle_disposition{};
  std::optional<std::string> diagnostic_code;
  std::optional<std::string> phase;
  std::optional<std::string> retry_at_utc;
  std::optional<std::string> refusal_text;
  std::optional<CoordinatorSilenceEvidence> silence;

  [[nodiscard]] std::string_view code_text() const { return kCoordinatorFailureCodes[static_cast<std::size_t>(code)]; }
};
ReadResult<CoordinatorFailureEnvelope> read_coordinator_failure_envelope(std::string_view text);

}  // namespace quillory::turn_records

namespace quillory::common {
template <>
struct EnumWords<turn_records::CoordinatorFailureEvent> {
  static constexpr std::string_view type_name = "CoordinatorFailureEvent";
  static constexpr std::array<std::string_view, 1> words{"local_desktop_director_turn_failed"};
};
template <>
struct EnumWords<turn_records::CoordinatorFailureCode> {
  static constexpr std::string_view type_name = "CoordinatorFailureCode";
  static constexpr const auto& words = turn_records::kCoordinatorFailureCodes;
};
template <>
struct EnumWords<turn_records::CoordinatorLifecycleDisposition> {
  static constexpr std::string_view type_name = "CoordinatorLifecycleDisposition";
  static constexpr std::array<std::string_view, 2> words{"preserve", "close"};
};
}  // namespace quillory::common
