#include "account/browser.h"

#include <string>

#include "platform/process.h"

namespace quillory::account {

common::Result<void> open_in_default_browser(std::string_view url) {
  // The handler opens whatever it is given, local files included; only web addresses go there.
  if (!url.starts_with("https://") && !url.starts_with("http://")) return common::fail("browser_open_refused");
  auto started = platform::start_detached_child("xdg-open", {std::string(url)});
  if (!started) return common::fail("browser_open_failed", started.error().text());
  return common::ok();
}

}  // namespace quillory::account
