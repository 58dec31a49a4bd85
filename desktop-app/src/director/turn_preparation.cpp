#include "director/turn_preparation.h"

#include "director/director_children.h"

#include <iostream>
#include <limits>
#include <map>
#include <set>

#include "common/path_text.h"
#include "common/text.h"
#include "director/turn_setup_failure.h"
#include "native/engine_choices.h"
#include "platform/clock.h"
#include "platform/path_lookup.h"
#include "platform/process.h"

namespace quillory::director {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kMinTurnTimeoutMs = 10'000;

std::uint64_t saturating_ms(std::chrono::nanoseconds span) {
  if (span.count() <= 0) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
  return static_cast<std::uint64_t>(ms);
}

std::mutex folders_mutex;
std::map<std::string, TurnProjectFolder, std::less<>> folders;
std::mutex displaced_mutex;
std::set<std::string, std::less<>> displaced;
std::mutex timings_mutex;
std::map<std::string, TurnTiming, std::less<>> timings;
std::mutex launches_mutex;
std::map<std::string, nlohmann::json, std::less<>> launches;
std::mutex hook_mutex;
std::shared_ptr<const TurnStreamHook> stream_hook;

}  // namespace

DirectorFailure director_failure_from_code(std::string_view code) { return director_failure_from_code(std::string(code)); }

DirectorFailure director_failure_from_code(std::string&& code) {
  DirectorFailure failure;
  failure.code = std::move(code);
  failure.close = false;
  failure.checkpoint = 12;
  return failure;
}

std::expected<std::filesystem::path, DirectorFailure> find_job_owner_program_beside(
    const common::Result<std::string>& executable) {
  auto missing = [] {
    DirectorFailure failure = director_failure_from_code("local_director_install_incomplete:job_owner_missing");
    failure.close = true;
    return std::unexpected(std::move(failure));
  };
  if (!executable) return missing();
  const auto owner = std::filesystem::path(*executable).parent_path() / kJobOwnerProgramName;
  auto facts = platform::read_path_facts(owner.string());
  if (!facts || facts->type != platform::FileType::regular) return missing();
  return owner;
}

std::expected<std::filesystem::path, DirectorFailure> find_job_owner_program() {
  auto executable = platform::current_executable_path();
  if (!executable) return find_job_owner_program_beside(common::fail(executable.error().text()));
  return find_job_owner_program_beside(*executable);
}

runtime::SharedEngine pin_turn_engine(const std::filesystem::path& install_root,
                                      const std::filesystem::path& project_folder,
                                      const std::filesystem::path& db_path) {
  const auto choice = native::project_engine_choice(project_folder);
  auto engine = choice ? runtime::lease_engine_executable(*choice) : runtime::pin_engine_executable(install_root);
  if (engine) return std::move(*engine);
  report_turn_setup_failure(db_path, "godot_editor", engine.error().text());
  return nullptr;
}

std::uint64_t turn_timeout_ms(Clock::time_point deadline) {
  const std::uint64_t left = saturating_ms(deadline - platform::clock().now());
  return std::max(left, kMinTurnTimeoutMs);
}

std::uint64_t unix_time_ms() {
  return saturating_ms(platform::clock().wall_now().time_since_epoch());
}

void request_operation_stop(OperationControl& control) {
  std::lock_guard lock(control.chat_write);
  control.stop.store(true);
}

std::optional<DirectorFailure> check_turn_stopped(const SharedOperationControl& control) {
  if (!control || !control->stop.load()) return std::nullopt;
  return director_failure_from_code(kDirectorCancelled);
}

bool turn_stop_requested(const std::optional<SharedOperationControl>& holder) {
  return holder && *holder && (*holder)->stop.load();
}

void register_turn_project_folder(std::string_view turn_key, const std::filesystem::path& folder, bool exclusive) {
  std::string text = common::lossy_utf8_text(folder.native());
  std::lock_guard guard(folders_mutex);
  if (exclusive) {
    std::lock_guard displaced_guard(displaced_mutex);
    for (const auto& [key, entry] : folders) {
      if (entry.exclusive && entry.folder == text) displaced.insert(key);
    }
  }
  folders.insert_or_assign(std::string(turn_key), TurnProjectFolder{std::move(text), exclusive});
}

std::optional<TurnProjectFolder> turn_project_folder(std::string_view turn_key) {
  std::lock_guard guard(folders_mutex);
  const auto found = folders.find(turn_key);
  if (found == folders.end()) return std::nullopt;
  return found->second;
}

void remove_turn_project_folder(std::string_view turn_key) {
  std::lock_guard guard(folders_mutex);
  if (const auto found = folders.find(turn_key); found != folders.end()) folders.erase(found);
}

bool take_displaced_turn(std::string_view turn_key) {
  std::lock_guard guard(displaced_mutex);
  const auto found = displaced.find(turn_key);
  if (found == displaced.end()) return false;
  displaced.erase(found);
  return true;
}

void register_turn_timing(std::string_view turn_key) { start_turn_clock(turn_key, platform::clock().now()); }

void start_turn_clock(std::string_view turn_key, Clock::time_point started) {
  std::lock_guard guard(timings_mutex);
  timings.insert_or_assign(std::string(turn_key), TurnTiming{started, std::nullopt, std::nullopt, {}});
}

