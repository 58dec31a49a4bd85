#include "director/coordinator_stream.h"

#include <cmath>

#include "common/json.h"
#include "director/coordinator_checks.h"
#include "local_models/prompt_progress.h"

namespace quillory::director {
namespace {

namespace tr = turn_records;

constexpr std::string_view kInvalid = "local_director_response_envelope_invalid:";

std::string_view trim_ascii_space(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

void refuse_label(CoordinatorEnvelopeStream& stream, std::string_view kind, std::string_view label) {
  stream.refuse(std::string(kInvalid).append(kind).append(":").append(label));
}

// Set while a line whose header was only recognised, not read, goes to its kind's acceptance
// (see dispatch_coordinator_envelope).
thread_local bool t_header_unread = false;

bool header_refused(CoordinatorEnvelopeStream& stream, std::string_view line);

template <class Record>
std::optional<Record> read_kind(CoordinatorEnvelopeStream& stream, std::string_view kind, std::string_view line,
                                common::ReadResult<Record> (*reader)(std::string_view)) {
  common::ReadResult<Record> read = reader(line);
  if (!read) {
    // The header's own refusals come first, as when it is read before the record.
    if (t_header_unread && header_refused(stream, line)) return std::nullopt;
    classify_envelope_read_error(stream, kind, read.error());
    return std::nullopt;
  }
  return std::move(*read);
}

bool identity_holds(CoordinatorEnvelopeStream& stream, const tr::EnvelopeCommon& envelope) {
  return check_envelope_turn_identity(stream, envelope.seq, envelope.chat_id, envelope.operation_id);
}

bool is_request_key(std::string_view key) {
  if (key.empty() || key.size() > 64) return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) {
      return false;
    }
  }
  return true;
}

bool ask_questions_hold(const tr::CoordinatorAskEnvelope& ask, const std::string& request_id) {
  if (ask.questions.empty() || ask.questions.size() > 8) return false;
  if (!is_call_id(request_id)) return false;
  for (const tr::CoordinatorAskQuestionEnvelope& question : ask.questions) {
    if (!is_request_key(question.key)) return false;
    if (question.question.empty() || question.question.size() > 16000) return false;
    if (question.header && (question.header->empty() || question.header->size() > 200)) return false;
    if (question.detail && (question.detail->empty() || question.detail->size() > 24000)) return false;
    if (question.options.size() > 6) return false;
    for (const tr::CoordinatorAskOptionEnvelope& option : question.options) {
      if (option.label.empty() || option.label.size() > 400) return false;
      if (option.description.size() > 1000) return false;
    }
  }
  return true;
}

bool is_argument_path(std::string_view text) {
  if (text.empty() || text.size() > 160) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
          c == '*' || c == '[' || c == ']')) {
      return false;
    }
  }
  return true;
}

// The label of the first failed check of a read tool envelope, or none.
std::optional<std::string_view> failed_tool_check(const tr::CoordinatorToolEnvelope& tool) {
  const auto word_ok = [](const std::optional<std::string>& text) { return !text || is_word(*text, 128); };
  const auto text_ok = [](const std::optional<std::string>& text, std::size_t max) {
    return !text || (text->size() <= max && is_text_characters(*text));
  };
  if (tool.status != "running" && tool.status != "done" && tool.status != "failed") return "status";
  if (!is_word(tool.tool, 160)) return "tool";
  if (!is_call_id(tool.call_id)) return "call_id";
  if (!word_ok(tool.code)) return "code";
  if (!text_ok(tool.detail, 4096)) return "detail";
  if (!word_ok(tool.reason)) return "reason";
  if (tool.argument && !is_argument_path(*tool.argument)) return "argument";
  if (!word_ok(tool.file_kind)) return "file_kind";
  if (!word_ok(tool.discard_unrecorded)) return "discard_unrecorded";
  if (!text_ok(tool.output, 8192)) return "output";
  if (tool.diff && !check_tool_diff_text(*tool.diff)) return "diff";
  if (tool.run_errors && !check_tool_run_errors(*tool.run_errors)) return "run_errors";
  if (tool.status == "running" && (tool.output || tool.exit_code || tool.diff || tool.run_errors)) {
    return "step_while_running";
  }
  if (tool.parent_call_id && !is_call_id(*tool.parent_call_id)) return "parent_call_id";
  if (tool.agent && !check_coordinator_agent_envelope(*tool.agent)) return "agent";
  return std::nullopt;
}

