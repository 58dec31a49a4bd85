#pragma once
// A worker thread whose result is taken back by the thread that started it: the body's value,
// or a mark that it panicked (an exception left it). The starter can wait for the result up to
// a deadline (polling every millisecond) and always joins the thread before it is dropped.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "common/result.h"
#include "common/thread.h"

namespace quillory::common {

template <class T>
class JoinedWorker {
 public:
  // Starts `body` on a thread named `name`; the start failure is the error.
  static Result<JoinedWorker> start(std::string name, std::move_only_function<T()> body) {
    auto shared = std::make_shared<Shared>();
    auto thread = spawn_named(std::move(name), [shared, body = std::make_shared<std::move_only_function<T()>>(
                                                              std::move(body))]() mutable {
      struct Mark {
        Shared& shared;
        ~Mark() { shared.finished.store(true); }
      } mark{*shared};
      try {
        T value = (*body)();
        std::lock_guard guard(shared->mutex);
        shared->value.emplace(std::move(value));
      } catch (...) {
        shared->panicked.store(true);
        throw;  // spawn_named writes the panic line
      }
    });
    if (!thread) return std::unexpected(thread.error());
    return JoinedWorker(std::move(*thread), std::move(shared));
  }

  JoinedWorker(JoinedWorker&&) noexcept = default;
  JoinedWorker& operator=(JoinedWorker&&) noexcept = delete;
  JoinedWorker(const JoinedWorker&) = delete;
  JoinedWorker& operator=(const JoinedWorker&) = delete;
  ~JoinedWorker() {
    if (thread_.joinable()) thread_.join();
  }

  [[nodiscard]] bool finished() const { return shared_->finished.load(); }
  [[nodiscard]] bool panicked() const { return shared_->panicked.load(); }

  // The value once the body returned, polling every millisecond until `deadline`; none when the
  // deadline passed first or the body panicked.
  std::optional<T> receive_until(std::chrono::steady_clock::time_point deadline) {
    while (!finished() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!finished()) return std::nullopt;
    std::lock_guard guard(shared_->mutex);
    return std::exchange(shared_->value, std::nullopt);
  }

  // Waits for the thread to end; its value, or none when it panicked.
  std::optional<T> join() {
    if (thread_.joinable()) thread_.join();
    std::lock_guard guard(shared_->mutex);
    return std::exchange(shared_->value, std::nullopt);
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::optional<T> value;
    std::atomic<bool> finished{false};
    std::atomic<bool> panicked{false};
  };

  JoinedWorker(std::thread thread, std::shared_ptr<Shared> shared)
      : thread_(std::move(thread)), shared_(std::move(shared)) {}

  std::thread thread_;
  std::shared_ptr<Shared> shared_;
};

// Runs `body` on a thread named `name` and joins it: its result, or none when the body failed
// with an exception (written as "thread_panicked:<name>:<what>") or the thread could not start.
template <class T>
std::optional<T> run_joined_worker(std::string name, std::move_only_function<T()> body) {
  auto worker = JoinedWorker<T>::start(std::move(name), std::move(body));
  if (!worker) return std::nullopt;
  return worker->join();
}

}  // namespace quillory::common
