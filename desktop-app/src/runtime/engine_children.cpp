#include "runtime/engine_children.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/clock.h"

namespace quillory::runtime {

namespace {

using namespace std::chrono_literals;

struct EngineChildSet {
  std::mutex mutex;
  std::uint64_t next_key = 1;
  std::map<std::uint64_t, std::shared_ptr<platform::ChildProcess>> children;  // keys rise with age
};

EngineChildSet& engine_child_set() {
  static EngineChildSet* set = new EngineChildSet();  // kept until the process ends
  return *set;
}

std::vector<std::pair<std::uint64_t, std::shared_ptr<platform::ChildProcess>>> copy_entries() {
  auto& set = engine_child_set();
  std::lock_guard guard(set.mutex);
  return {set.children.begin(), set.children.end()};
}

void signal_every_group(platform::ChildSignal which) {
  // The lock is held only to copy; signalling runs without it.
  for (auto& [key, child] : copy_entries()) (void)child->signal_group(which);
}

// Reaps the children that ended and drops those of which nothing is left; true when the set
// is empty afterwards.
bool settle_ended_children() {
  for (auto& [key, child] : copy_entries()) {
    auto reaped = child->try_reap();
    if (!reaped || !*reaped) continue;
    if (child->group_alive()) continue;
    std::shared_ptr<platform::ChildProcess> dropped;  // released after the lock
    auto& set = engine_child_set();
    std::lock_guard guard(set.mutex);
    if (auto found = set.children.find(key); found != set.children.end()) {
      dropped = std::move(found->second);
      set.children.erase(found);
    }
  }
  auto& set = engine_child_set();
  std::lock_guard guard(set.mutex);
  return set.children.empty();
}

bool wait_round(std::chrono::milliseconds limit) {
  auto& clock = platform::clock();
  const auto deadline = clock.now() + limit;
  for (;;) {
    if (settle_ended_children()) return true;
    if (clock.now() >= deadline) return false;
    clock.sleep_for(25ms);
  }
}

std::string id_list(const std::vector<std::uint32_t>& ids) {
  std::string out = "[";
  for (std::size_t index = 0; index < ids.size(); ++index) {
    if (index > 0) out += ", ";
    out += std::to_string(ids[index]);
  }
  return out + "]";
}

}  // namespace

EngineChildRegistration& EngineChildRegistration::operator=(EngineChildRegistration&& other) noexcept {
  if (this != &other) {
    EngineChildRegistration old(std::move(*this));
    key_ = std::exchange(other.key_, 0);
  }
  return *this;
}

EngineChildRegistration::~EngineChildRegistration() {
  if (key_ == 0) return;
  std::shared_ptr<platform::ChildProcess> child;  // released after the lock
  auto& set = engine_child_set();
  std::lock_guard guard(set.mutex);
  auto found = set.children.find(key_);
  if (found != set.children.end()) {
    child = std::move(found->second);
    set.children.erase(found);
  }
}

EngineChildRegistration register_engine_child(std::shared_ptr<platform::ChildProcess> child) {
  if (!child) return {};
  auto& set = engine_child_set();
  std::lock_guard guard(set.mutex);
  const std::uint64_t key = set.next_key++;
  set.children.emplace(key, std::move(child));
  return EngineChildRegistration(key);
}

std::vector<std::uint32_t> snapshot_engine_job_pids() {
  std::vector<std::uint32_t> ids;
  for (auto& [key, child] : copy_entries()) ids.push_back(child->pid());
  return ids;
}

common::Result<void> drain_engine_children_at_exit() {
  if (settle_ended_children()) return {};
  signal_every_group(platform::ChildSignal::terminate);
  if (wait_round(5s)) return {};
  signal_every_group(platform::ChildSignal::kill);
  if (wait_round(3s)) return {};
  auto left = snapshot_engine_job_pids();
  if (left.empty()) return {};
  return common::fail("native_bounded_app_exit_cleanup_unproven:" + id_list(left));
}

}  // namespace quillory::runtime
