#pragma once
// After a turn, the private files that the outside coding agent's home accumulated (its
// configuration, its prompt history, the program's configuration scratch files) are scrubbed
// from the turn's agent root; the session rollouts stay. Roots whose times are not believable
// are left alone, the home must be in the expected shape, and every way the scrub can fail has
// its own code so that the caller can record why a history stays unscrubbed.

#include <cstdint>
#include <vector>

#include "common/result.h"
#include "path_policy/project_root.h"
#include "path_policy/tree_walk.h"

namespace quillory::director {

enum class HistoryScrubOutcome {
  done,     // scrubbed, or nothing to scrub
  expired,  // the root's times are over 30 days old or over 5 minutes ahead: not scrubbed
};

// Scrubs beneath the held agent root (every access stays beneath it) as of `now_seconds` (Unix
// time). Errors: "scan:" + the bounded scan's text; "scrub:" + one of
// "local_director_history_transient_root_missing", "local_director_history_transient_root_invalid",
// "local_director_history_rollout_root_missing", "local_director_history_rollout_root_invalid",
// "local_director_history_rollout_scan_failed", "local_director_history_rollout_missing",
// "local_director_history_transient_scrub_failed:" + the app-private scrub's text. Nothing is
// removed unless every check passed.
[[nodiscard]] common::Result<HistoryScrubOutcome> scrub_outside_agent_history(const path_policy::ProjectRoot& root,
                                                                              std::int64_t now_seconds);

// True when one listed entry of `sessions` is a file whose extension is exactly "jsonl" and
// whose length is above zero (an entry whose length cannot be read does not count).
[[nodiscard]] bool rollout_has_content(const std::vector<path_policy::ListedEntry>& entries,
                                       const path_policy::ProjectRoot& sessions);

}  // namespace quillory::director
