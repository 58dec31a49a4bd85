#pragma once
// The product-event properties of a failure text ("code" or "code:detail"): the code as the
// reason, and the detail either re-rendered from the mismatch form of a check that compared
// found and expected files, or cleaned of private text and cut short. Never sent as it is.

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillory::director {

// {"reason": the cleaned code, "detail": ...}. A detail of the form
// "found=<1-9 digits>:expected=<1-9 digits>:unexpected=<list>:missing=<list>[:...]" becomes
// "found=N expected=M unexpected=<list> missing=<list>" with each list through
// redact_mismatch_list; any other detail is cleaned line by line and word by word, made one
// line, cut to 240 characters and trimmed. No "detail" when that leaves nothing.
[[nodiscard]] nlohmann::json parse_mismatch_detail(std::string_view text);

// "none" and safe relative paths stay; anything else (the empty text too) is "[path]".
[[nodiscard]] std::string redact_mismatch_list(std::string_view list);

// Stores the event before it returns, for callers that act only once it is stored (a marker
// file written after a once-only event); true when stored.
[[nodiscard]] bool record_product_event_now(const std::filesystem::path& db_path, std::string_view event,
                                            const nlohmann::json& properties);

}  // namespace quillory::director
