#pragma once
// Opening addresses in the user's default browser.

#include <string_view>

#include "common/result.h"

namespace quillory::account {

// Opens `url` (http or https only) through the desktop's URL handler (xdg-open), without
// waiting for the browser. "browser_open_refused" for another scheme,
// "browser_open_failed:<system text>" when the handler cannot be started.
[[nodiscard]] common::Result<void> open_in_default_browser(std::string_view url);

}  // namespace quillory::account
