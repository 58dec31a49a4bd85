#pragma once
// The session of the external stage: what one game's outside coding agents share across their
// calls. Only what the request handler keeps about outside agents is here so far; the agents
// map and the bursts join it with the external stage itself.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "stage_host/game_run_host.h"

namespace quillory::stage_host {

struct ExternalStageSession {
  std::string session_id;            // names the session in telemetry ("mcpSession")
  std::filesystem::path game_folder;  // the game the session was opened for
  // The run host its creator supplied for the play tools; may be none.
  std::shared_ptr<GameRunHost> game_run_host;
  // Set by the session's first call; exactly one call sees it change.
  std::atomic<bool> connected{false};
  // "<tool>\n<reason>" of each failure already reported; at most 32.
  std::mutex reported_failures_mutex;
  std::set<std::string> reported_failures;
};

}  // namespace quillory::stage_host
