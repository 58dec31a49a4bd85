#pragma once
// What every connection of one turn pipe shares: the game, the authority's key, the turn, the
// replay guard, the tool-call mutex and the slot that receives each answered call's result.
// The authority builds it once; connection threads read it and take its locks.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "path_policy/project_root.h"
#include "runtime/secret_bytes.h"
#include "stage_host/external_stage_session.h"
#include "stage_host/request_acceptance.h"
#include "stage_host/tool_call_context.h"
#include "stage_host/turn_admission.h"
#include "stage_host/turn_agent_registry.h"
#include "turn_records/stage_host_request.h"

namespace quillory::stage_host {

// The result object of the last call the authority answered; the turn reads it at its end.
struct TurnResultSlot {
  std::mutex mutex;
  std::optional<nlohmann::json> value;
};

// Which requests the authority has accepted. A director turn's agents never repeat a request
// id; outside agents number their requests per client nonce.
struct ReplayGuard {
  std::set<std::string, std::less<>> request_ids;  // director turn
  StageHostReplayWindow windows;                   // external stage
};

// The parts of the app a pipe request reaches that live above this module; the app fills
// them in when it starts. An empty one answers as "not available".
struct TurnPipeServices {
  // The game run status of the chat (an object with "phase"); none when there is no run host
  // or it answered an error.
  std::function<std::optional<nlohmann::json>(std::string_view chat_id)> game_run_status;
};

struct TurnPipeContext {
  path_policy::ProjectRoot game_root;
  std::string game_root_path;
  runtime::SecretBytes key;
  std::string engine_executable;
  std::string app_support_folder;
  std::string state_database;
  std::string chat_id;
  std::optional<std::string> project_identity;
  std::optional<StageHostTurn> turn;  // present for director turns
  // Where the turn's agents are registered (the process's registry outside tests).
  std::shared_ptr<TurnAgentRegistry> registry = turn_agent_registry();
  std::shared_ptr<ExternalStageSession> session;  // present for the outside agents' stage
  bool external = false;                          // requests numbered per client: replay windows
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<TurnResultSlot> result_slot = std::make_shared<TurnResultSlot>();
  TurnPipeServices services;

  mutable std::mutex request_mutex;  // guards `replay`
  mutable ReplayGuard replay;
  mutable std::mutex tool_call_mutex;
};

}  // namespace quillory::stage_host
