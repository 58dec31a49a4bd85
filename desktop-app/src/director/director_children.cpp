#include "director/director_children.h"

#include <chrono>
#include <functional>
#include <iostream>
#include <utility>

#include "director/director_lifecycle.h"
#include "director/turn_preparation.h"
#include "platform/clock.h"

namespace quillory::director {

namespace {

constexpr auto kChildEndWait = std::chrono::seconds(5);
constexpr auto kHelperEndWait = std::chrono::seconds(1);
constexpr auto kEndPoll = std::chrono::milliseconds(10);
constexpr auto kDrainWait = std::chrono::seconds(30);
constexpr const char* kDrainTimedOut = "local_director_lifecycle_drain_timed_out";

std::string join_errors(const std::vector<std::string>& errors) {
  std::string joined;
  for (const auto& error : errors) {
    if (!joined.empty()) joined += ';';
    joined += error;
  }
  return joined;
}

// Asks a helper to end and polls for its end for up to a second; true once it has ended and
// was reaped (its descriptors are closed when the record is dropped).
bool end_query_helper(QueryHelper& helper) {
  (void)helper.process.signal_group(platform::ChildSignal::kill);
  (void)helper.process.signal(platform::ChildSignal::kill);
  const auto deadline = platform::clock().now() + kHelperEndWait;
  for (;;) {
    auto reaped = helper.process.try_reap();
    if (!reaped) return false;
    if (reaped->has_value()) return true;
    if (platform::clock().now() >= deadline) return false;
    platform::clock().sleep_for(kEndPoll);
  }
}

// Removes the entry of `pid` when it is still `child` (a number reused by a later child
// after this one was reaped elsewhere names another record).
void forget_if_same(DirectorLifecycle& lifecycle, std::uint32_t pid, const SharedDirectorChild& child) {
  std::lock_guard guard(lifecycle.mutex);
  auto found = lifecycle.state.children.find(pid);
  if (found == lifecycle.state.children.end() || found->second != child) return;
  lifecycle.state.children.erase(found);
  lifecycle.state.child_chats.erase(pid);
}

}  // namespace

SharedDirectorChild build_director_child(platform::ChildProcess process, platform::UniqueFd further_handle) {
  auto child = std::make_shared<DirectorChild>();
  const std::uint32_t pid = process.pid();
  auto start = runtime::read_process_start_identity_held(process.pidfd(), pid);
  if (start) child->identity = runtime::NativeProcessIdentity{pid, std::move(*start)};
  child->process = std::make_shared<platform::ChildProcess>(std::move(process));
  child->further_handle = std::move(further_handle);
  return child;
}

common::Result<RegisteredChild> register_director_child(DirectorLifecycle& lifecycle, platform::ChildProcess process,
                                                        std::uint64_t epoch, std::string_view chat_id,
                                                        platform::UniqueFd further_handle) {
  const std::uint32_t pid = process.pid();
  SharedDirectorChild child = build_director_child(std::move(process), std::move(further_handle));
  SharedDirectorChild replaced;  // let go after the lock is released: it may wait for its group
  bool current = false;
  {
    std::lock_guard guard(lifecycle.mutex);
    LifecycleState& state = lifecycle.state;
    SharedDirectorChild& slot = state.children[pid];
    replaced = std::exchange(slot, child);
    state.child_chats[pid] = std::string(chat_id);
    current = state.phase == LifecyclePhase::Open && state.epoch == epoch;
  }
  replaced.reset();
  if (current) return RegisteredChild{pid, std::move(child)};
  if (!reap_director_child(lifecycle, pid)) {
    return std::unexpected(common::ErrorText("local_director_cleanup_unproven"));
  }
  return std::unexpected(common::ErrorText(std::string(kDirectorCancelled)));
}

namespace {

// Kills the child's group through its pidfd and waits for its end, under the child's lock.
common::Result<void> stop_director_child_job(std::uint32_t pid, DirectorChild& child) {
  std::lock_guard guard(child.mutex);
  if (!child.process) return std::unexpected(common::ErrorText("local_director_windows_job_authority_missing"));
  platform::ChildProcess& process = *child.process;
  if (process.pid() != pid) return std::unexpected(common::ErrorText("local_director_windows_job_authority_changed"));

  // The group is the job: everything the coordinator started without leaving it ends with it.
  auto killed = process.signal_group(platform::ChildSignal::kill);
  if (!killed) {
    auto ended = process.has_ended();
    if (!ended || !*ended || process.group_alive()) {
      return std::unexpected(common::ErrorText("local_director_windows_job_cleanup_failed", killed.error().text()));
    }
  }
  const auto deadline = platform::clock().now() + kChildEndWait;
  for (;;) {
    auto ended = process.has_ended();
    if (!ended) {
      return std::unexpected(common::ErrorText("local_director_windows_job_cleanup_unproven", ended.error().text()));
    }
    if (*ended && !process.group_alive()) break;
    if (platform::clock().now() >= deadline) {
      return std::unexpected(common::ErrorText("local_director_windows_job_cleanup_unproven",
                                               *ended ? "process_group_running" : "process_running"));
    }
    platform::clock().sleep_for(kEndPoll);
  }
  return {};
}

}  // namespace

common::Result<void> end_director_child(std::uint32_t pid, DirectorChild& child) {
  if (auto stopped = stop_director_child_job(pid, child); !stopped) return stopped;
  // A join failure counts only while something is left for a later attempt: a slot still
  // open or readers still listed.
  if (auto written = join_stdin_writer(child); !written) {
    std::lock_guard guard(child.mutex);
    if (!child.stdin_slot.closed) return written;
  }
  CoordinatorEnvelopeStream consumed_only{"", ""};
  if (auto read = join_child_pipe_readers(child, consumed_only, nullptr, {}); !read) {
    std::lock_guard guard(child.mutex);
    if (!child.stdout_slot.closed) return read;
  }
  std::lock_guard guard(child.mutex);
  auto drained = drain_child_pipe(child.pipe_readers, kPipeDrainAfterExit);
  if (!drained && !child.pipe_readers.empty()) return std::unexpected(std::move(drained.error()));
  return {};
}

common::Result<void> reap_director_child(DirectorLifecycle& lifecycle, std::uint32_t pid) {
  SharedDirectorChild child;
  {
    std::lock_guard guard(lifecycle.mutex);
    auto found = lifecycle.state.children.find(pid);
    if (found == lifecycle.state.children.end()) return {};
    child = found->second;
  }
  auto ended = end_director_child(pid, *child);
  if (!ended) return ended;
  // Forgotten while the ended child still holds its number, then reaped.
  forget_if_same(lifecycle, pid, child);
  std::lock_guard guard(child->mutex);
  if (child->process) (void)child->process->try_reap();
  return {};
}

void forget_director_child(DirectorLifecycle& lifecycle, std::uint32_t pid) {
  SharedDirectorChild forgotten;  // let go after the lock is released
  std::lock_guard guard(lifecycle.mutex);
  auto found = lifecycle.state.children.find(pid);
  if (found != lifecycle.state.children.end()) {
    forgotten = std::move(found->second);
    lifecycle.state.children.erase(found);
  }
  lifecycle.state.child_chats.erase(pid);
}

std::optional<std::string> reap_director_children(DirectorLifecycle& lifecycle) {
  std::vector<std::uint32_t> pids;
  {
    std::lock_guard guard(lifecycle.mutex);
    for (const auto& entry : lifecycle.state.children) pids.push_back(entry.first);
  }
  std::vector<std::string> errors;
  for (const std::uint32_t pid : pids) {
    auto reaped = reap_director_child(lifecycle, pid);
    if (!reaped) errors.push_back(reaped.error().text());
  }
  {
    std::lock_guard guard(lifecycle.helper_mutex);
    std::vector<QueryHelper> helpers = std::exchange(lifecycle.query_helpers, {});
    for (QueryHelper& helper : helpers) {
      if (end_query_helper(helper)) continue;
      errors.emplace_back("local_director_query_helper_unreaped");
      lifecycle.query_helpers.push_back(std::move(helper));
    }
  }
  if (errors.empty()) return std::nullopt;
  return join_errors(errors);
}

common::Result<void> drain_director_lifecycle(DirectorLifecycle& lifecycle) {
  const auto deadline = platform::clock().now() + kDrainWait;
  LifecycleState& state = lifecycle.state;
  (void)reap_director_children(lifecycle);
  {
    std::unique_lock lock(lifecycle.mutex);
    if (!wait_lifecycle_until(lifecycle, lock, deadline, [&state] { return state.spawns_in_flight == 0; })) {
      return std::unexpected(common::ErrorText(kDrainTimedOut));
    }
  }
  (void)reap_director_children(lifecycle);
  {
    std::unique_lock lock(lifecycle.mutex);
    if (!wait_lifecycle_until(lifecycle, lock, deadline, [&state] {
          return state.lease_sections == 0 && state.active_turns == 0 && state.spawns_in_flight == 0;
        })) {
      return std::unexpected(common::ErrorText(kDrainTimedOut));
    }
  }
  if (reap_director_children(lifecycle)) {
    return std::unexpected(common::ErrorText("local_director_lifecycle_cleanup_failed"));
  }
  return {};
}

void take_director_child_records(DirectorLifecycle& lifecycle) {
  std::map<std::uint32_t, SharedDirectorChild> children;
  {
    std::lock_guard guard(lifecycle.mutex);
    lifecycle.state.child_chats.clear();
    children = std::exchange(lifecycle.state.children, {});
  }
  std::vector<QueryHelper> helpers;
  {
    std::lock_guard guard(lifecycle.helper_mutex);
    helpers = std::exchange(lifecycle.query_helpers, {});
  }
  std::vector<SharedDirectorChild> replaced;  // let go after the registry's lock is released
  DirectorRegistry& registry = director_registry();
  std::lock_guard guard(registry.mutex);
  for (auto& [pid, child] : children) {
    SharedDirectorChild& slot = registry.children[pid];
    if (slot) replaced.push_back(std::move(slot));
    slot = std::move(child);
  }
  for (QueryHelper& helper : helpers) registry.query_helpers.push_back(std::move(helper));
}

bool lifecycle_has_no_children(DirectorLifecycle& lifecycle) {
  {
    std::lock_guard guard(lifecycle.mutex);
    if (!lifecycle.state.children.empty()) return false;
  }
  std::lock_guard guard(lifecycle.helper_mutex);
  return lifecycle.query_helpers.empty();
}

DirectorRegistry& director_registry() {
  static DirectorRegistry registry;
  return registry;
}

bool director_child_records_empty() {
  DirectorRegistry& registry = director_registry();
  std::lock_guard guard(registry.mutex);
  return registry.children.empty() && registry.query_helpers.empty();
}

common::Result<void> drain_director_registry() {
  DirectorRegistry& registry = director_registry();
  std::map<std::uint32_t, SharedDirectorChild> children;
  std::vector<QueryHelper> helpers;
  {
    std::lock_guard guard(registry.mutex);
    children = std::exchange(registry.children, {});
    helpers = std::exchange(registry.query_helpers, {});
  }
  std::vector<std::string> errors;
  std::map<std::uint32_t, SharedDirectorChild> retained;
  for (auto& [pid, child] : children) {
    auto ended = end_director_child(pid, *child);
    if (!ended) {
      errors.push_back(ended.error().text());
      retained.emplace(pid, std::move(child));
    }
  }
  children.clear();

  DirectorLifecycle fresh;
  {
    std::lock_guard guard(fresh.helper_mutex);
    fresh.query_helpers = std::move(helpers);
  }
  if (auto reaped = reap_director_children(fresh)) errors.push_back(*reaped);
  std::vector<QueryHelper> left;
  {
    std::lock_guard guard(fresh.helper_mutex);
    left = std::exchange(fresh.query_helpers, {});
  }
  if (!retained.empty() || !left.empty()) {
    std::vector<SharedDirectorChild> replaced;
    std::lock_guard guard(registry.mutex);
    for (auto& [pid, child] : retained) {
      SharedDirectorChild& slot = registry.children[pid];
      if (slot) replaced.push_back(std::move(slot));
      slot = std::move(child);
    }
    for (QueryHelper& helper : left) registry.query_helpers.push_back(std::move(helper));
  }
  prove_director_exit_cleanup(fresh);
  if (errors.empty()) return {};
  return std::unexpected(common::ErrorText(join_errors(errors)));
}

void prove_director_exit_cleanup(DirectorLifecycle& lifecycle) {
  auto reaped = reap_director_children(lifecycle);
  if (!reaped) return;
  std::cerr << ("local_director_app_exit_cleanup_unproven:" + *reaped + "\n");
  take_director_child_records(lifecycle);
  auto drained = drain_director_registry();
  if (!drained) std::cerr << ("local_director_retained_cleanup_unproven:" + drained.error().text() + "\n");
}

}  // namespace quillory::director
