// In-process dispatch of interface calls, without a display: a trivial sync command answered
// in place, an unknown name, a trivial async command answered from a worker of the async
// runtime, and an async command whose body runs on the blocking pool. Each figure
// (ns_per_call) is the time from building the call to receiving its answer; the async batches
// keep 256 calls in flight, the round trip has one at a time.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "dispatch/async_runtime.h"
#include "dispatch/dispatcher.h"
#include "lib/command_registration.h"

namespace {

namespace lib = quillory::lib;
namespace dispatch = quillory::dispatch;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kBatch = 256;

// Counts answers; waits until a number of them arrived. Answers only take the lock when a
// waiter may be due, so the count itself adds little to the figures.
class AnswerCounter {
 public:
  explicit AnswerCounter(bool expect_ok = true) : expect_ok_(expect_ok) {}
  void add(bool ok) {
    if (ok != expect_ok_) std::abort();
    const std::int64_t now = count_.fetch_add(1) + 1;
    if (now >= target_.load()) {
      std::lock_guard guard(mutex_);
      changed_.notify_all();
    }
  }
  void wait_for(std::int64_t target) {
    std::unique_lock lock(mutex_);
    target_.store(target);
    changed_.wait(lock, [&] { return count_.load() >= target; });
  }
  std::int64_t count() const { return count_.load(); }

 private:
  bool expect_ok_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<std::int64_t> count_{0};
  std::atomic<std::int64_t> target_{INT64_MAX};
};

dispatch::CommandCall make_call(const char* command, const json& arguments, AnswerCounter& counter) {
  dispatch::CommandCall call;
  call.command = command;
  call.body.value = arguments;
  call.window_label = "main";
  call.webview_label = "main";
  call.responder = dispatch::CommandResponder([&counter](dispatch::CommandAnswer answer) { counter.add(answer.ok); });
  return call;
}

struct Fixture {
  dispatch::AsyncRuntime runtime;
  std::unique_ptr<dispatch::Dispatcher> dispatcher = lib::make_command_dispatcher(runtime);

  Fixture() {
    // Trivial handlers under listed async names: the figures are the dispatcher's own cost.
    dispatcher->add_async<"godot_engines">([](dispatch::CommandCall& call) -> dispatch::CommandOutcome {
      auto folder = dispatch::read_argument<std::string>(call, "projectFolder");
      if (!folder) return folder.error();
      return json(nullptr);
    });
    dispatcher->add_async<"storage_overview">([](dispatch::CommandCall&) -> dispatch::CommandOutcome {
      return dispatch::CommandOutcome::blocking([]() -> dispatch::CommandOutcome { return json(nullptr); });
    });
  }
};

Fixture& fixture() {
  static Fixture* shared = new Fixture();
  return *shared;
}

void report(benchmark::State& state, Clock::duration elapsed, std::int64_t calls) {
  state.counters["ns_per_call"] =
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
      static_cast<double>(calls);
}

void BM_SyncCommand(benchmark::State& state) {
  Fixture& f = fixture();
  AnswerCounter counter;
  const json arguments = {{"on", true}};
  const auto start = Clock::now();
  for (auto _ : state) {
    dispatch::CommandCall call = make_call("note_after_play", arguments, counter);
    if (!f.dispatcher->dispatch_invoke(call)) std::abort();
  }
  report(state, Clock::now() - start, state.iterations());
  if (counter.count() != static_cast<std::int64_t>(state.iterations())) std::abort();
}
BENCHMARK(BM_SyncCommand);

void BM_UnknownName(benchmark::State& state) {
  Fixture& f = fixture();
  AnswerCounter counter(false);
  const json arguments = json::object();
  const auto start = Clock::now();
  for (auto _ : state) f.dispatcher->submit(make_call("version_control_no_such_command", arguments, counter));
  report(state, Clock::now() - start, state.iterations());
}
BENCHMARK(BM_UnknownName);

void run_async_batches(benchmark::State& state, const char* command, const json& arguments) {
  Fixture& f = fixture();
  AnswerCounter counter;
  std::int64_t sent = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    for (std::int64_t i = 0; i < kBatch; ++i) {
      dispatch::CommandCall call = make_call(command, arguments, counter);
      if (!f.dispatcher->dispatch_invoke(call)) std::abort();
    }
    sent += kBatch;
    counter.wait_for(sent);
  }
  report(state, Clock::now() - start, sent);
}

void BM_AsyncCommand(benchmark::State& state) {
  run_async_batches(state, "godot_engines", {{"projectFolder", "/games/a"}});
}
BENCHMARK(BM_AsyncCommand)->UseRealTime();

void BM_AsyncCommandOnBlockingPool(benchmark::State& state) {
  run_async_batches(state, "storage_overview", json::object());
}
BENCHMARK(BM_AsyncCommandOnBlockingPool)->UseRealTime();

void BM_AsyncCommandRoundTrip(benchmark::State& state) {
  Fixture& f = fixture();
  AnswerCounter counter;
  const json arguments = {{"projectFolder", "/games/a"}};
  std::int64_t sent = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    dispatch::CommandCall call = make_call("godot_engines", arguments, counter);
    if (!f.dispatcher->dispatch_invoke(call)) std::abort();
    counter.wait_for(++sent);
  }
  report(state, Clock::now() - start, sent);
}
BENCHMARK(BM_AsyncCommandRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
