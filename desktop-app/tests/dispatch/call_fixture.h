#pragma once
// Calls for driving a dispatcher in tests: each call's answer lands in a box that remembers
// the thread that gave it.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/thread.h"
#include "dispatch/dispatcher.h"

namespace quillory::dispatch::call_testing {

using namespace std::chrono_literals;

// Where one call's answer lands, with the thread that gave it.
struct AnswerBox {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CommandAnswer> answers;
  std::string thread_name;
  std::thread::id thread;

  std::optional<CommandAnswer> now() {
    std::lock_guard guard(mutex);
    if (answers.empty()) return std::nullopt;
    return answers.front();
  }

  CommandAnswer wait() {
    std::unique_lock lock(mutex);
    // Bounded only so a broken dispatcher fails the test instead of hanging it.
    if (!changed.wait_for(lock, 30s, [this] { return !answers.empty(); })) return {false, "(no answer)"};
    return answers.front();
  }
};

struct Call {
  CommandCall call;
  std::shared_ptr<AnswerBox> box = std::make_shared<AnswerBox>();
};

// A responder that puts each answer in `box`, with the thread that gave it.
inline CommandResponder responder_into(std::shared_ptr<AnswerBox> box) {
  return CommandResponder([box = std::move(box)](CommandAnswer answer) {
    std::lock_guard guard(box->mutex);
    box->answers.push_back(std::move(answer));
    box->thread = std::this_thread::get_id();
    box->thread_name = common::current_thread_full_name();
    box->changed.notify_all();
  });
}

inline Call make_call(std::string command, framework::InvokeBody body) {
  Call made;
  made.call.command = std::move(command);
  made.call.body = std::move(body);
  made.call.window_label = "main";
  made.call.webview_label = "main";
  made.call.responder = responder_into(made.box);
  return made;
}

inline Call json_call(std::string command, nlohmann::json arguments) {
  framework::InvokeBody body;
  body.value = std::move(arguments);
  return make_call(std::move(command), std::move(body));
}

// Submits `call` (its responder replaced) to `dispatcher` and waits for its answer.
inline CommandAnswer submit_and_wait(Dispatcher& dispatcher, CommandCall call) {
  auto box = std::make_shared<AnswerBox>();
  call.responder = responder_into(box);
  dispatcher.submit(std::move(call));
  return box->wait();
}

inline CommandAnswer ok(std::string text) { return {true, std::move(text)}; }
inline CommandAnswer failed(std::string text) { return {false, std::move(text)}; }

}  // namespace quillory::dispatch::call_testing
