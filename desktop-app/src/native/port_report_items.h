#pragma once
// The line a Unity port report shows for one of its items.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quillory::native {

// "- " + name + ": " + note, the name being the item's text "unity_path", else its text "id",
// and the note its text "note" (empty otherwise). None when the item has no name or is not an
// object. Neither text is trimmed or escaped.
[[nodiscard]] std::optional<std::string> port_item_line(const nlohmann::json& item);

}  // namespace quillory::native
