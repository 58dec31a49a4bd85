#include "agent_launch/launch_facts.h"

#include <array>
#include <utility>

#include "common/text.h"

namespace quillory::agent_launch {

namespace {

struct ReleasePlace {
  std::string_view key;
  std::string_view label;
};

constexpr std::array<ReleasePlace, 7> kReleasePlaces{{
    {"steam", "Steam"},
    {"already_on_steam", "Already on Steam"},
    {"itch", "itch.io"},
    {"web", "Web"},
    {"elsewhere", "Somewhere else"},
    {"undecided", "Not decided"},
    {"not_releasing", "Not releasing"},
}};

constexpr std::array<std::string_view, 3> kSteamworksStages{"started", "has_account", "verified"};

std::string collapse_spaces(std::string_view text) {
  std::string joined;
  for (const auto piece : common::split_unicode_white_space(text)) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  return joined;
}

std::string normalized_place(std::string_view text) {
  std::string spaced(text);
  for (char& c : spaced) {
    if (c == '_') c = ' ';
  }
  std::string collapsed = collapse_spaces(spaced);
  for (char& c : collapsed) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return collapsed;
}

std::string invalid_fact_message() {
  std::string message = "launch_fact_invalid: fact is steamworks (";
  for (std::size_t i = 0; i < kSteamworksStages.size(); ++i) {
    if (i > 0) message += ", ";
    message += kSteamworksStages[i];
  }
  message += "), release (";
  for (std::size_t i = 0; i < kReleasePlaces.size(); ++i) {
    if (i > 0) message += ", ";
    message += kReleasePlaces[i].key;
  }
  message += ") or window (one line).";
  return message;
}

std::string text_member(const nlohmann::json& arguments, const char* key) {
  if (!arguments.is_object()) return {};
  const auto found = arguments.find(key);
  return found != arguments.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::optional<std::string> release_place_key(std::string_view value) {
  const std::string wanted = normalized_place(value);
  for (const auto& place : kReleasePlaces) {
    if (normalized_place(place.label) == wanted || normalized_place(place.key) == wanted) {
      return std::string(place.key);
    }
  }
  return std::nullopt;
}

common::Result<std::string> launch_fact_value(std::string_view fact, std::string_view value) {
  const std::string_view name = common::trim_unicode_white_space(fact);
  const std::string collapsed = collapse_spaces(value);
  if (collapsed.empty()) return common::fail(invalid_fact_message());
  if (name == "window") return std::string(common::first_scalar_values(collapsed, 80));
  if (name == "release") {
    if (auto key = release_place_key(collapsed)) return std::move(*key);
    return common::fail(invalid_fact_message());
  }
  if (name == "steamworks") {
    for (const auto stage : kSteamworksStages) {
      if (collapsed == stage) return collapsed;
    }
  }
  return common::fail(invalid_fact_message());
}

common::Result<nlohmann::json> answer_agent_launch_fact(std::string_view, const nlohmann::json& arguments) {
  auto used = launch_fact_value(text_member(arguments, "fact"), text_member(arguments, "value"));
  if (!used) return std::unexpected(std::move(used.error()));
  return common::fail(std::string(kLaunchFactOfferNotBuilt));
}

}  // namespace quillory::agent_launch
