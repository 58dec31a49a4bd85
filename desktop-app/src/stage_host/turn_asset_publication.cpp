#include "stage_host/turn_asset_publication.h"

#include <algorithm>
#include <iostream>
#include <map>

#include "asset_transactions/turn_boundary.h"
#include "common/json.h"
#include "path_policy/root_binding.h"
#include "stage_host/app_tool_dispatcher.h"

namespace quillory::stage_host {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<TurnAssetEntry>, std::less<>> entries;
  TurnStateRunner turn_state_runner;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

nlohmann::json turn_asset_publish_answer(std::string_view outcome, const nlohmann::json& extra = nlohmann::json::object()) {
  nlohmann::json answer = app_tool_result(kTurnAssetPublishTool, outcome);
  for (const auto& [name, value] : extra.items()) answer[name] = value;
  return answer;
}

nlohmann::json turn_asset_publish_later(std::string_view detail) {
  std::cerr << "director_turn_asset_publish_later:" << detail << '\n';
  return turn_asset_publish_answer("later", {{"detail", detail}});
}

// What the ledger step decided, answered once the entry's lock is released.
struct Decision {
  enum class Kind { published_again, refused_again, published, refused_recorded, refused_cancelled, later } kind;
  std::string detail;
  nlohmann::json publication;
};

// The kind of the publication's output, when its outputs can be read.
std::optional<std::string> publication_kind(std::string_view publication_id) {
  // The outputs reader of this build tells no kind (or says it is not built).
  (void)asset_transactions::read_publication_outputs(publication_id);
  return std::nullopt;
}

Decision decide(TurnAssetEntry& entry, const LocalAssetTransactionRunner& transaction, std::string_view publication_id,
                const path_policy::ProjectRoot& game_root, const std::filesystem::path& engine_path,
                const std::filesystem::path& support_folder, const std::filesystem::path& state_db_path,
                const StageHostTurn& turn) {
  std::lock_guard lock(entry.mutex);
  TurnAssetState& state = entry.state;
  if (std::ranges::find(state.published, publication_id) != state.published.end()) {
    return {Decision::Kind::published_again, {}, {}};
  }
  if (const auto refused = std::ranges::find(state.refused, publication_id, &RefusedPublication::publication_id);
      refused != state.refused.end()) {
    return {Decision::Kind::refused_again, refused->detail, {}};
  }

  common::Result<nlohmann::json> outcome = [&]() -> common::Result<nlohmann::json> {
    if (auto bound = path_policy::verify_project_root_binding(game_root); !bound) return std::unexpected(bound.error());
    TurnStateRunner runner;
    {
      std::lock_guard registry_lock(registry().mutex);
      runner = registry().turn_state_runner;
    }
    if (!runner) return common::fail("turn_state_unavailable");
    const std::filesystem::path locks_folder = support_folder / "stage-locks-v1";
    return runner(turn.turn_id, [&]() {
      return transaction(asset_transactions::LocalAssetTransactionRequest{
          engine_path, state_db_path, game_root, state.authority, publication_id, entry.transactions_folder,
          locks_folder});
    });
  }();

  if (outcome) {
    state.published.emplace_back(publication_id);
    if (!state.first_publication) state.first_publication = *outcome;
    return {Decision::Kind::published, {}, std::move(*outcome)};
  }
  const std::string& error = outcome.error().text();
  if (error == kLocalDirectorCancelled) return {Decision::Kind::refused_cancelled, error, {}};
  // Without the director's turn state nothing ran and nothing may be recorded.
  if (error == "turn_state_unavailable") return {Decision::Kind::later, error, {}};
  state.refused.push_back(RefusedPublication{std::string(publication_id), error, publication_kind(publication_id)});
  return {Decision::Kind::refused_recorded, error, {}};
}

}  // namespace

void register_turn_asset_entry(std::string_view turn_id, std::shared_ptr<TurnAssetEntry> entry) {
  std::lock_guard lock(registry().mutex);
  registry().entries.insert_or_assign(std::string(turn_id), std::move(entry));
}

void remove_turn_asset_entry(std::string_view turn_id) {
  std::lock_guard lock(registry().mutex);
  if (const auto found = registry().entries.find(turn_id); found != registry().entries.end()) {
    registry().entries.erase(found);
  }
}

void install_turn_state_runner(TurnStateRunner runner) {
  std::lock_guard lock(registry().mutex);
  registry().turn_state_runner = std::move(runner);
}

nlohmann::json publish_turn_asset(const turn_records::StageHostRequest& request, const path_policy::ProjectRoot& game_root,
                                  const std::filesystem::path& engine_path, const std::filesystem::path& support_folder,
                                  const std::filesystem::path& state_db_path, const StageHostTurn* turn) {
  return publish_turn_asset_with(asset_transactions::run_local_asset_transaction, request, game_root, engine_path,
                                 support_folder, state_db_path, turn);
}

nlohmann::json publish_turn_asset_with(const LocalAssetTransactionRunner& transaction,
                                       const turn_records::StageHostRequest& request,
                                       const path_policy::ProjectRoot& game_root,
                                       const std::filesystem::path& engine_path,
                                       const std::filesystem::path& support_folder,
                                       const std::filesystem::path& state_db_path, const StageHostTurn* turn) {
  const auto arguments = common::parse_json_strict(request.request_json);
  const auto string_member = [&](std::string_view name) -> const std::string* {
    if (!arguments || !arguments->is_object()) return nullptr;
    const auto found = arguments->find(name);
    return found != arguments->end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
  };
  const std::string* nonce = string_member("assetTurnNonce");
  const std::string* publication_id = string_member("publicationId");
  if (nonce == nullptr || publication_id == nullptr) return turn_asset_publish_later("turn_asset_publish_arguments_invalid");
  if (turn == nullptr) return turn_asset_publish_answer("later");

  std::shared_ptr<TurnAssetEntry> entry;
  {
    std::lock_guard lock(registry().mutex);
    if (const auto found = registry().entries.find(turn->turn_id); found != registry().entries.end()) {
      entry = found->second;
    }
  }
  if (!entry) return turn_asset_publish_answer("later");
  if (entry->asset_nonce != *nonce) return turn_asset_publish_later("turn_asset_publish_another_turn");

  Decision decision =
      decide(*entry, transaction, *publication_id, game_root, engine_path, support_folder, state_db_path, *turn);
  entry.reset();
  switch (decision.kind) {
    case Decision::Kind::published_again:
      return turn_asset_publish_answer("published");
    case Decision::Kind::published:
      return turn_asset_publish_answer("published", {{"publication", std::move(decision.publication)}});
    case Decision::Kind::refused_recorded:
      std::cerr << "director_asset_publication_refused:" << decision.detail << '\n';
      [[fallthrough]];
    case Decision::Kind::refused_again:
    case Decision::Kind::refused_cancelled:
      return turn_asset_publish_answer("refused", {{"detail", decision.detail}});
    case Decision::Kind::later:
      return turn_asset_publish_later(decision.detail);
  }
  return turn_asset_publish_answer("later");
}

}  // namespace quillory::stage_host
