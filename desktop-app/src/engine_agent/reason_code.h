#pragma once
// The reason code of a failed engine tool result: the second colon-separated code of its detail.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quillory::engine_agent {

// None for outcome "ok". Otherwise, when the detail's leading code is followed directly by ":",
// the text from there to the next ":" (or the end) when it is 3 to 64 of a-z, 0-9 and "_" and
// begins with a letter.
[[nodiscard]] std::optional<std::string> reason_code(const nlohmann::json& result);

}  // namespace quillory::engine_agent
