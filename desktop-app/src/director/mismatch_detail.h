#pragma once
// Failure texts of installed-file checks carry their facts as key=value parts
// ("pinned_windows_installed_resource_mismatch:path=a/b size=3"); this reads them back.

#include <string_view>

#include <nlohmann/json.hpp>

namespace quillory::director {

// {"code": the text before the first ':' or space, then every key=value part of the rest}; parts
// are separated by spaces or ':'; a repeated key keeps its first value.
nlohmann::json parse_mismatch_detail(std::string_view text);

}  // namespace quillory::director
