#pragma once
// A turn's private door to the app's tools: an owner-only folder holding the turn's random key
// and a descriptor telling the coordinator's agents where the turn pipe is and until when it
// may be used, and the pipe's server. Clean-up stops the server, wipes the key in memory and on
// disk, removes the folder and releases the turn's path holds.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "path_policy/project_root.h"
#include "runtime/secret_bytes.h"
#include "stage_host/turn_pipe.h"
#include "stage_host/turn_pipe_context.h"

namespace quillory::stage_host {

inline constexpr std::string_view kStageAuthoritySchema = "quillory.localStageCapabilityHostAuthority.v3";
inline constexpr std::string_view kStageAuthorityTurnsFolder = "stage-capability-turns-v1";
inline constexpr std::size_t kStageAuthorityKeyBytes = 32;

struct StageCapabilityAuthorityInputs {
  std::string engine_executable;
  std::string app_support_folder;
  std::string state_database;
  std::string chat_id;
  path_policy::ProjectRoot game_root;
  std::optional<std::string> project_identity;
  std::optional<StageHostTurn> turn;
  std::shared_ptr<TurnAgentRegistry> registry = turn_agent_registry();
  std::shared_ptr<ExternalStageSession> session;
  std::string expires_at;  // written into the descriptor unchanged
  std::chrono::steady_clock::time_point deadline;
  bool external = false;
  TurnPipeServices services;
  // Owner-only folder of the pipe's socket; kept apart from the authority folder, whose
  // clean-up refuses anything but plain files and folders.
  std::string runtime_folder;
  TurnPipeTimings timings;
};

class StageCapabilityAuthority {
 public:
  struct State;
  explicit StageCapabilityAuthority(std::unique_ptr<State> state);
  StageCapabilityAuthority(StageCapabilityAuthority&&) noexcept;
  StageCapabilityAuthority& operator=(StageCapabilityAuthority&&) noexcept;
  // Runs the clean-up when it has not run yet; its outcome is dropped.
  ~StageCapabilityAuthority();

  // Full path of "authority.json", what clients are handed.
  [[nodiscard]] const std::string& descriptor_path() const;
  [[nodiscard]] const std::string& folder_path() const;
  [[nodiscard]] const std::string& socket_path() const;
  // "turn-" + the turn's registry key, until clean-up releases it.
  [[nodiscard]] const std::optional<std::string>& claim_holder() const;
  // The key in memory (all zeros, length 0, after clean-up).
  [[nodiscard]] const runtime::SecretBytes& key() const;
  // A copy of the result of the last call answered.
  [[nodiscard]] std::optional<nlohmann::json> last_result() const;

  friend common::Result<void> cleanup_stage_capability_authority(StageCapabilityAuthority& authority);

 private:
  std::unique_ptr<State> state_;
};

// Makes the folder, key, descriptor and pipe and starts serving. All or nothing: a failure
// leaves no folder, socket or thread behind.
[[nodiscard]] common::Result<StageCapabilityAuthority> create_stage_capability_authority(
    StageCapabilityAuthorityInputs inputs);

// Safe to call again: later calls do nothing and succeed.
[[nodiscard]] common::Result<void> cleanup_stage_capability_authority(StageCapabilityAuthority& authority);

}  // namespace quillory::stage_host
