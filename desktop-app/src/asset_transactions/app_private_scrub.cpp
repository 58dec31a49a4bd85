#include "asset_transactions/app_private_scrub.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "path_policy/directory_flush.h"
#include "path_policy/file_facts.h"
#include "path_policy/remove.h"
#include "path_policy/root_enumeration.h"
#include "path_policy/rooted_open.h"
#include "path_policy/tree_cleanup.h"
#include "platform/clock.h"

namespace quillory::asset_transactions {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kNameMaxBytes = 160;
constexpr std::size_t kPrefixMaxBytes = 80;
constexpr std::size_t kRemovalsPerCall = 4096;
constexpr std::size_t kCleanupBatch = 256;
constexpr std::uint64_t kListingLimit = 65536;
constexpr std::chrono::seconds kTimeLimit = 5s;
// What one scrubbed folder may hold: the units, bytes and depth one clean-up may spend.
constexpr path_policy::ScanLimits kTreeLimits{65536, 1ULL << 30, 128};

bool is_accepted_name(std::string_view name, std::size_t max_bytes) {
  if (name.empty() || name.size() > max_bytes) return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

bool matches(std::string_view name, std::span<const std::string_view> names, std::string_view prefix) {
  return name.starts_with(prefix) || std::ranges::find(names, name) != names.end();
}

// True when the entry is gone (removed now, or not there at all).
bool remove_entry(const path_policy::ProjectRoot& folder, const std::string& name, const path_policy::StopCheck& stop) {
  if (!stop()) return false;
  auto length = path_policy::project_rooted_optional_length(folder, name);
  if (length && !*length) return true;
  if (length) return static_cast<bool>(path_policy::project_rooted_remove(folder, name));
  // Not a plain file with one name: a folder is emptied and removed while it is still the one
  // that was opened; anything else stays.
  std::optional<path_policy::FilesystemIdentity> identity;
  {
    auto child = path_policy::project_rooted_open_child(folder, name);
    if (!child) return false;
    if (!*child) return true;
    if (!path_policy::project_rooted_cleanup_tree_stoppable(**child, kTreeLimits, stop)) return false;
    identity = (*child)->identity();
  }
  return static_cast<bool>(path_policy::project_rooted_remove_dir_expecting_identity(folder, name, *identity));
}

}  // namespace

common::Result<void> scrub_app_private_files(const path_policy::ProjectRoot& folder,
                                             std::span<const std::string_view> names, std::string_view prefix) {
  if (names.empty() || !is_accepted_name(prefix, kPrefixMaxBytes) ||
      !std::ranges::all_of(names, [](std::string_view name) { return is_accepted_name(name, kNameMaxBytes); })) {
    return common::fail("app_private_scrub_contract_invalid");
  }
  auto& clock = platform::clock();
  const auto deadline = clock.now() + kTimeLimit;
  const path_policy::StopCheck stop = [&]() -> common::Result<void> {
    if (clock.now() >= deadline) return common::fail("app_private_scrub_time_limit");
    return common::ok();
  };

  auto listed = path_policy::enumerate_bound_root(folder, kListingLimit);
  if (!listed) return common::fail("app_private_scrub_scan_failed");
  std::vector<std::string> selected;
  for (auto& name : *listed) {
    if (matches(name, names, prefix)) selected.push_back(std::move(name));
  }
  const bool batch_incomplete = selected.size() > kRemovalsPerCall;
  if (batch_incomplete) selected.resize(kRemovalsPerCall);
  for (const auto& name : selected) {
    if (!remove_entry(folder, name, stop)) return common::fail("app_private_scrub_incomplete");
  }

  bool retry = batch_incomplete || !path_policy::project_rooted_sync_root(folder);
  auto again = path_policy::enumerate_bound_root(folder, kListingLimit);
  if (!again || std::ranges::any_of(*again, [&](const std::string& name) { return matches(name, names, prefix); })) {
    retry = true;
  }
  if (clock.now() >= deadline) retry = true;
  if (retry) return common::fail("app_private_scrub_retry_required");
  return common::ok();
}

common::Result<void> remove_app_private_entries(const path_policy::ProjectRoot& folder, std::string_view prefix,
                                                std::chrono::nanoseconds budget) {
  if (!is_accepted_name(prefix, kPrefixMaxBytes)) return common::fail("app_private_cleanup_prefix_invalid");
  auto& clock = platform::clock();
  const auto start = clock.now();
  const auto deadline =
      budget >= std::chrono::steady_clock::time_point::max() - start ? std::chrono::steady_clock::time_point::max()
                                                                     : start + budget;
  bool out_of_budget = false;
  const path_policy::StopCheck stop = [&]() -> common::Result<void> {
    if (clock.now() >= deadline) {
      out_of_budget = true;
      return common::fail("app_private_cleanup_work_limit");
    }
    return common::ok();
  };

  auto listed = path_policy::enumerate_bound_root(folder, kListingLimit);
  if (!listed) return common::fail("app_private_cleanup_scan_failed");
  std::vector<std::string> selected;
  for (auto& name : *listed) {
    if (name.starts_with(prefix)) selected.push_back(std::move(name));
  }
  std::ranges::sort(selected);
  if (selected.size() > kCleanupBatch) selected.resize(kCleanupBatch);
  for (const auto& name : selected) {
    if (!remove_entry(folder, name, stop)) {
      return common::fail(out_of_budget ? "app_private_cleanup_retry_required.work_limit"
                                        : "app_private_cleanup_retry_required.batch_incomplete");
    }
  }
  auto again = path_policy::enumerate_bound_root(folder, kListingLimit);
  if (!again) return common::fail("app_private_cleanup_scan_failed");
  if (std::ranges::any_of(*again, [&](const std::string& name) { return name.starts_with(prefix); }) ||
      !path_policy::project_rooted_sync_root(folder)) {
    return common::fail("app_private_cleanup_retry_required.entries_remain");
  }
  return common::ok();
}

}  // namespace quillory::asset_transactions
