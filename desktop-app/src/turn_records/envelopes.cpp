#include "turn_records/envelopes.h"

#include <tuple>

#include "turn_records/detail/declared_keys.h"
#include "turn_records/detail/record_fields.h"

namespace quillory::common {

using turn_records::CoordinatorAgentEnvelope;
using turn_records::CoordinatorAskEnvelope;
using turn_records::CoordinatorAskOptionEnvelope;
using turn_records::CoordinatorAskQuestionEnvelope;
using turn_records::CoordinatorAskRequestId;
using turn_records::CoordinatorDeltaEnvelope;
using turn_records::CoordinatorEnvelopeProbe;
using turn_records::CoordinatorFactEnvelope;
using turn_records::CoordinatorFailureEnvelope;
using turn_records::CoordinatorLimitsEnvelope;
using turn_records::CoordinatorOwnAiUsageWindow;
using turn_records::CoordinatorProgressEnvelope;
using turn_records::CoordinatorResultEnvelope;
using turn_records::CoordinatorRunErrorsEnvelope;
using turn_records::CoordinatorStallEnvelope;
using turn_records::CoordinatorThreadEnvelope;
using turn_records::CoordinatorToolEnvelope;

constexpr FieldPresence kOptional = FieldPresence::optional;
constexpr FieldPresence kDefaulted = FieldPresence::defaulted;
constexpr FieldPresence kDefaultedOrNull = FieldPresence::defaulted_or_null;

// The five common keys, declared first by every envelope record.
template <class R, class... Rest>
constexpr auto envelope_fields(Rest... rest) {
  return std::make_tuple(field_of<R>("v", &R::v), field_of<R>("t", &R::t), field_of<R>("chatId", &R::chat_id),
                         field_of<R>("operationId", &R::operation_id), field_of<R>("seq", &R::seq), rest...);
}

template <>
struct RecordFields<CoordinatorEnvelopeProbe> {
  static constexpr std::string_view name = "CoordinatorEnvelopeProbe";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(field("v", &CoordinatorEnvelopeProbe::v, kOptional),
                                                 field("t", &CoordinatorEnvelopeProbe::t, kOptional));
};

template <>
struct RecordFields<CoordinatorDeltaEnvelope> {
  using R = CoordinatorDeltaEnvelope;
  static constexpr std::string_view name = "CoordinatorDeltaEnvelope";
  static constexpr auto fields = envelope_fields<R>(field("text", &R::text), field("m", &R::m, kDefaulted));
};

template <>
struct RecordFields<CoordinatorFactEnvelope> {
  using R = CoordinatorFactEnvelope;
  static constexpr std::string_view name = "CoordinatorFactEnvelope";
  static constexpr auto fields = envelope_fields<R>(field("fact", &R::fact), field("value", &R::value));
};

template <>
struct RecordFields<CoordinatorThreadEnvelope> {
  using R = CoordinatorThreadEnvelope;
  static constexpr std::string_view name = "CoordinatorThreadEnvelope";
  static constexpr auto fields = envelope_fields<R>(field("threadId", &R::thread_id));
};

template <>
struct RecordFields<CoordinatorResultEnvelope> {
  using R = CoordinatorResultEnvelope;
  static constexpr std::string_view name = "CoordinatorResultEnvelope";
  static constexpr auto fields = envelope_fields<R>(field("result", &R::result));
};

// Tried as a string, then as a signed 64-bit integer; anything else is one refusal.
template <>
struct ValueReader<CoordinatorAskRequestId> {
  static bool read(JsonPull& in, CoordinatorAskRequestId& out) {
    constexpr std::string_view kNoVariant = "data did not match any variant of untagged enum CoordinatorAskRequestId";
    switch (in.peek()) {
      case JsonPull::Token::string: {
        std::string text;
        if (!in.read_string(text)) return false;
        out.value = std::move(text);
        return true;
      }
      case JsonPull::Token::number: {
        nlohmann::json number;
        if (!in.read_any(number)) return false;
        if (number.is_number_integer() && !number.is_number_unsigned()) {
          out.value = number.get<std::int64_t>();
          return true;
        }
        if (number.is_number_unsigned() &&
            number.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
          out.value = static_cast<std::int64_t>(number.get<std::uint64_t>());
          return true;
        }
        return in.fail(ReadFault::data, std::string(kNoVariant));
      }
      default:
        if (!in.skip_value()) return false;
        return in.fail(ReadFault::data, std::string(kNoVariant));
    }
  }
};

template <>
struct RecordFields<CoordinatorAskOptionEnvelope> {
  using R = CoordinatorAskOptionEnvelope;
  static constexpr std::string_view name = "CoordinatorAskOptionEnvelope";
  static constexpr auto fields = std::make_tuple(field("label", &R::label), field("description", &R::description));
};

template <>
struct RecordFields<CoordinatorAskQuestionEnvelope> {
  using R = CoordinatorAskQuestionEnvelope;
  static constexpr std::string_view name = "CoordinatorAskQuestionEnvelope";
  static constexpr auto fields =
      std::make_tuple(field("key", &R::key), field("question", &R::question), field("header", &R::header, kOptional),
                      field("options", &R::options, kDefaulted), field("detail", &R::detail, kOptional));
};

template <>
struct RecordFields<CoordinatorAskEnvelope> {
  using R = CoordinatorAskEnvelope;
  static constexpr std::string_view name = "CoordinatorAskEnvelope";
  static constexpr auto fields =
      envelope_fields<R>(field("requestId", &R::request_id), field("questions", &R::questions));
};

template <>
struct RecordFields<CoordinatorProgressEnvelope> {
  using R = CoordinatorProgressEnvelope;
  static constexpr std::string_view name = "CoordinatorProgressEnvelope";
  static constexpr auto fields = envelope_fields<R>(field("processed", &R::processed), field("total", &R::total));
};

template <>
struct RecordFields<CoordinatorRunErrorsEnvelope> {
  using R = CoordinatorRunErrorsEnvelope;
  static constexpr std::string_view name = "CoordinatorRunErrorsEnvelope";
  static constexpr auto fields = std::make_tuple(field("count", &R::count), field("first", &R::first, kOptional));
};

template <>
struct RecordFields<CoordinatorAgentEnvelope> {
  using R = CoordinatorAgentEnvelope;
  static constexpr std::string_view name = "CoordinatorAgentEnvelope";
  static constexpr auto fields = std::make_tuple(
      field("kind", &R::kind, kOptional), field("role", &R::role, kOptional), field("task", &R::task, kOptional),
      field("prompt", &R::prompt, kOptional), field("live", &R::live, kOptional),
      field("report", &R::report, kOptional), field("background", &R::background, kDefaultedOrNull),
      field("model", &R::model, kOptional), field("steps", &R::steps, kOptional),
      field("stopped", &R::stopped, kDefaultedOrNull), field("ms", &R::ms, kOptional),
      field("waiting", &R::waiting, kDefaultedOrNull));
};

template <>
struct RecordFields<CoordinatorToolEnvelope> {
  using R = CoordinatorToolEnvelope;
  static constexpr std::string_view name = "CoordinatorToolEnvelope";
  static constexpr auto fields = envelope_fields<R>(
      field("callId", &R::call_id), field("tool", &R::tool), field("status", &R::status),
      field("code", &R::code, kOptional), field("detail", &R::detail, kOptional),
      field("reason", &R::reason, kOptional), field("argument", &R::argument, kOptional),
      field("fileKind", &R::file_kind, kOptional), field("discardUnrecorded", &R::discard_unrecorded, kOptional),
      field("usageShare", &R::usage_share, kOptional), field("output", &R::output, kOptional), field("exitCode", &R::exit_code, kOptional),
      field("diff", &R::diff, kOptional), field("runErrors", &R::run_errors, kOptional),
      field("parentCallId", &R::parent_call_id, kOptional), field("agent", &R::agent, kOptional));
};

template <>
struct RecordFields<CoordinatorStallEnvelope> {
  using R = CoordinatorStallEnvelope;
  static constexpr std::string_view name = "CoordinatorStallEnvelope";
  static constexpr auto fields = envelope_fields<R>(field("afterMs", &R::after_ms), field("silence", &R::silence));
};

template <>
struct RecordFields<CoordinatorOwnAiUsageWindow> {
  using R = CoordinatorOwnAiUsageWindow;
  static constexpr std::string_view name = "CoordinatorOwnAiUsageWindow";
  static constexpr auto fields =
      std::make_tuple(field("minutes", &R::minutes, kOptional), field("scope", &R::scope, kOptional),
                      field("usedPercent", &R::used_percent, kOptional), field("resetsAt", &R::resets_at, kOptional),
                      field("limiting", &R::limiting));
};

template <>
struct RecordFields<CoordinatorLimitsEnvelope> {
  using R = CoordinatorLimitsEnvelope;
  static constexpr std::string_view name = "CoordinatorLimitsEnvelope";
  static constexpr auto fields = envelope_fields<R>(field("ai", &R::ai), field("status", &R::status, kOptional),
                                                    field("windows", &R::windows));
};

template <>
struct RecordFields<CoordinatorFailureEnvelope> {
  using R = CoordinatorFailureEnvelope;
  static constexpr std::string_view name = "CoordinatorFailureEnvelope";
  static constexpr auto fields = std::make_tuple(
      field("event", &R::event), field("code", &R::code), field("lifecycleDisposition", &R::lifecycle_disposition),
      field("diagnosticCode", &R::diagnostic_code, kOptional), field("phase", &R::phase, kOptional),
      field("retryAtUtc", &R::retry_at_utc, kOptional), field("refusalText", &R::refusal_text, kOptional),
      field("silence", &R::silence, kOptional));
};

}  // namespace quillory::common

