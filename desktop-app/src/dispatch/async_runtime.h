#pragma once
// The async runtime of the program: a fixed pool of worker threads for async command tasks and
// short jobs, and a blocking pool for work that waits (files, databases, child processes,
// director turns). The blocking pool starts a thread when a job finds none idle, up to a high
// cap, and a thread that stays idle for the keep-alive time ends, so a job that holds a thread
// for minutes never queues the job that must stop it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace quillory::dispatch {

struct AsyncRuntimeOptions {
  std::size_t workers = 0;  // 0: one per processor
  std::size_t blocking_threads_max = 512;
  std::chrono::milliseconds blocking_keep_alive{10'000};
};

class AsyncRuntime {
 public:
  using Task = std::move_only_function<void()>;
  // Receives the pool's description of a job that did not finish: "task 7 panicked with
  // message \"...\"", "task 7 panicked" or "task 7 was cancelled".
  using FailureSink = std::move_only_function<void(std::string description)>;

  explicit AsyncRuntime(AsyncRuntimeOptions options = {});
  // Shuts down (see shutdown()).
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Runs `task` on a worker thread. False, with the task dropped, once the runtime has shut
  // down. A task that throws is logged as "async_task_panicked:<what>" and the worker goes on.
  bool spawn(Task task);

  // Runs `job` once on a blocking-pool thread. When `job` throws, or the runtime shuts down
  // before it ran, `on_failure` gets the pool's description instead (it runs on the thread
  // where that became known).
  void spawn_blocking(Task job, FailureSink on_failure = {});

  // Stops taking work: tasks still queued for the workers are dropped, blocking jobs still
  // queued are cancelled; waits for running tasks and blocking jobs to end. Idempotent; not
  // to be called from a task or job of this runtime.
  void shutdown();

  std::size_t worker_count() const;
  // Blocking-pool threads alive now, busy or idle.
  std::size_t blocking_thread_count() const;

 private:
  struct Workers;
  struct BlockingPool;
  std::unique_ptr<Workers> workers_;
  std::shared_ptr<BlockingPool> blocking_;
};

// The program's runtime: started on first use and kept until the process ends.
AsyncRuntime& app_async_runtime();

}  // namespace quillory::dispatch
