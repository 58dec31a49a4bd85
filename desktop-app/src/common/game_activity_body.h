#pragma once
// The body of a game activity report to the service: which project saw which kind of activity.

#include <string>
#include <string_view>

namespace quillory::common {

// {"projectIdentity": identity, "kind": kind}, compact, keys in that order.
[[nodiscard]] std::string game_activity_body(std::string_view project_identity, std::string_view kind);

}  // namespace quillory::common
