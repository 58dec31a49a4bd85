#include "stage_host/stage_capability_authority.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "common/json.h"
#include "common/uuid.h"
#include "path_policy/create_directory.h"
#include "path_policy/directory_flush.h"
#include "path_policy/remove.h"
#include "path_policy/rooted_open.h"
#include "path_policy/tree_cleanup.h"
#include "path_policy/tree_walk.h"
#include "path_policy/write_new.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/random.h"
#include "project_stage/project_world_kind.h"
#include "stage_host/project_path_locks.h"
#include "stage_host/turn_pipe_connection.h"

namespace quillory::stage_host {
namespace {

constexpr std::string_view kCreateFailed = "local_stage_capability_authority_create_failed";
constexpr std::string_view kInvalid = "local_stage_capability_authority_invalid";
constexpr std::string_view kWriteFailed = "local_stage_capability_authority_write_failed";
constexpr std::string_view kCleanupFailed = "local_stage_capability_authority_cleanup_failed";
constexpr std::string_view kKeyFile = "authority.key";
constexpr std::string_view kDescriptorFile = "authority.json";
constexpr std::uint64_t kJsonExactLimit = std::uint64_t{1} << 53;

common::ErrorText code(std::string_view text) { return common::ErrorText(std::string(text)); }

// Whole milliseconds of a non-negative duration, below 2^53 so a reader with doubles reads it exactly.
std::optional<std::uint64_t> whole_millis(std::chrono::nanoseconds span) {
  if (span.count() < 0) return std::nullopt;
  const auto seconds = static_cast<std::uint64_t>(std::chrono::floor<std::chrono::seconds>(span).count());
  const auto nanos = static_cast<std::uint64_t>((span - std::chrono::seconds(seconds)).count());
  if (seconds > (std::numeric_limits<std::uint64_t>::max() - 999) / 1000) return std::nullopt;
  const std::uint64_t millis = seconds * 1000 + nanos / 1'000'000;
  if (millis >= kJsonExactLimit) return std::nullopt;
  return millis;
}

path_policy::ScanLimits authority_scan_limits() {
  path_policy::ScanLimits limits;
  limits.max_entries = 16;
  limits.max_total_bytes = 262'144;
  limits.max_depth = 4;
  return limits;
}

// Empties the authority folder and removes it while it is still the folder made.
bool remove_authority_folder(const path_policy::ProjectRoot& turns, const path_policy::ProjectRoot& folder,
                             std::string_view name) {
  const bool emptied = path_policy::project_rooted_cleanup_tree(folder, authority_scan_limits()).has_value();
  const bool removed =
      path_policy::project_rooted_remove_dir_expecting_identity(turns, name, folder.identity()).has_value();
  return emptied && removed;
}

}  // namespace

struct StageCapabilityAuthority::State {
  path_policy::ProjectRoot turns_root;
  path_policy::ProjectRoot folder_root;
  std::string descriptor_path;
  std::string folder_path;
  std::string socket_path;
  runtime::SecretBytes key;
  path_policy::FilesystemIdentity key_identity;
  std::string folder_name;
  std::optional<std::string> claim_holder;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<TurnResultSlot> result_slot;
  std::unique_ptr<TurnPipeServer> server;
  bool closed = false;
};

StageCapabilityAuthority::StageCapabilityAuthority(std::unique_ptr<State> state) : state_(std::move(state)) {}
StageCapabilityAuthority::StageCapabilityAuthority(StageCapabilityAuthority&&) noexcept = default;
StageCapabilityAuthority& StageCapabilityAuthority::operator=(StageCapabilityAuthority&& other) noexcept {
  if (this != &other) {
    if (state_) (void)cleanup_stage_capability_authority(*this);
    state_ = std::move(other.state_);
  }
  return *this;
}
StageCapabilityAuthority::~StageCapabilityAuthority() {
  if (state_) (void)cleanup_stage_capability_authority(*this);
}

const std::string& StageCapabilityAuthority::descriptor_path() const { return state_->descriptor_path; }
const std::string& StageCapabilityAuthority::folder_path() const { return state_->folder_path; }
const std::string& StageCapabilityAuthority::socket_path() const { return state_->socket_path; }
const std::optional<std::string>& StageCapabilityAuthority::claim_holder() const { return state_->claim_holder; }
const runtime::SecretBytes& StageCapabilityAuthority::key() const { return state_->key; }
std::optional<nlohmann::json> StageCapabilityAuthority::last_result() const {
  std::lock_guard lock(state_->result_slot->mutex);
  return state_->result_slot->value;
}

common::Result<StageCapabilityAuthority> create_stage_capability_authority(StageCapabilityAuthorityInputs inputs) {
  const auto world = project_stage::detect_project_world_kind(inputs.game_root);
  const std::string world_kind = world ? *world : std::string("unknown");

  auto support = path_policy::open_project_root(inputs.app_support_folder);
  if (!support) return std::unexpected(code(kCreateFailed));
  if (!path_policy::project_rooted_create_dir_all(*support, kStageAuthorityTurnsFolder)) {
    return std::unexpected(code(kCreateFailed));
  }
  auto turns = path_policy::project_rooted_open_child(*support, kStageAuthorityTurnsFolder, std::nullopt);
  if (!turns) return std::unexpected(code(kCreateFailed));

  std::string name = "stagecall_";
  for (char c : common::new_uuid_v4()) {
    if (c != '-') name.push_back(c);
  }
  auto made = path_policy::project_rooted_mkdir_exclusive(*turns, name);
  if (!made) return std::unexpected(code(kCreateFailed));
  auto folder_path = path_policy::read_handle_final_path(made->handle.get());
  path_policy::ProjectRoot folder(std::move(made->handle), made->identity,
                                  folder_path ? *folder_path : std::move(made->path));

  // From here every failure takes the folder away again; the listener and the key clean up
  // themselves when dropped (socket file removed, bytes zeroed).
  std::optional<TurnPipeListener> listener;
  const auto fail = [&](common::ErrorText error) -> common::Result<StageCapabilityAuthority> {
    if (listener) remove_turn_pipe_file(*listener);
    (void)remove_authority_folder(*turns, folder, name);
    return std::unexpected(std::move(error));
  };

  if (auto home = path_policy::project_rooted_mkdir_exclusive_private(folder, "home"); !home) {
    return fail(code(kCreateFailed));
  }
  auto pipe = create_turn_pipe(inputs.runtime_folder);
  if (!pipe) return fail(pipe.error());
  listener = std::move(*pipe);
  std::string socket_path = listener->socket_path;

  runtime::SecretBytes key;
  {
    std::array<std::byte, kStageAuthorityKeyBytes> drawn{};
    const bool filled = platform::fill_random(drawn).has_value();
    key.append(std::string_view(reinterpret_cast<const char*>(drawn.data()), drawn.size()));
    runtime::wipe_bytes(std::span(reinterpret_cast<char*>(drawn.data()), drawn.size()));
    if (!filled) return fail(code(kWriteFailed));
  }
  if (!path_policy::project_rooted_write_new(folder, kKeyFile, key.view())) return fail(code(kWriteFailed));
  path_policy::FilesystemIdentity key_identity;
  {
    auto opened = path_policy::open_beneath_handle(folder.handle(), kKeyFile, path_policy::file_read_open_options());
    if (!opened) return fail(code(kWriteFailed));
    auto identity = path_policy::read_handle_file_id(opened->get());
    if (!identity) return fail(code(kWriteFailed));
    key_identity = *identity;
  }

  platform::Clock& clock = platform::clock();
  const auto since_epoch = clock.wall_now().time_since_epoch();
  const auto issued = whole_millis(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch));
  if (!issued) return fail(code(kInvalid));
  const auto now = clock.now();
  const auto remaining = inputs.deadline > now ? whole_millis(inputs.deadline - now) : std::optional<std::uint64_t>(0);
  if (!remaining) return fail(code(kInvalid));

