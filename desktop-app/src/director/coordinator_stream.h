#pragma once
// The turn's acceptance of the coordinator's envelope stream: each line, in arrival order,
// goes through the line rules, its header, the strict reading of its kind's record, the kind's
// limits and the turn's identity and sequence; what an accepted envelope carries is handed
// back to the turn as one event. The first refusal of a turn is kept and ends the reading: every
// later line is dropped unread. The stream state belongs to the turn's output reading alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/record_reader.h"
#include "common/result.h"
#include "turn_records/chat_content.h"
#include "turn_records/envelopes.h"

namespace quillory::director {

// How the output reading hands over a line.
enum class CoordinatorLineForm : std::uint8_t { complete, oversize, unterminated };

struct CoordinatorLine {
  CoordinatorLineForm form = CoordinatorLineForm::complete;
  std::string_view bytes;  // without its line feed
};

struct CoordinatorEnvelopeStream {
  CoordinatorEnvelopeStream(std::string chat, std::string operation)
      : chat_id(std::move(chat)), operation_id(std::move(operation)) {}
  std::string chat_id;
  std::string operation_id;
  std::uint64_t last_seq = 0;
  std::optional<std::string> result_text;  // the result object written back as compact text
  std::optional<std::string> refusal;      // the first refusal code of the turn

  // Keeps `code` unless a refusal is held already.
  void refuse(std::string code) {
    if (!refusal) refusal = std::move(code);
  }
};

// ---- the events ----

struct DeltaEvent {
  std::string text;
  std::uint64_t m = 0;
};
struct FactEvent {
  std::string fact;
  std::string value;  // trimmed
};
struct ThreadEvent {
  std::string thread_id;
};
struct AskEvent {
  std::string request_id;
  std::vector<turn_records::CoordinatorAskQuestionEnvelope> questions;
  std::string content;  // the chat message: "QUILLORY_ASK:" and its JSON
};
struct StallEvent {
  std::uint64_t after_ms = 0;
  nlohmann::json silence;
};
struct LimitsEvent {
  std::string ai;
  std::optional<std::string> status;
  std::vector<turn_records::CoordinatorOwnAiUsageWindow> windows;
};

using CoordinatorEnvelopeEvent = std::variant<std::monostate, turn_records::CoordinatorToolCall, DeltaEvent,
                                              AskEvent, ThreadEvent, StallEvent, LimitsEvent, FactEvent>;

// ---- the steps ----

CoordinatorEnvelopeEvent dispatch_coordinator_envelope(CoordinatorEnvelopeStream& stream, const CoordinatorLine& line);

bool check_envelope_turn_identity(CoordinatorEnvelopeStream& stream, std::uint64_t seq, std::string_view chat_id,
                                  std::string_view operation_id);

// The reason word of a failed record reading: "missing_x", "unknown_x", "duplicate_x" (x of 1
// to 40 ASCII letters, digits or "_"), else the value fault, else "data", "eof", "syntax", "io".
std::string envelope_read_reason(const common::ReadError& error);
void classify_envelope_read_error(CoordinatorEnvelopeStream& stream, std::string_view kind,
                                  const common::ReadError& error);

std::optional<DeltaEvent> accept_coordinator_delta_envelope(CoordinatorEnvelopeStream& stream, std::string_view line);
std::optional<FactEvent> accept_coordinator_fact_envelope(CoordinatorEnvelopeStream& stream, std::string_view line);
std::optional<ThreadEvent> accept_coordinator_thread_envelope(CoordinatorEnvelopeStream& stream,
                                                              std::string_view line);
void accept_coordinator_result_envelope(CoordinatorEnvelopeStream& stream, std::string_view line);
std::optional<AskEvent> accept_coordinator_ask_envelope(CoordinatorEnvelopeStream& stream, std::string_view line);
// Records the progress in the local model runtime's slot; hands nothing to the turn.
void accept_coordinator_progress_envelope(CoordinatorEnvelopeStream& stream, std::string_view line);
std::optional<turn_records::CoordinatorToolCall> accept_coordinator_tool_envelope(CoordinatorEnvelopeStream& stream,
                                                                                  std::string_view line);
std::optional<StallEvent> accept_coordinator_stall_envelope(CoordinatorEnvelopeStream& stream, std::string_view line);
std::optional<LimitsEvent> accept_coordinator_limits_envelope(CoordinatorEnvelopeStream& stream,
                                                              std::string_view line);

// At the end of the output: the held refusal, else "local_director_response_incomplete" when
// no result was kept, else the result text.
common::Result<std::string> finish_coordinator_envelopes(const CoordinatorEnvelopeStream& stream);

// The largest chat message content, after trimming white space at both ends.
inline constexpr std::size_t kChatMessageMaxBytes = 200'000;

}  // namespace quillory::director