bool limits_hold(const tr::CoordinatorLimitsEnvelope& limits) {
  if (limits.ai != "chatgpt" && limits.ai != "claude") return false;
  if (limits.status && *limits.status != "allowed" && *limits.status != "warning" && *limits.status != "rejected") {
    return false;
  }
  if (limits.windows.empty() || limits.windows.size() > 8) return false;
  for (const tr::CoordinatorOwnAiUsageWindow& window : limits.windows) {
    if (window.minutes && *window.minutes == 0) return false;
    if (window.scope) {
      if (is_unicode_blank(*window.scope) || code_points(*window.scope) > 64 ||
          has_control_character(*window.scope, false)) {
        return false;
      }
    }
    if (window.used_percent) {
      if (!std::isfinite(*window.used_percent) || *window.used_percent < 0 || *window.used_percent > 1000) return false;
      if (window.resets_at && *window.resets_at == 0) return false;
    } else if (!window.resets_at || *window.resets_at == 0) {
      return false;
    }
  }
  return true;
}

// The kind of a line that begins exactly {"v":1,"t":"<kind>",
std::optional<tr::CoordinatorEnvelopeKind> recognised_header(std::string_view line) {
  constexpr std::string_view kPrefix = R"({"v":1,"t":")";
  if (!line.starts_with(kPrefix)) return std::nullopt;
  const std::size_t end = line.find('"', kPrefix.size());
  if (end == std::string_view::npos || end + 1 >= line.size() || line[end + 1] != ',') return std::nullopt;
  return tr::coordinator_envelope_kind(line.substr(kPrefix.size(), end - kPrefix.size()));
}

// Reads the header; the kind, or none with the refusal recorded.
std::optional<tr::CoordinatorEnvelopeKind> header_kind(CoordinatorEnvelopeStream& stream, std::string_view line) {
  auto probe = tr::read_coordinator_envelope_probe(line);
  if (!probe) {
    stream.refuse("local_director_response_invalid:" + probe.error().message);
    return std::nullopt;
  }
  if (!tr::probe_version_is_one(*probe)) {
    stream.refuse("local_director_response_envelope_version_unsupported");
    return std::nullopt;
  }
  const auto kind = probe->t ? tr::coordinator_envelope_kind(*probe->t) : std::nullopt;
  if (!kind) stream.refuse(std::string(kInvalid).append("type"));
  return kind;
}

bool header_refused(CoordinatorEnvelopeStream& stream, std::string_view line) {
  return !header_kind(stream, line).has_value();
}

}  // namespace

bool check_envelope_turn_identity(CoordinatorEnvelopeStream& stream, std::uint64_t seq, std::string_view chat_id,
                                  std::string_view operation_id) {
  const std::uint64_t expected = stream.last_seq == UINT64_MAX ? UINT64_MAX : stream.last_seq + 1;
  if (seq != expected) {
    stream.refuse("local_director_response_envelope_sequence_invalid");
    return false;
  }
  if (chat_id != stream.chat_id || operation_id != stream.operation_id) {
    stream.refuse("local_director_response_envelope_operation_mismatch");
    return false;
  }
  stream.last_seq = seq;
  return true;
}