namespace quillory::turn_records {

using common::read_record_text;

ReadResult<CoordinatorEnvelopeProbe> read_coordinator_envelope_probe(std::string_view text) {
  return read_record_text<CoordinatorEnvelopeProbe>(text);
}

bool probe_version_is_one(const CoordinatorEnvelopeProbe& probe) {
  if (!probe.v) return false;
  if (probe.v->is_number_unsigned()) return probe.v->get<std::uint64_t>() == 1;
  return probe.v->is_number_integer() && probe.v->get<std::int64_t>() == 1;
}

std::optional<CoordinatorEnvelopeKind> coordinator_envelope_kind(std::string_view word) {
  for (std::size_t i = 0; i < kCoordinatorEnvelopeKindWords.size(); ++i) {
    if (kCoordinatorEnvelopeKindWords[i] == word) return static_cast<CoordinatorEnvelopeKind>(i);
  }
  return std::nullopt;
}

std::string_view coordinator_envelope_kind_word(CoordinatorEnvelopeKind kind) {
  return kCoordinatorEnvelopeKindWords[static_cast<std::size_t>(kind)];
}

std::string CoordinatorAskRequestId::text() const {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return std::to_string(std::get<std::int64_t>(value));
}

ReadResult<CoordinatorDeltaEnvelope> read_coordinator_delta_envelope(std::string_view text) {
  return read_record_text<CoordinatorDeltaEnvelope>(text);
}
ReadResult<CoordinatorFactEnvelope> read_coordinator_fact_envelope(std::string_view text) {
  return read_record_text<CoordinatorFactEnvelope>(text);
}
ReadResult<CoordinatorThreadEnvelope> read_coordinator_thread_envelope(std::string_view text) {
  return read_record_text<CoordinatorThreadEnvelope>(text);
}
ReadResult<CoordinatorResultEnvelope> read_coordinator_result_envelope(std::string_view text) {
  return read_record_text<CoordinatorResultEnvelope>(text);
}
ReadResult<CoordinatorAskEnvelope> read_coordinator_ask_envelope(std::string_view text) {
  return read_record_text<CoordinatorAskEnvelope>(text);
}
ReadResult<CoordinatorProgressEnvelope> read_coordinator_progress_envelope(std::string_view text) {
  return read_record_text<CoordinatorProgressEnvelope>(text);
}
ReadResult<CoordinatorToolEnvelope> read_coordinator_tool_envelope(std::string_view text) {
  return read_record_text<CoordinatorToolEnvelope>(text);
}
ReadResult<CoordinatorStallEnvelope> read_coordinator_stall_envelope(std::string_view text) {
  return read_record_text<CoordinatorStallEnvelope>(text);
}
ReadResult<CoordinatorLimitsEnvelope> read_coordinator_limits_envelope(std::string_view text) {
  return read_record_text<CoordinatorLimitsEnvelope>(text);
}
ReadResult<CoordinatorOwnAiUsageWindow> read_own_ai_usage_window(std::string_view text) {
  return read_record_text<CoordinatorOwnAiUsageWindow>(text);
}
ReadResult<CoordinatorFailureEnvelope> read_coordinator_failure_envelope(std::string_view text) {
  return read_record_text<CoordinatorFailureEnvelope>(text);
}

}  // namespace quillory::turn_records

