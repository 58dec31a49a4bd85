#pragma once
// Launch facts an agent reports about a game (its release window, where it will be released,
// how far the developer is with Steamworks), checked and turned into the value the app uses.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace quillory::agent_launch {

inline constexpr std::string_view kLaunchFactOfferNotBuilt = "answer_agent_launch_fact_not_built";

// The value the app uses for a fact, or the invalid-fact message: "window" any one-line text
// (white space collapsed, first 80 characters), "release" a release place by key or label
// (its key), "steamworks" exactly "started", "has_account" or "verified".
[[nodiscard]] common::Result<std::string> launch_fact_value(std::string_view fact, std::string_view value);

// The place key whose label or key matches `value` (underscores as spaces, white space runs as
// one space, ASCII letters in any case).
[[nodiscard]] std::optional<std::string> release_place_key(std::string_view value);

// Answers a reported launch fact for the game at `folder`; `arguments` holds the texts `fact`
// and `value`. An invalid fact gives the invalid-fact message. Telling a new fact from a known
// one needs the game's launch plan and the account's launch record, which this build does not
// read: a valid fact answers "answer_agent_launch_fact_not_built".
[[nodiscard]] common::Result<nlohmann::json> answer_agent_launch_fact(std::string_view folder,
                                                                      const nlohmann::json& arguments);

}  // namespace quillory::agent_launch
