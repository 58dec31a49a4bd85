#include "account/request_threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string>

#include "common/thread.h"

namespace quillory::account {

namespace {

// The one outcome the worker hands over. Waits on it use real time, not the clock seam: they
// pace the caller's give-up checks against I/O running on another thread, which a test's fake
// clock cannot stand in for (a fake wait would race the exchange's own deadline forward).
struct Handover {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<common::Result<runtime::ServiceResponse>> outcome;
  bool worker_done = false;
};

}  // namespace

RequestThreadOutcome run_account_request_thread(runtime::ServiceRequest request, std::size_t body_limit,
                                                const GiveUpTest& give_up) {
  using Kind = RequestThreadOutcome::Kind;
  if (give_up && give_up()) return {Kind::gave_up, std::nullopt, std::nullopt};
  auto handover = std::make_shared<Handover>();
  // The worker's exchange stops soon after the caller lets it go instead of running to its limit.
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  auto worker = common::spawn_named(
      std::string(kAccountRequestThreadName),
      [request = std::make_shared<runtime::ServiceRequest>(std::move(request)), body_limit, abandoned, handover] {
        // Marks the worker done however it ends, so the caller never waits for a thread that
        // is gone.
        struct Done {
          Handover& handover;
          ~Done() {
            std::lock_guard guard(handover.mutex);
            handover.worker_done = true;
            handover.arrived.notify_all();
          }
        } done{*handover};
        auto outcome = runtime::send_service_request(*request, body_limit, abandoned.get());
        std::lock_guard guard(handover->mutex);
        // An answer nobody waits for any more is dropped here; its bytes wipe themselves.
        if (!abandoned->load()) handover->outcome.emplace(std::move(outcome));
      });
  if (!worker) return {Kind::no_thread, std::nullopt, std::nullopt};
  std::unique_lock lock(handover->mutex);
  for (;;) {
    handover->arrived.wait_for(lock, std::chrono::milliseconds(100), [&] { return handover->worker_done; });
    if (handover->outcome) {
      auto outcome = std::move(*handover->outcome);
      handover->outcome.reset();
      lock.unlock();
      worker->detach();
      if (outcome) return {Kind::answered, std::move(*outcome), std::nullopt};
      return {Kind::transport_failure, std::nullopt, outcome.error()};
    }
    if (handover->worker_done) {
      lock.unlock();
      worker->join();
      return {Kind::no_thread, std::nullopt, std::nullopt};
    }
    lock.unlock();
    const bool gave_up = give_up && give_up();
    lock.lock();
    if (gave_up && !handover->worker_done) {
      abandoned->store(true);
      lock.unlock();
      worker->detach();
      return {Kind::gave_up, std::nullopt, std::nullopt};
    }
  }
}

}  // namespace quillory::account
