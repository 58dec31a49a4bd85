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

// True for a relative path with "/" separators, 1 to 240 bytes, no backslash, no leading or
// trailing "/", and no empty, "." or ".." segment.
[[nodiscard]] bool is_safe_relative_path(std::string_view text);

// One word of a failure detail as a product event may carry it: "[email]" for a word with an
// inner "@"; a run of 24 or more letters and digits holding both is "[token]" (it may be a key);
// a word with "/" or a backslash stays only when it is a safe relative path, else "[path]".
[[nodiscard]] std::string redact_detail_word(std::string_view word);

// One line of a failure detail with what product events withhold replaced: a quoted part
// ("..." or '...') becomes "[text]" and an address with "://" becomes "[url]". The rest is left
// for the word cleaning.
[[nodiscard]] std::string redact_detail_line(std::string_view line);

// The properties of a start-up recovery failure event built from its failure text: the
// reason only (the redacted one-line detail is not built here, so no detail is sent).
[[nodiscard]] nlohmann::json failure_event_properties(std::string_view failure);

}  // namespace quillory::native
