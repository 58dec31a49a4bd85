#include "turn_records/coordinator_result.h"

#include "common/text.h"
#include "runtime/selection_filters.h"
#include "turn_records/detail/declared_keys.h"
#include "turn_records/detail/record_fields.h"

namespace quillory::common {

template <>
struct RecordFields<turn_records::ContextUsage> {
  using R = turn_records::ContextUsage;
  static constexpr std::string_view name = "ContextUsage";
  static constexpr auto fields = std::make_tuple(field("usedTokens", &R::used_tokens),
                                                 field("windowTokens", &R::window_tokens, FieldPresence::optional));
};

template <>
struct RecordFields<turn_records::CoordinatorResult> {
  using R = turn_records::CoordinatorResult;
  static constexpr std::string_view name = "CoordinatorResult";
  static constexpr FieldPresence kOpt = FieldPresence::optional;
  static constexpr auto fields = std::make_tuple(
      field("ok", &R::ok), field("threadId", &R::thread_id), field("assistantText", &R::assistant_text),
      field("assistantMessages", &R::assistant_messages, FieldPresence::defaulted),
      field("sessionTitle", &R::session_title, kOpt), field("changeReach", &R::change_reach, kOpt),
      field("codexErrors", &R::codex_errors, kOpt), field("codexAttempts", &R::codex_attempts, kOpt),
      field("appServerStart", &R::app_server_start, kOpt), field("nextSteps", &R::next_steps, kOpt),
      field("note", &R::note, kOpt), field("tip", &R::tip, kOpt), field("launchStep", &R::launch_step, kOpt),
      field("playWhenDone", &R::play_when_done, kOpt), field("brief", &R::brief, kOpt),
      field("assetActionRewritten", &R::asset_action_rewritten, kOpt),
      field("assetActionDropped", &R::asset_action_dropped, kOpt),
      field("assetModeObserved", &R::asset_mode_observed, kOpt), field("assetMode", &R::asset_mode, kOpt),
      field("textStreamReconnects", &R::text_stream_reconnects, kOpt),
      field("contextUsage", &R::context_usage, kOpt), field("processProof", &R::process_proof));
};

}  // namespace quillory::common

namespace quillory::turn_records {
namespace {

bool is_blank(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

ReadResult<DirectorProcessProof> read_director_process_proof(std::string_view text) {
  return common::read_record_text<DirectorProcessProof>(text);
}

nlohmann::ordered_json write_director_process_proof(const DirectorProcessProof& proof) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["reapedPids"] = proof.reaped_pids;
  out["ownedPids"] = proof.owned_pids;
  return out;
}

ReadResult<CoordinatorResult> read_coordinator_result(std::string_view text) {
  return common::read_record_text<CoordinatorResult>(text);
}

std::optional<std::string> coordinator_result_incomplete(const CoordinatorResult& result) {
  if (!result.ok || is_blank(result.thread_id)) return std::string("local_director_response_incomplete");
  return std::nullopt;
}

std::optional<std::string> process_proof_line(const DirectorProcessProof& proof) {
  const bool reaped = !proof.reaped_pids.empty();
  if (reaped && proof.owned_pids.empty()) return std::nullopt;
  return "director_turn_process_proof:survivors=" + std::to_string(proof.owned_pids.size()) +
         ":reaped=" + (reaped ? "true" : "false");
}

std::optional<std::string> kept_asset_mode(const CoordinatorResult& result) {
  if (!result.asset_mode) return std::nullopt;
  const std::string& mode = *result.asset_mode;
  if (mode.empty() || mode.size() > 32) return std::nullopt;
  for (char c : mode) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return std::nullopt;
  }
  return mode;
}

std::vector<std::string> split_reply_messages(const std::vector<std::string>& assistant_messages,
                                              std::string_view reply) {
  std::vector<std::string> cleaned;
  for (const std::string& message : assistant_messages) {
    std::string joined;
    bool first = true;
    for (std::string_view line : runtime::strip_stage_action_lines(message)) {
      if (!first) joined.push_back('\n');
      joined.append(line);
      first = false;
    }
    const std::string_view kept = trim(joined);
    if (!kept.empty()) cleaned.emplace_back(kept);
  }
  if (assistant_messages.size() >= 2) {
    std::string together;
    for (std::size_t i = 0; i < cleaned.size(); ++i) {
      if (i > 0) together.push_back('\n');
      together.append(cleaned[i]);
    }
    if (together == reply) return cleaned;
  }
  return {std::string(reply)};
}

}  // namespace quillory::turn_records

namespace quillory::turn_records {

template std::span<const std::string_view> declared_record_keys<CoordinatorResult>();

}  // namespace quillory::turn_records
