// Asio 1.74 uses std::exchange without including <utility> itself.
#include <utility>

#include "dispatch/async_runtime.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/thread.h"
#include "platform/clock.h"

namespace quillory::dispatch {

namespace {

void log_line(const std::string& line) {
  std::string text = line + "\n";
  std::fputs(text.c_str(), stderr);
}

std::string panicked_description(std::uint64_t id, const char* what) {
  std::string text = "task " + std::to_string(id) + " panicked";
  if (what != nullptr) {
    text.append(" with message \"").append(what).append("\"");
  }
  return text;
}

std::string cancelled_description(std::uint64_t id) { return "task " + std::to_string(id) + " was cancelled"; }

}  // namespace

struct AsyncRuntime::Workers {
  boost::asio::io_context io;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
  std::vector<std::thread> threads;
  std::atomic<bool> stopped{false};
  std::mutex shutdown_mutex;

  explicit Workers(std::size_t count) : io(static_cast<int>(count)), guard(boost::asio::make_work_guard(io)) {}
};

struct AsyncRuntime::BlockingPool : std::enable_shared_from_this<BlockingPool> {
  struct Job {
    std::uint64_t id = 0;
    Task run;
    FailureSink on_failure;
  };

  std::size_t max_threads = 0;
  std::chrono::milliseconds keep_alive{0};

  mutable std::mutex mutex;
  std::condition_variable wake;      // idle threads wait here
  std::condition_variable all_done;  // shutdown waits here
  std::deque<Job> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  std::size_t notified = 0;  // idle threads already handed a job, not yet awake
  bool stopping = false;
  std::uint64_t next_id = 1;

  static void fail(Job& job, std::string description) {
    if (job.on_failure) job.on_failure(std::move(description));
  }

  static void run(Job& job) {
    try {
      job.run();
    } catch (const std::exception& error) {
      fail(job, panicked_description(job.id, error.what()));
    } catch (...) {
      fail(job, panicked_description(job.id, nullptr));
    }
  }

  void submit(Task task, FailureSink on_failure) {
    std::unique_lock lock(mutex);
    Job job{next_id++, std::move(task), std::move(on_failure)};
    if (stopping) {
      lock.unlock();
      fail(job, cancelled_description(job.id));
      return;
    }
    queue.push_back(std::move(job));
    if (idle > 0) {
      --idle;
      ++notified;
      wake.notify_one();
      return;
    }
    if (threads >= max_threads) return;  // a busy thread takes it when it is free
    ++threads;
    auto started = common::spawn_named("quillory-block", [self = shared_from_this()] { self->thread_body(); });
    if (started) {
      started->detach();
      return;
    }
    --threads;
    log_line(started.error().text());
    if (threads == 0) {
      // Nobody would ever run it.
      Job stranded = std::move(queue.back());
      queue.pop_back();
      lock.unlock();
      fail(stranded, cancelled_description(stranded.id));
    }
  }

  void thread_body() {
    std::unique_lock lock(mutex);
    for (;;) {
      while (!queue.empty()) {
        Job job = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        run(job);
        job = Job{};  // the job's captures are released before the lock is taken again
        lock.lock();
      }
      if (stopping) break;
      ++idle;
      platform::clock().wait_for(wake, lock, keep_alive, [this] { return notified > 0 || stopping; });
      if (notified > 0) {
        --notified;  // the submitter already counted this thread as busy
        continue;
      }
      --idle;
      if (stopping || queue.empty()) break;
    }
    --threads;
    if (threads == 0) all_done.notify_all();
  }

  void shutdown() {
    std::deque<Job> cancelled;
    std::unique_lock lock(mutex);
    stopping = true;
    cancelled.swap(queue);
    wake.notify_all();
    lock.unlock();
    for (Job& job : cancelled) fail(job, cancelled_description(job.id));
    lock.lock();
    all_done.wait(lock, [this] { return threads == 0; });
  }
};

AsyncRuntime::AsyncRuntime(AsyncRuntimeOptions options) {
  std::size_t count = options.workers;
  if (count == 0) count = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  workers_ = std::make_unique<Workers>(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto started = common::spawn_named("quillory-worker", [workers = workers_.get()] {
      for (;;) {
        try {
          workers->io.run();
          return;
        } catch (const std::exception& error) {
          log_line(std::string("async_task_panicked:") + error.what());
        } catch (...) {
          log_line("async_task_panicked:unknown exception");
        }
      }
    });
    if (started) {
      workers_->threads.push_back(std::move(*started));
    } else {
      log_line(started.error().text());
    }
  }
  blocking_ = std::make_shared<BlockingPool>();
  blocking_->max_threads = std::max<std::size_t>(1, options.blocking_threads_max);
  blocking_->keep_alive = options.blocking_keep_alive;
}

AsyncRuntime::~AsyncRuntime() { shutdown(); }

bool AsyncRuntime::spawn(Task task) {
  if (workers_->stopped.load()) return false;
  boost::asio::post(workers_->io, [task = std::move(task)]() mutable { task(); });
  return true;
}

void AsyncRuntime::spawn_blocking(Task job, FailureSink on_failure) {
  blocking_->submit(std::move(job), std::move(on_failure));
}

void AsyncRuntime::shutdown() {
  {
    std::lock_guard guard(workers_->shutdown_mutex);
    if (!workers_->stopped.exchange(true)) {
      workers_->guard.reset();
      workers_->io.stop();
      for (std::thread& thread : workers_->threads) {
        if (thread.joinable()) thread.join();
      }
    }
  }
  blocking_->shutdown();
}

std::size_t AsyncRuntime::worker_count() const { return workers_->threads.size(); }

std::size_t AsyncRuntime::blocking_thread_count() const {
  std::lock_guard guard(blocking_->mutex);
  return blocking_->threads;
}

AsyncRuntime& app_async_runtime() {
  // Never destroyed: threads may still be answering calls while the process ends.
  static AsyncRuntime* runtime = new AsyncRuntime();
  return *runtime;
}

}  // namespace quillory::dispatch
