#pragma once
// The asset work of one director turn: the scope the turn body opens before the coordinator
// starts (so the asset tools can find the turn's local asset state under the turn's key) and
// closes when the turn ends. Closing lists every generation of the turn that did not land in
// the game; reporting turns each into a chat notice and a product event, and discards the
// turn's first real generation unless something of the turn landed.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asset_transactions/asset_turn_state.h"
#include "director/turn_preparation.h"

namespace quillory::director {

// The turn's asset context as the turn body hands it over.
struct AssetTurnContext {
  std::string asset_turn_nonce;
  std::filesystem::path project_path;
  bool project_flag = false;
  asset_transactions::LocalAssetTurnContext local;
};

// Shared between the scope and the asset tools. The tools compare a request's nonce with
// `asset_turn_nonce` before they take `mutex`.
struct AssetTurnState {
  std::string asset_turn_nonce;
  std::string companion;
  std::mutex mutex;
  asset_transactions::LocalAssetTurnContext local;
};
using SharedAssetTurnState = std::shared_ptr<AssetTurnState>;

// The turn's control record as the scope sees it: the turn key and the stop flag.
struct AssetTurnControl {
  std::string key;
  SharedOperationControl control;
};

struct UnlandedGeneration {
  std::optional<std::string> kept_name;
  std::optional<std::string> code;
  // "image", "model", "audio" or another kind word; "library_import"; "unprepared_action".
  std::string media_kind;
  friend bool operator==(const UnlandedGeneration&, const UnlandedGeneration&) = default;
};

// Open, then finished (unregistered, results present), then reported. Dropping a scope that
// was not reported finishes it and reports with the turn not completed; it never throws.
struct AssetTurnScope {
  AssetTurnScope() = default;
  AssetTurnScope(const AssetTurnScope&) = delete;
  AssetTurnScope& operator=(const AssetTurnScope&) = delete;
  ~AssetTurnScope();

  std::optional<std::string> key;
  std::filesystem::path project_path;
  bool project_flag = false;
  SharedAssetTurnState shared_state;
  std::filesystem::path db_path;
  std::string chat_id;
  std::optional<AssetTurnControl> turn_control;
  // Set by the turn body when the reply announced an asset that was neither made nor imported.
  bool unprepared_action = false;
  bool any_landed = false;
  std::optional<asset_transactions::GenerationDiscardContext> discard_context;
  std::optional<std::vector<UnlandedGeneration>> results;
  bool reported = false;
};

// With a context: a shared state, registered under the control's key when there is one (an
// earlier entry under that key is replaced). Without: an empty scope; the companion is dropped.
[[nodiscard]] std::unique_ptr<AssetTurnScope> begin_asset_turn_scope(std::optional<AssetTurnContext> context,
                                                                     std::string companion,
                                                                     const std::filesystem::path& db_path,
                                                                     std::string chat_id,
                                                                     std::optional<AssetTurnControl> turn_control);

// Unregisters the scope, ends the turn's local asset work and collects what did not land;
// gives the number of results. A finished scope answers at once.
std::size_t finish_asset_turn_scope(AssetTurnScope& scope);

// Reports the results once: a product event each, a "system" notice in the chat each, then
// the discard of the turn's generation.
void report_unlanded_generations(AssetTurnScope& scope, bool completed);

// The state registered under the turn key, if any.
[[nodiscard]] SharedAssetTurnState active_asset_turn_state(std::string_view key);

// The code a result is reported with: its own code cut at ":" or ";" when that is a plain
// snake_case word of at most 97 characters, "local_asset_publication_refused" when not; with no
// code the stop flag, then completion decide.
[[nodiscard]] std::string unlanded_public_code(const UnlandedGeneration& result, bool stopped, bool completed);
// "unprepared_action", "library_import", "kept_in_library" or "not_kept".
[[nodiscard]] std::string_view unlanded_reason(const UnlandedGeneration& result);
// The chat notice of a result reported with `public_code`.
[[nodiscard]] std::string unlanded_notice(const UnlandedGeneration& result, std::string_view public_code);

// Tests only: empties the registry of active scopes.
void reset_asset_turn_scopes_for_tests();

}  // namespace quillory::director
