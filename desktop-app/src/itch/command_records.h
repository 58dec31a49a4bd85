#pragma once
// The itch.io page record `page.json` of a game.
// Readers and writers come from the field lists (dispatch/command_json.h).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/command_json.h"

namespace quillory::itch {

// The game's itch.io page record `page.json`.
struct ItchioPage {
  std::string url;
  std::string target;
  std::string title;
  friend bool operator==(const ItchioPage&, const ItchioPage&) = default;
};

}  // namespace quillory::itch

QUILLORY_RECORD(itch, ItchioPage, false)
    field("url", &ItchioPage::url),
    field("target", &ItchioPage::target),
    field("title", &ItchioPage::title)
QUILLORY_RECORD_END
