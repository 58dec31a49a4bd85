#include "director/asset_turn_scope.h"

#include <iostream>
#include <map>

#include <nlohmann/json.hpp>

#include "diagnostics/product_events.h"
#include "local_state/connection.h"
#include "local_state/messages.h"

namespace quillory::director {
namespace {

constexpr std::string_view kUnpreparedAction = "unprepared_action";
constexpr std::string_view kLibraryImport = "library_import";
constexpr std::string_view kNotRequested = "local_asset_publication_not_requested";
constexpr std::string_view kTurnEnded = "local_director_turn_ended";
constexpr std::string_view kRefused = "local_asset_publication_refused";

std::mutex scopes_mutex;
std::map<std::string, SharedAssetTurnState, std::less<>> scopes;

bool is_public_code(std::string_view code) {
  if (code.empty() || code.size() > 97 || !(code.front() >= 'a' && code.front() <= 'z')) return false;
  for (char c : code) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

std::string kind_word(std::string_view media_kind) {
  if (media_kind == "image") return "picture";
  if (media_kind == "model") return "3D model";
  if (media_kind == "audio") return "sound";
  return std::string(media_kind);
}

void unregister(std::string_view key) {
  std::lock_guard guard(scopes_mutex);
  if (const auto found = scopes.find(key); found != scopes.end()) scopes.erase(found);
}

std::vector<UnlandedGeneration> collect_unlanded(const asset_transactions::LocalAssetTurnContext& local) {
  std::vector<UnlandedGeneration> results;
  auto landed = [&](const std::string& name) {
    for (const auto& item : local.landed_names) {
      if (item == name) return true;
    }
    return false;
  };
  for (const auto& generation : local.generations) {
    if (landed(generation.name)) continue;
    std::optional<std::string> code;
    for (const auto& failure : local.publication_failures) {
      if (failure.name == generation.name) {
        code = failure.code;
        break;
      }
    }
    results.push_back({generation.kept_name, std::move(code), generation.media_kind});
  }
  for (const auto& failure : local.publication_failures) {
    bool generated = false;
    for (const auto& generation : local.generations) generated = generated || generation.name == failure.name;
    if (generated) continue;
    results.push_back({std::nullopt, failure.code, failure.media_kind.value_or(std::string(kLibraryImport))});
  }
  return results;
}

}  // namespace

AssetTurnScope::~AssetTurnScope() {
  try {
    finish_asset_turn_scope(*this);
    report_unlanded_generations(*this, false);
  } catch (...) {
    // A scope is dropped while a turn unwinds: nothing may escape from here.
  }
}

std::unique_ptr<AssetTurnScope> begin_asset_turn_scope(std::optional<AssetTurnContext> context, std::string companion,
                                                       const std::filesystem::path& db_path, std::string chat_id,
                                                       std::optional<AssetTurnControl> turn_control) {
  auto scope = std::make_unique<AssetTurnScope>();
  scope->db_path = db_path;
  scope->chat_id = std::move(chat_id);
  scope->turn_control = std::move(turn_control);
  if (!context) return scope;
  auto state = std::make_shared<AssetTurnState>();
  state->asset_turn_nonce = std::move(context->asset_turn_nonce);
  state->companion = std::move(companion);
  state->local = std::move(context->local);
  scope->project_path = std::move(context->project_path);
  scope->project_flag = context->project_flag;
  scope->shared_state = state;
  if (scope->turn_control && !scope->turn_control->key.empty()) {
    scope->key = scope->turn_control->key;
    std::lock_guard guard(scopes_mutex);
    scopes.insert_or_assign(*scope->key, std::move(state));
  }
  return scope;
}

std::size_t finish_asset_turn_scope(AssetTurnScope& scope) {
  if (scope.results) return scope.results->size();
  if (scope.key) {
    unregister(*scope.key);
    scope.key.reset();
  }
  std::vector<UnlandedGeneration> results;
  if (scope.shared_state) {
    std::lock_guard guard(scope.shared_state->mutex);
    auto& local = scope.shared_state->local;
    scope.discard_context = asset_transactions::take_generation_discard_context(local);
    if (auto finished = asset_transactions::finish_local_asset_turn(local); !finished) {
      std::cerr << ("director_asset_turn_cleanup_retained:" + finished.error().text() + "\n");
    }
    scope.any_landed = !local.landed_names.empty();
    results = collect_unlanded(local);
  }
  if (scope.unprepared_action) {
    results.push_back({std::nullopt, std::string("local_asset_action_not_prepared"), std::string(kUnpreparedAction)});
  }
  scope.results = std::move(results);
  return scope.results->size();
}

std::string unlanded_public_code(const UnlandedGeneration& result, bool stopped, bool completed) {
  if (result.code) {
    std::string code = result.code->substr(0, result.code->find_first_of(":;"));
    return is_public_code(code) ? code : std::string(kRefused);
  }
  if (stopped) return std::string(kDirectorCancelled);
  return std::string(completed ? kNotRequested : kTurnEnded);
}

std::string_view unlanded_reason(const UnlandedGeneration& result) {
  if (result.media_kind == kUnpreparedAction) return kUnpreparedAction;
  if (result.media_kind == kLibraryImport) return kLibraryImport;
  return result.kept_name ? "kept_in_library" : "not_kept";
}

std::string unlanded_notice(const UnlandedGeneration& result, std::string_view public_code) {
  if (result.media_kind == kUnpreparedAction) {
    return "The asset this reply says it added was not added to your game: it was not made or imported in this "
           "reply.";
  }
  if (result.media_kind == kLibraryImport) return "The asset from the library could not be added to your game.";
  const std::string kind = kind_word(result.media_kind);
  std::string first;
  if (public_code == kNotRequested) {
    first = "The " + kind + " made in this reply was not added to your game.";
  } else if (public_code == kDirectorCancelled) {
    first = "You stopped before the " + kind + " was added to your game.";
  } else if (public_code == kTurnEnded) {
    first = "The reply ended before the " + kind + " was added to your game.";
  } else {
    first = "The " + kind + " could not be added to your game.";
  }
  if (result.kept_name) {
    return first + " It is kept in the Asset Browser as " + *result.kept_name +
           ". To use it, type @ in your next message and pick it, so it is not made again.";
  }
  return first + " It could not be kept in the Asset Browser either.";
}

void report_unlanded_generations(AssetTurnScope& scope, bool completed) {
  if (scope.reported) return;
  scope.reported = true;
  std::vector<UnlandedGeneration> results = scope.results ? std::move(*scope.results) : std::vector<UnlandedGeneration>{};
  scope.results.emplace();
  if (results.empty()) return;
  const bool stopped = scope.turn_control && scope.turn_control->control && scope.turn_control->control->stop.load();
  std::optional<local_state::LocalStateConnection> connection;
  if (auto opened = local_state::open_local_state_db(scope.db_path)) {
    connection.emplace(std::move(*opened));
  } else {
    std::cerr << ("director_unlanded_generation_not_recorded:" + opened.error().text() + "\n");
  }
  std::optional<std::string> discard_reason;
  for (const auto& result : results) {
    const std::string code = unlanded_public_code(result, stopped, completed);
    const std::string_view reason = unlanded_reason(result);
    diagnostics::track_product_event(scope.db_path, "desktop.director_step_failed",
                                     {{"tool", "publish_asset"},
                                      {"detail", "publish_asset"},
                                      {"code", code},
                                      {"reason", reason},
                                      {"count", 1},
                                      {"mediaKind", result.media_kind}});
    if (!discard_reason && result.media_kind != kLibraryImport && result.media_kind != kUnpreparedAction) {
      discard_reason = code + ":" + std::string(reason);
    }
    if (!connection) continue;
    auto posted = local_state::insert_chat_message(*connection, scope.chat_id, "system", unlanded_notice(result, code));
    if (!posted) std::cerr << ("director_unlanded_generation_not_recorded:" + posted.error().text() + "\n");
  }
  if (!scope.any_landed && discard_reason && scope.discard_context) {
    asset_transactions::discard_unlanded_generation(*scope.discard_context, *discard_reason, scope.db_path);
  }
}

SharedAssetTurnState active_asset_turn_state(std::string_view key) {
  std::lock_guard guard(scopes_mutex);
  const auto found = scopes.find(key);
  return found == scopes.end() ? nullptr : found->second;
}

void reset_asset_turn_scopes_for_tests() {
  std::lock_guard guard(scopes_mutex);
  scopes.clear();
}

}  // namespace quillory::director
