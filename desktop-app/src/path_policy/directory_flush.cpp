#include "path_policy/directory_flush.h"

#include <algorithm>
#include <chrono>

#include "path_policy/handle_checks.h"
#include "path_policy/project_root.h"
#include "path_policy/rooted_open.h"
#include "platform/clock.h"
#include "platform/file_ops.h"

namespace quillory::path_policy {

using common::ErrorText;
using common::Result;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::nanoseconds kFlushBudget = 1s;
constexpr std::chrono::nanoseconds kFirstWait = 20ms;
constexpr std::chrono::nanoseconds kLongestWait = 250ms;

// Sleeps the current wait, cut to what is left of the budget, and doubles the wait up to its
// cap. False once the budget is spent (no sleep then).
bool wait_before_retry(std::chrono::steady_clock::time_point started, std::chrono::nanoseconds& wait) {
  auto& clock = platform::clock();
  const auto elapsed = clock.now() - started;
  if (elapsed >= kFlushBudget) return false;
  clock.sleep_for(std::min(wait, std::chrono::nanoseconds(kFlushBudget - elapsed)));
  wait = std::min(wait * 2, kLongestWait);
  return true;
}

}  // namespace

Result<SecurityDescriptor> security_descriptor_from_mode(std::uint32_t mode, bool directory) {
  if (mode != 0600 && mode != 0700 && mode != 0644 && mode != 0755) {
    return common::fail("project_rooted_file_mode_invalid");
  }
  return SecurityDescriptor{platform::current_user_id(), mode, directory};
}

platform::SysResult<void> flush_with_retry(int handle) {
  const auto started = platform::clock().now();
  auto wait = kFirstWait;
  while (true) {
    auto flushed = platform::sync_fd(handle);
    if (flushed) return {};
    // A failed flush may already have dropped the data (a second fsync would then report
    // success falsely), so only a failure that says "try again" is retried.
    if (flushed.error().kind() != platform::ErrorClass::transient) return flushed;
    if (!wait_before_retry(started, wait)) return flushed;
  }
}

Result<void> open_directory_write_handle(int dir) {
  // A descriptor always holds the folder it was opened on, so a flush through it needs no
  // identity check; only a reopened descriptor must be proven to be the same folder.
  auto direct = platform::sync_fd(dir);
  if (direct) return common::ok();
  // Only a descriptor that cannot flush at all (a path-only one) is reopened; any other
  // failure is reported as it came, for the reason given in flush_with_retry.
  if (direct.error().kind() != platform::ErrorClass::bad_handle) {
    return common::fail("directory_flush_failed", direct.error().text());
  }
  auto before = read_handle_file_id(dir);
  if (!before) return std::unexpected(before.error());

  RelativeOpenOptions reopen;
  reopen.access = platform::Access::read;
  reopen.backup_semantics = true;
  reopen.open_reparse_point = true;
  const auto started = platform::clock().now();
  auto wait = kFirstWait;
  auto write_handle = open_beneath_handle(dir, ".", reopen);
  while (!write_handle && wait_before_retry(started, wait)) {
    write_handle = open_beneath_handle(dir, ".", reopen);
  }
  if (!write_handle) return common::fail("directory_write_handle_open_failed", write_handle.error().text());

  if (auto plain = ensure_plain_directory_handle(write_handle->get()); !plain) {
    return std::unexpected(plain.error());
  }
  auto reopened = read_handle_file_id(write_handle->get());
  if (!reopened) return std::unexpected(reopened.error());
  if (*reopened != *before) return common::fail("directory_write_handle_identity_changed");
  if (auto flushed = flush_with_retry(write_handle->get()); !flushed) {
    return common::fail("directory_flush_failed", flushed.error().text());
  }
  return common::ok();
}

Result<void> project_rooted_sync_root(const ProjectRoot& root) {
  if (auto flushed = open_directory_write_handle(root.handle()); !flushed) {
    return std::unexpected(flushed.error().wrapped("project_rooted_sync_failed"));
  }
  return common::ok();
}

ErrorText project_rooted_parent_sync_error(ErrorText inner) {
  return inner.wrapped("project_rooted_parent_sync_failed");
}

ErrorText created_directory_sync_error(ErrorText inner) {
  return inner.wrapped("project_rooted_created_directory_sync_failed");
}

ErrorText private_directory_sync_error(ErrorText inner) {
  return inner.wrapped("project_rooted_private_directory_sync_failed");
}

}  // namespace quillory::path_policy
