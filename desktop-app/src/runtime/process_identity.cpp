#include "runtime/process_identity.h"

#include <cstdint>
#include <string>

#include "platform/process.h"
#include "platform/process_info.h"

namespace quillory::runtime {

namespace {

std::string hex16(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xf];
    value >>= 4;
  }
  return text;
}

}  // namespace

common::Result<std::string> read_process_start_identity(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) {
    return common::fail("native_process_start_identity_unavailable",
                        platform::SystemError::of(platform::ErrorClass::not_found).text());
  }
  auto ticks = platform::process_start_ticks(static_cast<std::int32_t>(pid));
  if (!ticks) return common::fail("native_process_start_identity_unavailable", ticks.error().text());
  return hex16(*ticks);
}

common::Result<std::string> read_process_start_identity_held(int pidfd, std::uint32_t pid) {
  auto start = read_process_start_identity(pid);
  if (!start) return start;
  // Still running after the read: the number named the held process while it was read.
  auto ended = platform::process_has_ended(pidfd);
  if (!ended) return common::fail("native_process_start_identity_unavailable", ended.error().text());
  if (*ended) {
    return common::fail("native_process_start_identity_unavailable",
                        platform::SystemError::of(platform::ErrorClass::not_found).text());
  }
  return start;
}

common::Result<NativeProcessIdentity> capture_process_identity(std::uint32_t pid) {
  auto handle = platform::open_process(pid);
  if (!handle) return common::fail("native_process_identity_open_failed", handle.error().text());
  auto start = read_process_start_identity_held(handle->get(), pid);
  if (!start) {
    if (auto ended = platform::process_has_ended(handle->get()); ended && *ended) {
      return common::fail("native_process_identity_open_failed",
                          platform::SystemError::of(platform::ErrorClass::not_found).text());
    }
    return std::unexpected(start.error());
  }
  return NativeProcessIdentity{pid, std::move(*start)};
}

common::Result<void> check_process_executable_identity(const PinnedExecutable& pinned, int pidfd, std::uint32_t pid) {
  auto first = read_process_start_identity_held(pidfd, pid);
  if (!first) return std::unexpected(first.error());
  auto image = platform::process_image_path(pid);
  if (!image) return common::fail("native_process_executable_identity_unavailable", image.error().text());
  auto fresh = open_pinned_executable(*image);
  if (!fresh) return std::unexpected(fresh.error());
  if (fresh->final_path != pinned.final_path || !fresh->identity.same_file_state(pinned.identity)) {
    return common::fail("native_windows_process_executable_identity_mismatch");
  }
  fresh.value().handle.reset();
  if (auto verified = verify_pinned_executable(pinned); !verified) return verified;
  auto second = read_process_start_identity_held(pidfd, pid);
  if (!second) return std::unexpected(second.error());
  if (*second != *first) return common::fail("native_process_start_identity_changed");
  return common::ok();
}

common::Result<void> verify_process_is_pinned_executable(const PinnedExecutable& pinned, std::uint32_t pid) {
  auto handle = platform::open_process(pid);
  if (!handle) return common::fail("native_process_identity_open_failed", handle.error().text());
  return check_process_executable_identity(pinned, handle->get(), pid);
}

common::Result<ProvedChild> start_proved_child(const PinnedExecutable& pinned, const platform::ChildSpec& spec) {
  auto started = platform::ChildProcess::start_gated(spec, pinned.handle.get());
  if (!started) return common::fail("native_process_start_failed", started.error().text());
  platform::ChildProcess child = std::move(*started);
  const auto refuse = [&child](common::ErrorText error) -> common::Result<ProvedChild> {
    child.give_up();
    return std::unexpected(std::move(error));
  };
  // At the gate: the number names our held child, and the pin is still the file chosen.
  auto start = read_process_start_identity_held(child.pidfd(), child.pid());
  if (!start) return refuse(start.error());
  if (auto verified = verify_pinned_executable(pinned); !verified) return refuse(verified.error());
  if (auto opened = child.open_gate(); !opened) {
    return refuse(common::ErrorText("native_process_exec_failed", opened.error().text()));
  }
  // A child that already ended after the exec cannot be looked at any more; it ran the held
  // descriptor, which is what the image check would have shown.
  const auto ended_meanwhile = [&child](const common::ErrorText& error) {
    const bool unreadable = error.code() == "native_process_start_identity_unavailable" ||
                            error.code() == "native_process_executable_identity_unavailable";
    auto ended = child.has_ended();
    return unreadable && ended && *ended;
  };
  auto start_after = read_process_start_identity_held(child.pidfd(), child.pid());
  if (!start_after) {
    if (!ended_meanwhile(start_after.error())) return refuse(start_after.error());
  } else if (*start_after != *start) {
    return refuse(common::ErrorText("native_process_start_identity_changed"));
  } else if (auto proved = check_process_executable_identity(pinned, child.pidfd(), child.pid()); !proved) {
    if (!ended_meanwhile(proved.error())) return refuse(proved.error());
  }
  NativeProcessIdentity identity{child.pid(), std::move(*start)};
  return ProvedChild{std::move(child), std::move(identity)};
}

}  // namespace quillory::runtime
