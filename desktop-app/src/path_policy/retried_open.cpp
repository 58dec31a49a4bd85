#include "path_policy/retried_open.h"

#include <algorithm>

#include "path_policy/handle_ops.h"
#include "platform/clock.h"
#include "platform/path_lookup.h"

namespace quillory::path_policy {
namespace {

using namespace std::chrono_literals;
using platform::SysResult;

constexpr std::chrono::nanoseconds first_wait = 20ms;
constexpr std::chrono::nanoseconds longest_wait = 500ms;
constexpr std::chrono::nanoseconds metadata_deadline = 10s;

// Calls `attempt` until it succeeds, fails with anything but a transient refusal, or the
// deadline has passed; sleeps between attempts through the program's clock.
template <class Attempt>
auto with_retry(std::chrono::nanoseconds deadline, Attempt&& attempt) -> decltype(attempt()) {
  auto& clock = platform::clock();
  const auto started = clock.now();
  auto wait = first_wait;
  while (true) {
    auto result = attempt();
    if (result || !is_transient_file_error(result.error())) return result;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now() - started);
    if (elapsed >= deadline) return result;
    clock.sleep_for(std::min(wait, deadline - elapsed));
    wait = std::min(wait * 2, longest_wait);
  }
}

SysResult<platform::UniqueFd> open_once(std::string_view path, bool metadata_only) {
  platform::PathOpenOptions options;
  options.access = metadata_only ? platform::Access::path_only : platform::Access::read;
  auto opened = platform::open_path(path, options);
  if (opened || metadata_only || opened.error().kind() != platform::ErrorClass::link_refused) return opened;
  // A link in the last place cannot be read here; it is handed back as itself, as the
  // metadata open does, so that the caller's checks see a link and never its target.
  platform::PathOpenOptions as_itself;
  as_itself.access = platform::Access::path_only;
  auto link = platform::open_path(path, as_itself);
  if (!link) return link;
  auto facts = platform::read_file_facts(link->get());
  if (!facts || facts->type != platform::FileType::symlink) return opened;  // changed meanwhile
  return link;
}

}  // namespace

SysResult<platform::UniqueFd> open_path_with_retry(std::string_view path, std::chrono::nanoseconds deadline,
                                                   bool metadata_only) {
  return with_retry(deadline, [&] { return open_once(path, metadata_only); });
}

SysResult<platform::FileFacts> metadata_with_retry(std::string_view path) {
  return with_retry(metadata_deadline, [&] { return platform::read_path_facts(path); });
}

}  // namespace quillory::path_policy
