#pragma once
// Small facts of a director turn: the short tag that names a game without revealing its path,
// the retry facts added to a turn's product events, and the gate for a chosen model key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "path_policy/identity.h"

namespace quillory::director {

// 16 lowercase hex digits: the first 8 bytes of SHA-256 over "quillory-game:" + the folder's
// identity text. The same folder always gives the same tag.
[[nodiscard]] std::string game_identity_tag(const path_policy::FilesystemIdentity& identity);

// What the turn body recorded about a turn's retries.
struct TurnRetryFacts {
  std::optional<std::string> shape;  // how the refused first request looked
  std::uint32_t binding_retries = 0;
  bool auto_retried = false;
};

// Adds "autoRetried" (when set), "bindingRetry" (when not 0) and, with a binding retry only,
// "bindingRetryShape" (the shape's one-line excerpt, when not empty) to `properties`. No facts,
// nothing to add, or properties that are not an object: `properties` unchanged.
[[nodiscard]] nlohmann::json merge_turn_retry_facts(nlohmann::json properties, const std::optional<TurnRetryFacts>& facts);

// The trimmed key when it is 1 to 128 bytes of ASCII letters, digits and "-./:_"; else nothing.
[[nodiscard]] std::optional<std::string> valid_model_key(std::string_view text);

}  // namespace quillory::director
