#include "director/history_scrub.h"

#include <array>
#include <limits>
#include <string>
#include <string_view>

#include "asset_transactions/app_private_scrub.h"
#include "director/history_reconcile.h"
#include "director/private_folders.h"
#include "path_policy/file_facts.h"
#include "path_policy/rooted_open.h"
#include "path_policy/scan.h"

namespace quillory::director {

namespace {

constexpr std::uint64_t kScanBytes = 256ULL * 1024 * 1024;
constexpr path_policy::ScanLimits kRootScanLimits{8192, kScanBytes, 32};
constexpr path_policy::ScanLimits kSessionsScanLimits{8192, kScanBytes, 30};
constexpr std::int64_t kOldestAllowedSeconds = 2592000;  // 30 days
constexpr std::int64_t kFutureAllowedSeconds = 300;

constexpr std::array<std::string_view, 3> kPrivateNames{"config.toml", "history.jsonl", ".quillory-config.tmp"};
constexpr std::string_view kPrivatePrefix = ".quillory-config-";

std::int64_t saturating_difference(std::int64_t left, std::int64_t right) {
  std::int64_t difference = 0;
  if (!__builtin_sub_overflow(left, right, &difference)) return difference;
  return right < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::unexpected<common::ErrorText> scrub_failure(std::string_view code) {
  return common::fail("scrub:" + std::string(code));
}

// The text after the last '.' of the name; a name whose only '.' leads it has none.
std::string_view extension_of(std::string_view relative_path) {
  const std::size_t slash = relative_path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

bool rollout_has_content(const std::vector<path_policy::ListedEntry>& entries, const path_policy::ProjectRoot& sessions) {
  for (const auto& entry : entries) {
    if (entry.is_directory || extension_of(entry.relative_path) != "jsonl") continue;
    auto length = path_policy::project_rooted_length(sessions, entry.relative_path);
    if (length && *length > 0) return true;
  }
  return false;
}

common::Result<HistoryScrubOutcome> scrub_outside_agent_history(const path_policy::ProjectRoot& root,
                                                                std::int64_t now_seconds) {
  auto summary = path_policy::project_rooted_scan_summary(root, kRootScanLimits);
  if (!summary) return common::fail("scan", summary.error().text());
  if (summary->oldest_modified <= 0 ||
      saturating_difference(now_seconds, summary->oldest_modified) > kOldestAllowedSeconds ||
      saturating_difference(summary->newest_modified, now_seconds) > kFutureAllowedSeconds) {
    return HistoryScrubOutcome::expired;
  }

  const bool claude_code_bound = has_claude_code_binding(root);
  auto codex_home = path_policy::project_rooted_open_child(root, "codex-home");
  if (!codex_home) return scrub_failure("local_director_history_transient_root_invalid");
  if (!*codex_home) {
    if (claude_code_bound) return HistoryScrubOutcome::done;
    return scrub_failure("local_director_history_transient_root_missing");
  }
  {
    auto sessions = path_policy::project_rooted_open_child(**codex_home, "sessions");
    if (!sessions) return scrub_failure("local_director_history_rollout_root_invalid");
    if (!*sessions) {
      if (claude_code_bound) return HistoryScrubOutcome::done;
      return scrub_failure("local_director_history_rollout_root_missing");
    }
    auto entries = path_policy::project_rooted_list_entries(**sessions, kSessionsScanLimits);
    if (!entries) return scrub_failure("local_director_history_rollout_scan_failed");
    if (!rollout_has_content(*entries, **sessions) && !claude_code_bound) {
      return scrub_failure("local_director_history_rollout_missing");
    }
  }
  if (auto scrubbed = asset_transactions::scrub_app_private_files(**codex_home, kPrivateNames, kPrivatePrefix);
      !scrubbed) {
    return scrub_failure(transient_scrub_failure_text(scrubbed.error().text()));
  }
  return HistoryScrubOutcome::done;
}

}  // namespace quillory::director
