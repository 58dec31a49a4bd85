#pragma once
// The update commands' argument values and the update records read from settings rows and
// service answers.
// Readers and writers come from the field lists (dispatch/command_json.h).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/answer_records.h"
#include "dispatch/command_json.h"

namespace quillory::update {

enum class UpdateCheckSource : std::uint8_t { launch, foreground, while_open, menu, card, required };
enum class UpdateTrigger : std::uint8_t { button, required, dock };

// The service's answer when the next-session install link is opened.
struct InstallPageAnswer {
  std::optional<bool> skip_page;
  friend bool operator==(const InstallPageAnswer&, const InstallPageAnswer&) = default;
};

// One entry of the list kept in the settings row `update_install_presses`.
using UpdateInstallPress = dispatch::UpdateInstallPress;

// The value of the `origin` field that the local-update install writes: always this text.
inline constexpr std::string_view kLocalUpdateInstallOrigin = "install_local_update";

}  // namespace quillory::update

QUILLORY_ENUM_NAMES(update, UpdateCheckSource, 6, "launch", "foreground", "while_open", "menu", "card", "required")
QUILLORY_ENUM_NAMES(update, UpdateTrigger, 3, "button", "required", "dock")

QUILLORY_RECORD(update, InstallPageAnswer, false)
    field("skipPage", &InstallPageAnswer::skip_page, kOptional)
QUILLORY_RECORD_END