std::string envelope_read_reason(const common::ReadError& error) {
  using common::ReadFault;
  const auto plain_key = [](std::string_view key) {
    if (key.empty() || key.size() > 40) return false;
    for (char c : key) {
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
  };
  switch (error.fault) {
    case ReadFault::missing_key:
    case ReadFault::unknown_key:
    case ReadFault::duplicate_key:
      if (plain_key(error.key)) {
        const char* label = error.fault == ReadFault::missing_key   ? "missing_"
                            : error.fault == ReadFault::unknown_key ? "unknown_"
                                                                    : "duplicate_";
        return label + error.key;
      }
      return "data";
    case ReadFault::invalid_type: return "invalid_type";
    case ReadFault::invalid_value: return "invalid_value";
    case ReadFault::invalid_length: return "invalid_length";
    case ReadFault::unknown_variant: return "unknown_variant";
    case ReadFault::data: return "data";
    case ReadFault::eof: return "eof";
    case ReadFault::syntax: return "syntax";
    case ReadFault::io: return "io";
  }
  return "data";
}

void classify_envelope_read_error(CoordinatorEnvelopeStream& stream, std::string_view kind,
                                  const common::ReadError& error) {
  refuse_label(stream, kind, envelope_read_reason(error));
}

std::optional<DeltaEvent> accept_coordinator_delta_envelope(CoordinatorEnvelopeStream& stream, std::string_view line) {
  auto delta = read_kind(stream, "delta", line, &tr::read_coordinator_delta_envelope);
  if (!delta) return std::nullopt;
  if (delta->text.empty() || delta->text.size() > 16384) {
    refuse_label(stream, "delta", "text_length");
    return std::nullopt;
  }
  if (!identity_holds(stream, *delta)) return std::nullopt;
  return DeltaEvent{std::move(delta->text), delta->m};
}

std::optional<FactEvent> accept_coordinator_fact_envelope(CoordinatorEnvelopeStream& stream, std::string_view line) {
  auto fact = read_kind(stream, "fact", line, &tr::read_coordinator_fact_envelope);
  if (!fact || !identity_holds(stream, *fact)) return std::nullopt;
  if (fact->fact != "window" && fact->fact != "release" && fact->fact != "steamworks") return std::nullopt;
  const std::string_view value = trim_ascii_space(fact->value);
  if (value.empty() || value.size() > 200) return std::nullopt;
  return FactEvent{std::move(fact->fact), std::string(value)};
}

std::optional<ThreadEvent> accept_coordinator_thread_envelope(CoordinatorEnvelopeStream& stream,
                                                              std::string_view line) {
  auto thread = read_kind(stream, "thread", line, &tr::read_coordinator_thread_envelope);
  if (!thread) return std::nullopt;
  bool thread_id_ok = !thread->thread_id.empty() && thread->thread_id.size() <= 512;
  for (char c : thread->thread_id) {
    thread_id_ok = thread_id_ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                    c == '-' || c == '.' || c == ':' || c == '_');
  }
  if (!thread_id_ok) {
    refuse_label(stream, "thread", "thread_id");
    return std::nullopt;
  }
  if (!identity_holds(stream, *thread)) return std::nullopt;
  return ThreadEvent{std::move(thread->thread_id)};
}

void accept_coordinator_result_envelope(CoordinatorEnvelopeStream& stream, std::string_view line) {
  auto result = read_kind(stream, "result", line, &tr::read_coordinator_result_envelope);
  if (!result) return;
  if (!result->result.is_object()) {
    refuse_label(stream, "result", "not_object");
    return;
  }
  if (!identity_holds(stream, *result)) return;
  auto text = common::try_write_json_sorted_compact(result->result);
  if (!text) {
    stream.refuse("local_director_response_invalid:" + text.error().text());
    return;
  }
  stream.result_text = std::move(*text);
}

std::optional<AskEvent> accept_coordinator_ask_envelope(CoordinatorEnvelopeStream& stream, std::string_view line) {
  auto ask = read_kind(stream, "ask", line, &tr::read_coordinator_ask_envelope);
  if (!ask) return std::nullopt;
  std::string request_id = ask->request_id.text();
  if (!ask_questions_hold(*ask, request_id)) {
    refuse_label(stream, "ask", "questions");
    return std::nullopt;
  }
  // An ask the chat cannot take would leave the coordinator waiting for an answer nobody can
  // give: it is refused here rather than dropped when it is posted.
  std::string content = tr::format_coordinator_ask_message(request_id, ask->questions);
  if (trim_ascii_space(content).size() > kChatMessageMaxBytes) {
    refuse_label(stream, "ask", "questions");
    return std::nullopt;
  }
  if (!identity_holds(stream, *ask)) return std::nullopt;
  return AskEvent{std::move(request_id), std::move(ask->questions), std::move(content)};
}

void accept_coordinator_progress_envelope(CoordinatorEnvelopeStream& stream, std::string_view line) {
  auto progress = read_kind(stream, "progress", line, &tr::read_coordinator_progress_envelope);
  if (!progress || !identity_holds(stream, *progress)) return;
  local_models::record_prompt_progress(progress->chat_id, progress->processed, progress->total);
}

std::optional<tr::CoordinatorToolCall> accept_coordinator_tool_envelope(CoordinatorEnvelopeStream& stream,
                                                                        std::string_view line) {
  auto tool = read_kind(stream, "tool", line, &tr::read_coordinator_tool_envelope);
  if (!tool) return std::nullopt;
  if (auto label = failed_tool_check(*tool)) {
    refuse_label(stream, "tool", *label);
    return std::nullopt;
  }
  if (!identity_holds(stream, *tool)) return std::nullopt;
  const auto non_empty = [](std::optional<std::string>& text) {
    return text && !text->empty() ? std::move(text) : std::nullopt;
  };
  tr::CoordinatorToolCall call;
  call.call_id = std::move(tool->call_id);
  call.tool = std::move(tool->tool);
  call.status = tool->status == "running" ? tr::ToolCallStatus::running
                : tool->status == "done"  ? tr::ToolCallStatus::done
                                          : tr::ToolCallStatus::failed;
  call.code = std::move(tool->code);
  call.detail = non_empty(tool->detail);
  call.reason = std::move(tool->reason);
  call.argument = std::move(tool->argument);
  call.file_kind = std::move(tool->file_kind);
  if (call.status == tr::ToolCallStatus::failed) call.discard_unrecorded = std::move(tool->discard_unrecorded);
  call.output = non_empty(tool->output);
  call.exit_code = tool->exit_code;
  call.diff = non_empty(tool->diff);
  if (tool->run_errors) call.run_errors = tr::RunErrors{tool->run_errors->count, std::move(tool->run_errors->first)};
  call.parent_call_id = std::move(tool->parent_call_id);
  if (tool->agent) call.agent = convert_coordinator_agent_envelope(*tool->agent);
  return call;
}

