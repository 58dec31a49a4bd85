#pragma once
// `quillory_turn_asset_publish`: a director turn of the app's own puts one acquired asset (a
// publication) into the game as a local asset transaction. Idempotent per publication: the
// turn's ledger answers a repeated call without running the transaction again.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "asset_transactions/asset_turn_state.h"
#include "asset_transactions/local_asset_transaction.h"
#include "common/result.h"
#include "path_policy/project_root.h"
#include "stage_host/tool_call_context.h"
#include "turn_records/stage_host_request.h"

namespace quillory::stage_host {

inline constexpr std::string_view kLocalDirectorCancelled = "local_director_cancelled";

struct RefusedPublication {
  std::string publication_id;
  std::string detail;
  std::optional<std::string> kind;  // "image", "model" or "audio" when the outputs tell it
};

struct TurnAssetState {
  asset_transactions::LocalAssetTurnContext authority;
  std::vector<std::string> published;
  std::vector<RefusedPublication> refused;
  std::optional<nlohmann::json> first_publication;
};

// Shared by the registry and the turn body, which keeps its own reference.
struct TurnAssetEntry {
  std::string asset_nonce;
  std::filesystem::path transactions_folder;
  std::mutex mutex;  // guards `state`; held for a whole publication
  TurnAssetState state;
};

// The turn body adds its entry when it prepares the turn's asset scope and removes it when the
// turn ends.
void register_turn_asset_entry(std::string_view turn_id, std::shared_ptr<TurnAssetEntry> entry);
void remove_turn_asset_entry(std::string_view turn_id);

// Runs the work under the turn's shared-state lock, or answers "local_director_cancelled"
// without running it when the turn's stop flag is set. The director installs it at start-up.
using TurnStateRunner = std::function<common::Result<nlohmann::json>(
    std::string_view turn_id, const std::function<common::Result<nlohmann::json>()>& work)>;
void install_turn_state_runner(TurnStateRunner runner);

using LocalAssetTransactionRunner =
    std::function<common::Result<nlohmann::json>(const asset_transactions::LocalAssetTransactionRequest&)>;

// Answers "later", "published" or "refused" as an app tool result; never fails.
[[nodiscard]] nlohmann::json publish_turn_asset(const turn_records::StageHostRequest& request,
                                                const path_policy::ProjectRoot& game_root,
                                                const std::filesystem::path& engine_path,
                                                const std::filesystem::path& support_folder,
                                                const std::filesystem::path& state_db_path, const StageHostTurn* turn);

// The same with the transaction given (tests script it).
[[nodiscard]] nlohmann::json publish_turn_asset_with(const LocalAssetTransactionRunner& transaction,
                                                     const turn_records::StageHostRequest& request,
                                                     const path_policy::ProjectRoot& game_root,
                                                     const std::filesystem::path& engine_path,
                                                     const std::filesystem::path& support_folder,
                                                     const std::filesystem::path& state_db_path,
                                                     const StageHostTurn* turn);

}  // namespace quillory::stage_host
