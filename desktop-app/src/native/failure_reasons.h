#pragma once
// Failure events carry a short machine-readable reason instead of the error text that caused
// them: the code part of the text is kept, the rest (paths, free text) is withheld.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillory::native {

// The reason code of an error text: at most 128 characters of ASCII letters, digits, ",", "-",
// ".", "_": kept code segments joined by "." (with ".withheld_<why>" when the text went on with
// something else), or "unspecified_<why>"; why is "message", "empty", "path" or "charset".
[[nodiscard]] std::string sanitize_event_text(std::string_view text);

// {"reason": sanitize_event_text(text)} with every entry of `extra` added when it is an object
// (an entry replaces one of the same key, "reason" included).
[[nodiscard]] nlohmann::json product_event_with_reason(std::string_view text, const nlohmann::json& extra);

// The properties of a start-up recovery failure event built from its failure text: the
// reason only (the redacted one-line detail is not built here, so no detail is sent).
[[nodiscard]] nlohmann::json failure_event_properties(std::string_view failure);

}  // namespace quillory::native