  nlohmann::ordered_json descriptor = nlohmann::ordered_json::object();
  descriptor["schemaVersion"] = kStageAuthoritySchema;
  descriptor["socketPath"] = socket_path;
  descriptor["expiresAt"] = inputs.expires_at;
  descriptor["deadlineIssuedAtUnixMs"] = *issued;
  descriptor["deadlineRemainingMs"] = *remaining;
  descriptor["worldKind"] = world_kind;
  auto descriptor_text = common::try_write_json_compact(descriptor);
  if (!descriptor_text) return fail(code(kInvalid));
  if (!path_policy::project_rooted_write_new(folder, kDescriptorFile, *descriptor_text)) {
    return fail(code(kWriteFailed));
  }
  if (!path_policy::project_rooted_sync_root(folder)) return fail(code(kWriteFailed));

  std::shared_ptr<TurnPipeContext> context(new TurnPipeContext{
      .game_root = std::move(inputs.game_root),
      .game_root_path = {},
      .key = runtime::SecretBytes(key.view()),
      .engine_executable = std::move(inputs.engine_executable),
      .app_support_folder = std::move(inputs.app_support_folder),
      .state_database = std::move(inputs.state_database),
      .chat_id = std::move(inputs.chat_id),
      .project_identity = std::move(inputs.project_identity),
      .turn = std::move(inputs.turn),
      .registry = std::move(inputs.registry),
      .session = std::move(inputs.session),
      .external = inputs.external,
      .services = std::move(inputs.services),
  });
  context->game_root_path = context->game_root.path();
  std::optional<std::string> claim_holder;
  if (context->turn) claim_holder = "turn-" + context->turn->agent_registry_key;