std::optional<StallEvent> accept_coordinator_stall_envelope(CoordinatorEnvelopeStream& stream, std::string_view line) {
  auto stall = read_kind(stream, "stall", line, &tr::read_coordinator_stall_envelope);
  if (!stall || !identity_holds(stream, *stall)) return std::nullopt;
  auto silence = silence_evidence_json(stall->silence);
  if (!silence) return std::nullopt;
  return StallEvent{stall->after_ms, std::move(*silence)};
}

std::optional<LimitsEvent> accept_coordinator_limits_envelope(CoordinatorEnvelopeStream& stream,
                                                              std::string_view line) {
  auto limits = read_kind(stream, "limits", line, &tr::read_coordinator_limits_envelope);
  if (!limits || !identity_holds(stream, *limits)) return std::nullopt;
  if (!limits_hold(*limits)) return std::nullopt;
  return LimitsEvent{std::move(limits->ai), std::move(limits->status), std::move(limits->windows)};
}

CoordinatorEnvelopeEvent dispatch_coordinator_envelope(CoordinatorEnvelopeStream& stream, const CoordinatorLine& line) {
  if (stream.refusal) return {};
  if (line.form == CoordinatorLineForm::oversize || line.bytes.size() > tr::kEnvelopeLineMaxBytes) {
    stream.refuse("local_director_response_envelope_oversize");
    return {};
  }
  if (line.form == CoordinatorLineForm::unterminated) {
    stream.refuse("local_director_response_invalid:unterminated_line");
    return {};
  }
  if (stream.result_text) {
    stream.refuse("local_director_response_envelope_trailing");
    return {};
  }
  // The coordinator writes its header first: a line that begins {"v":1,"t":"<kind>", goes
  // straight to its record, whose strict reading also proves everything the header's reading
  // would; only when that reading fails is the header read, so that its refusal comes first.
  std::optional<tr::CoordinatorEnvelopeKind> kind = recognised_header(line.bytes);
  t_header_unread = kind.has_value();
  if (!kind) {
    kind = header_kind(stream, line.bytes);
    if (!kind) return {};
  }
  struct HeaderReset {
    ~HeaderReset() { t_header_unread = false; }
  } reset;
  const auto wrap = [](auto event) -> CoordinatorEnvelopeEvent {
    if (!event) return {};
    return std::move(*event);
  };
  switch (*kind) {
    case tr::CoordinatorEnvelopeKind::ask: return wrap(accept_coordinator_ask_envelope(stream, line.bytes));
    case tr::CoordinatorEnvelopeKind::tool: return wrap(accept_coordinator_tool_envelope(stream, line.bytes));
    case tr::CoordinatorEnvelopeKind::fact: return wrap(accept_coordinator_fact_envelope(stream, line.bytes));
    case tr::CoordinatorEnvelopeKind::delta: return wrap(accept_coordinator_delta_envelope(stream, line.bytes));
    case tr::CoordinatorEnvelopeKind::stall: return wrap(accept_coordinator_stall_envelope(stream, line.bytes));
    case tr::CoordinatorEnvelopeKind::thread: return wrap(accept_coordinator_thread_envelope(stream, line.bytes));
    case tr::CoordinatorEnvelopeKind::limits: return wrap(accept_coordinator_limits_envelope(stream, line.bytes));
    case tr::CoordinatorEnvelopeKind::result: accept_coordinator_result_envelope(stream, line.bytes); return {};
    case tr::CoordinatorEnvelopeKind::progress: accept_coordinator_progress_envelope(stream, line.bytes); return {};
  }
  return {};
}

common::Result<std::string> finish_coordinator_envelopes(const CoordinatorEnvelopeStream& stream) {
  if (stream.refusal) return common::fail(*stream.refusal);
  if (!stream.result_text) return common::fail("local_director_response_incomplete");
  return *stream.result_text;
}

}  // namespace quillory::director
