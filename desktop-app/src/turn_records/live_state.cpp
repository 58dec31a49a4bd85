#include "turn_records/live_state.h"

#include <array>
#include <cstddef>
#include <limits>
#include <span>

#include "platform/file_ops.h"
#include "turn_records/detail/declared_keys.h"
#include "turn_records/detail/record_fields.h"

namespace quillory::common {

template <>
struct RecordFields<turn_records::CoordinatorTurnLiveState> {
  using R = turn_records::CoordinatorTurnLiveState;
  static constexpr std::string_view name = "CoordinatorTurnLiveState";
  static constexpr FieldPresence kOpt = FieldPresence::optional;
  static constexpr auto fields = std::make_tuple(
      field("atMs", &R::at_ms), field("settled", &R::settled, FieldPresence::defaulted),
      field("engine", &R::engine, kOpt), field("thread", &R::thread, kOpt), field("silence", &R::silence),
      field("asks", &R::asks, kOpt), field("agents", &R::agents, kOpt),
      field("connectorToolCalls", &R::connector_tool_calls, kOpt), field("askingAgent", &R::asking_agent, kOpt),
      field("runningAgents", &R::running_agents, kOpt), field("threadResumeCode", &R::thread_resume_code, kOpt),
      field("threadSaveCode", &R::thread_save_code, kOpt));
};

}  // namespace quillory::common

namespace quillory::turn_records {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// True for a code point below 32 or from 127 to 159 anywhere in the UTF-8 text.
bool holds_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080..U+009F are 0xC2 0x80..0x9F.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

ReadResult<CoordinatorTurnLiveState> read_coordinator_turn_live_state(std::string_view text) {
  return common::read_record_text<CoordinatorTurnLiveState>(text);
}
ReadResult<CoordinatorSilenceEvidence> read_coordinator_silence_evidence(std::string_view text) {
  return common::read_record_text<CoordinatorSilenceEvidence>(text);
}
ReadResult<CoordinatorAsksEvidence> read_coordinator_asks_evidence(std::string_view text) {
  return common::read_record_text<CoordinatorAsksEvidence>(text);
}
ReadResult<CoordinatorAgentsEvidence> read_coordinator_agents_evidence(std::string_view text) {
  return common::read_record_text<CoordinatorAgentsEvidence>(text);
}

std::optional<CoordinatorTurnLiveState> read_turn_live_state_file(std::string_view live_root,
                                                                  std::string_view operation_id) {
  if (!platform::is_single_component(operation_id)) return std::nullopt;
  std::string folder(live_root);
  if (folder.empty() || folder.front() != '/') return std::nullopt;
  if (folder.back() != '/') folder.push_back('/');
  folder.append(kTurnLiveFolder);
  auto dir = platform::open_absolute_directory(folder);
  if (!dir) return std::nullopt;
  platform::OpenOptions options;
  options.access = platform::Access::read;
  options.kind = platform::EntryKind::non_directory;
  auto file = platform::open_beneath(dir->get(), std::string(operation_id) + ".json", options);
  if (!file) return std::nullopt;
  std::string text;
  std::array<std::byte, 16384> buffer{};
  for (;;) {
    auto read = platform::read_some(file->get(), buffer);
    if (!read) return std::nullopt;
    if (*read == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), *read);
  }
  auto state = read_coordinator_turn_live_state(text);
  if (!state) return std::nullopt;
  return std::move(*state);
}

std::uint64_t live_state_age_ms(const CoordinatorTurnLiveState& state, std::uint64_t now_ms) {
  return now_ms > state.at_ms ? now_ms - state.at_ms : 0;
}

std::optional<std::uint32_t> live_running_agents(const CoordinatorTurnLiveState& state) {
  if (state.settled || !state.running_agents) return std::nullopt;
  if (*state.running_agents < 1 || *state.running_agents > 999) return std::nullopt;
  return state.running_agents;
}

bool live_ask_open(const CoordinatorTurnLiveState& state) {
  return !state.settled && state.silence.ask_open_for_ms.has_value();
}

std::optional<std::string> live_asking_agent(const CoordinatorTurnLiveState& state) {
  if (!live_ask_open(state) || !state.asking_agent) return std::nullopt;
  const std::string& agent = *state.asking_agent;
  if (agent.empty() || agent.size() > 480 || holds_control_character(agent)) return std::nullopt;
  return agent;
}

bool is_kept_thread_code(std::string_view code) {
  if (code.empty() || code.size() > 128 || code.front() < 'a' || code.front() > 'z') return false;
  for (char c : code) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

CoordinatorSilenceEvidence silence_as_of(const CoordinatorTurnLiveState& state, std::uint64_t now_ms) {
  CoordinatorSilenceEvidence silence = state.silence;
  const std::uint64_t age = live_state_age_ms(state, now_ms);
  for (auto* duration : {&silence.silent_for_ms, &silence.active_item_age_ms, &silence.ask_open_for_ms}) {
    if (*duration) *duration = saturating_add(**duration, age);
  }
  return silence;
}

std::optional<std::uint32_t> read_live_running_agents(std::string_view live_root, std::string_view operation_id) {
  auto state = read_turn_live_state_file(live_root, operation_id);
  if (!state) return std::nullopt;
  return live_running_agents(*state);
}

}  // namespace quillory::turn_records

namespace quillory::turn_records {

template std::span<const std::string_view> declared_record_keys<CoordinatorTurnLiveState>();

}  // namespace quillory::turn_records