  auto server = TurnPipeServer::start(
      std::move(*listener), [context](const TurnPipeCall& call) { return serve_turn_pipe_connection(call, *context); },
      inputs.timings);
  listener.reset();  // handed over: the server removes the socket file from now on
  if (!server) return fail(code(kCreateFailed));

  auto state = std::make_unique<StageCapabilityAuthority::State>(StageCapabilityAuthority::State{
      .turns_root = std::move(*turns),
      .folder_root = std::move(folder),
      .descriptor_path = {},
      .folder_path = {},
      .socket_path = std::move(socket_path),
      .key = std::move(key),
      .key_identity = key_identity,
      .folder_name = std::move(name),
      .claim_holder = std::move(claim_holder),
      .stop = context->stop,
      .result_slot = context->result_slot,
      .server = std::move(*server),
      .closed = false,
  });
  state->folder_path = state->folder_root.path();
  state->descriptor_path = state->folder_path + "/" + std::string(kDescriptorFile);
  return StageCapabilityAuthority(std::move(state));
}

common::Result<void> cleanup_stage_capability_authority(StageCapabilityAuthority& authority) {
  if (!authority.state_) return {};  // moved from: the authority lives on elsewhere
  auto& state = *authority.state_;
  bool ok = true;
  if (!state.closed) {
    state.closed = true;
    state.stop->store(true);
    if (state.server) {
      state.server->stop();
      state.server.reset();  // drops the connection service's context and its copy of the key
    }
    state.key.wipe();

    // A replace-write would leave the old blocks holding the key: overwrite the file itself.
    bool key_zeroed = false;
    platform::OpenOptions options;
    options.access = platform::Access::write;
    options.kind = platform::EntryKind::plain_file;
    if (auto file = platform::open_beneath(state.folder_root.handle(), kKeyFile, options)) {
      auto identity = path_policy::read_handle_file_id(file->get());
      if (identity && *identity == state.key_identity) {
        const std::array<std::byte, kStageAuthorityKeyBytes> zeros{};
        key_zeroed = platform::write_all_at(file->get(), zeros, 0).has_value() &&
                     platform::sync_data_fd(file->get()).has_value();
      }
    }
    bool removed = remove_authority_folder(state.turns_root, state.folder_root, state.folder_name);
    if (!removed) removed = remove_authority_folder(state.turns_root, state.folder_root, state.folder_name);
    ok = key_zeroed && removed;
  }
  if (state.claim_holder) {
    const std::string holder = std::move(*state.claim_holder);
    state.claim_holder.reset();
    release_global_claim(holder, std::nullopt);
  }
  if (!ok) return std::unexpected(code(kCleanupFailed));
  return {};
}

}  // namespace quillory::stage_host
