#include "runtime/process_identity.h"

#include <cstdint>
#include <string>

#include "platform/process.h"
#include "platform/process_info.h"

namespace quillory::runtime {

common::Result<std::string> read_process_start_identity(std::uint32_t pid) {
  if (pid > static_cast<std::uint32_t>(INT32_MAX)) {
    return common::fail("native_process_start_identity_unavailable",
                        platform::SystemError::of(platform::ErrorClass::not_found).text());
  }
  auto ticks = platform::process_start_ticks(static_cast<std::int32_t>(pid));
  if (!ticks) return common::fail("native_process_start_identity_unavailable", ticks.error().text());
  return std::to_string(*ticks);
}

common::Result<NativeProcessIdentity> capture_process_identity(std::uint32_t pid) {
  // The pidfd pins the process: when it is still running after the start time was read, the id
  // was not taken over by another process in between.
  auto handle = platform::open_process(pid);
  if (!handle) return common::fail("native_process_identity_open_failed", handle.error().text());
  auto start = read_process_start_identity(pid);
  if (!start) return std::unexpected(start.error());
  auto ended = platform::process_has_ended(handle->get());
  if (!ended) return common::fail("native_process_identity_open_failed", ended.error().text());
  if (*ended) {
    return common::fail("native_process_identity_open_failed",
                        platform::SystemError::of(platform::ErrorClass::not_found).text());
  }
  return NativeProcessIdentity{pid, std::move(*start)};
}

}  // namespace quillory::runtime