namespace quillory::turn_records {

template std::span<const std::string_view> declared_record_keys<CoordinatorAskEnvelope>();
template std::span<const std::string_view> declared_record_keys<CoordinatorFactEnvelope>();
template std::span<const std::string_view> declared_record_keys<CoordinatorToolEnvelope>();
template std::span<const std::string_view> declared_record_keys<CoordinatorDeltaEnvelope>();
template std::span<const std::string_view> declared_record_keys<CoordinatorStallEnvelope>();
template std::span<const std::string_view> declared_record_keys<CoordinatorLimitsEnvelope>();
template std::span<const std::string_view> declared_record_keys<CoordinatorResultEnvelope>();
template std::span<const std::string_view> declared_record_keys<CoordinatorThreadEnvelope>();
template std::span<const std::string_view> declared_record_keys<CoordinatorProgressEnvelope>();
template std::span<const std::string_view> declared_record_keys<CoordinatorAskQuestionEnvelope>();
template std::span<const std::string_view> declared_record_keys<CoordinatorAgentEnvelope>();
template std::span<const std::string_view> declared_record_keys<CoordinatorOwnAiUsageWindow>();
template std::span<const std::string_view> declared_record_keys<CoordinatorSilenceEvidence>();
template std::span<const std::string_view> declared_record_keys<CoordinatorAsksEvidence>();
template std::span<const std::string_view> declared_record_keys<CoordinatorFailureEnvelope>();

}  // namespace quillory::turn_records
