#pragma once
// A director turn's local asset state as far as the end of the turn needs it: the generations
// the turn made, the names of the assets that landed in the game and the publications that
// failed, filled in by the asset tools while the turn runs; the turn's finish; and the discard
// of a generation that never landed. The boundary tokens are secrets: never logged.
//
// This build keeps no turn folder for the state (the turn's asset authority on disk is not
// built), so finishing has nothing on disk to clean, and the discard cannot be delivered: it
// checks its reason and says that the delivery is not built.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "runtime/secret_bytes.h"

namespace quillory::asset_transactions {

// One asset the turn generated.
struct TurnGeneration {
  std::string name;
  // The name under which it was kept in the user's asset library, when it was.
  std::optional<std::string> kept_name;
  std::string media_kind;  // "image", "model", "audio" or another kind word
};

// A publication of the turn that did not land.
struct PublicationFailure {
  std::string name;
  std::optional<std::string> code;
  // None for an asset taken from the library.
  std::optional<std::string> media_kind;
};

// What a later discard of the turn's generation needs, copied out at the turn's finish.
struct GenerationDiscardContext {
  std::string server_url;
  runtime::SecretBytes boundary_token;
  std::optional<runtime::SecretBytes> renewed_boundary_token;
};

// The turn's local asset state; its owner keeps it under a lock.
struct LocalAssetTurnContext {
  std::string server_url;
  runtime::SecretBytes boundary_token;
  std::optional<runtime::SecretBytes> renewed_boundary_token;
  std::vector<TurnGeneration> generations;
  std::vector<std::string> landed_names;
  std::vector<PublicationFailure> publication_failures;
  // Set by the finish: asset tool calls that come later find the turn closed.
  bool finished = false;
};

// A copy of the service URL and the boundary tokens the state holds.
[[nodiscard]] GenerationDiscardContext take_generation_discard_context(const LocalAssetTurnContext& context);

// Ends the turn's local asset work: marks the state finished and wipes its tokens. A second
// call succeeds at once.
[[nodiscard]] common::Result<void> finish_local_asset_turn(LocalAssetTurnContext& context);

// A code of 3 to 97 characters (a-z first, then a-z, 0-9, "_"), optionally followed by ":" and
// a detail of 1 to 64 such characters beginning with a letter.
[[nodiscard]] bool is_generation_discard_reason(std::string_view reason);

// Checks the reason ("local_asset_generation_discard_reason_invalid" on standard error when
// refused). Telling the service is not built: a usable reason writes
// "local_asset_generation_discard_not_built:<reason>" to standard error. No thread is started.
void discard_unlanded_generation(const GenerationDiscardContext& context, std::string_view reason,
                                 const std::filesystem::path& db_path);

}  // namespace quillory::asset_transactions