std::optional<TurnTiming> take_turn_timing_record(std::string_view turn_key) {
  std::lock_guard guard(timings_mutex);
  const auto found = timings.find(turn_key);
  if (found == timings.end()) return std::nullopt;
  TurnTiming timing = std::move(found->second);
  timings.erase(found);
  return timing;
}

void remove_turn_timing(std::string_view turn_key) {
  std::lock_guard guard(timings_mutex);
  if (const auto found = timings.find(turn_key); found != timings.end()) timings.erase(found);
}

void mark_turn_milestone(std::string_view turn_key, std::string_view name) {
  const auto now = platform::clock().now();
  std::lock_guard guard(timings_mutex);
  const auto found = timings.find(turn_key);
  if (found == timings.end()) return;
  auto& milestones = found->second.milestones;
  for (const auto& milestone : milestones) {
    if (milestone.name == name) return;
  }
  milestones.push_back({std::string(name), now});
}

void stamp_turn_first_action(std::string_view turn_key) {
  const auto now = platform::clock().now();
  std::lock_guard guard(timings_mutex);
  const auto found = timings.find(turn_key);
  if (found != timings.end() && !found->second.first_action) found->second.first_action = now;
}

void stamp_turn_first_text(std::string_view turn_key) {
  const auto now = platform::clock().now();
  std::lock_guard guard(timings_mutex);
  const auto found = timings.find(turn_key);
  if (found != timings.end() && !found->second.first_text) found->second.first_text = now;
}

std::optional<TurnTiming> turn_timing(std::string_view turn_key) {
  std::lock_guard guard(timings_mutex);
  const auto found = timings.find(turn_key);
  if (found == timings.end()) return std::nullopt;
  return found->second;
}

void stash_operation_launch(std::string_view operation_id, nlohmann::json launch) {
  std::lock_guard guard(launches_mutex);
  launches.insert_or_assign(std::string(operation_id), std::move(launch));
}

std::optional<nlohmann::json> take_operation_launch(std::string_view operation_id) {
  std::lock_guard guard(launches_mutex);
  const auto found = launches.find(operation_id);
  if (found == launches.end()) return std::nullopt;
  nlohmann::json launch = std::move(found->second);
  launches.erase(found);
  return launch;
}

std::vector<const local_state::MessageRow*> select_conversation_messages(
    const std::vector<local_state::MessageRow>& messages) {
  std::vector<const local_state::MessageRow*> conversation;
  for (const auto& message : messages) {
    if ((message.role == "user" || message.role == "assistant") &&
        !common::trim_unicode_white_space(message.content).empty()) {
      conversation.push_back(&message);
    }
  }
  return conversation;
}

std::vector<std::string> file_names_of_entries(const std::vector<nlohmann::json>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) {
    if (!entry.is_object()) continue;
    const auto file = entry.find("file");
    if (file != entry.end() && file->is_string()) names.push_back(file->get<std::string>());
  }
  return names;
}

std::optional<nlohmann::json> read_operation_launch(std::string_view operation_id) {
  std::lock_guard guard(launches_mutex);
  const auto found = launches.find(operation_id);
  if (found == launches.end()) return std::nullopt;
  return found->second;
}

void install_turn_stream_hook(TurnStreamHook hook) {
  std::lock_guard guard(hook_mutex);
  if (!stream_hook) stream_hook = std::make_shared<const TurnStreamHook>(std::move(hook));
}

void emit_turn_stream(std::string_view text) {
  std::shared_ptr<const TurnStreamHook> hook;
  {
    std::lock_guard guard(hook_mutex);
    hook = stream_hook;
  }
  if (hook && *hook) (*hook)(text);
}

common::Result<std::optional<int>> try_wait_coordinator(CoordinatorChild& child) {
  std::lock_guard guard(child.mutex);
  if (child.exit_code) return static_cast<int>(*child.exit_code);
  if (!child.process) return common::fail("local_director_wait_failed", "no child");
  auto end = child.process->try_reap();
  if (!end) return common::fail("local_director_wait_failed", end.error().text());
  if (!*end) return std::optional<int>();
  child.exit_code = static_cast<std::uint32_t>((*end)->exit_code);
  return (*end)->exit_code;
}

std::expected<std::optional<nlohmann::json>, DirectorFailure> settle_asset_publication_step(
    common::Result<nlohmann::json> outcome) {
  if (outcome) return std::optional<nlohmann::json>(std::move(*outcome));
  if (outcome.error().text() == kDirectorCancelled) {
    return std::unexpected(director_failure_from_code(outcome.error().text()));
  }
  std::cerr << ("director_asset_publication_refused:" + outcome.error().text() + "\n");
  return std::optional<nlohmann::json>();
}

void reset_turn_registries_for_tests() {
  {
    std::lock_guard guard(folders_mutex);
    std::lock_guard displaced_guard(displaced_mutex);
    folders.clear();
    displaced.clear();
  }
  {
    std::lock_guard guard(timings_mutex);
    timings.clear();
  }
  {
    std::lock_guard guard(launches_mutex);
    launches.clear();
  }
  std::lock_guard guard(hook_mutex);
  stream_hook.reset();
}

}  // namespace quillory::director
