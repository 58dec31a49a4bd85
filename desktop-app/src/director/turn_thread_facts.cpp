#include "director/turn_thread_facts.h"

#include <exception>
#include <iostream>
#include <memory>
#include <utility>

#include "agent_launch/launch_facts.h"
#include "common/thread.h"
#include "director/turn_chat_write.h"
#include "local_state/chat_bindings.h"
#include "local_state/chats.h"
#include "local_state/connection.h"

namespace quillory::director {

namespace {

void log_fact_not_heard(std::string_view detail) {
  std::cerr << ("director_launch_fact_not_heard:" + std::string(detail) + "\n");
}

common::Result<void> store_thread_id(const TurnOutputState& state, std::string_view thread_id) {
  auto stored = write_turn_chat(state, [&](local_state::LocalStateConnection& connection) {
    return local_state::set_chat_app_server_thread_id(connection, state.chat_id, thread_id);
  });
  if (!stored) return common::fail(std::string(kDirectorCancelled));
  return std::move(*stored);
}

}  // namespace

void save_thread_id_early(TurnOutputState& state, std::string_view thread_id) {
  if (auto saved = store_thread_id(state, thread_id); !saved) {
    std::cerr << ("director_thread_not_saved_early:" + saved.error().text() + "\n");
    return;
  }
  ++state.changes;
}

LaunchFactWorker::LaunchFactWorker(LaunchFactAnswer answer, std::size_t queue_limit)
    : answer_(std::move(answer)), queue_limit_(queue_limit) {}

LaunchFactWorker::~LaunchFactWorker() {
  std::thread thread;
  {
    std::lock_guard guard(mutex_);
    sender_.reset();
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
}

void LaunchFactWorker::post(LaunchFactJob job) {
  std::lock_guard guard(mutex_);
  if (!sender_) {
    auto [sender, receiver] = common::make_stream_channel<LaunchFactJob>(queue_limit_);
    auto jobs = std::make_shared<common::StreamReceiver<LaunchFactJob>>(std::move(receiver));
    auto started = common::spawn_named(std::string(kLaunchFactThreadName), [jobs, answer = answer_] {
      while (auto next = jobs->receive()) {
        common::Result<void> answered;
        try {
          answered = answer(next->folder, next->fact);
        } catch (const std::exception& failure) {
          answered = common::fail("launch_fact_answer_panicked", failure.what());
        }
        if (!answered) log_fact_not_heard(answered.error().text());
      }
    });
    if (!started) {
      // The channel goes with this failed start; the next fact tries again.
      log_fact_not_heard(started.error().text());
      return;
    }
    if (thread_.joinable()) thread_.join();
    thread_ = std::move(*started);
    sender_.emplace(std::move(sender));
    ++threads_started_;
  }
  if (!sender_->try_send(std::move(job))) log_fact_not_heard("queue_full");
}

std::size_t LaunchFactWorker::threads_started() const {
  std::lock_guard guard(mutex_);
  return threads_started_;
}

LaunchFactWorker& launch_fact_worker() {
  // Never destroyed: its thread lives as long as the process.
  static auto* worker = new LaunchFactWorker([](const std::string& folder, const nlohmann::json& fact) {
    auto answered = agent_launch::answer_agent_launch_fact(folder, fact);
    if (!answered) return common::Result<void>(std::unexpected(std::move(answered.error())));
    return common::ok();
  });
  return *worker;
}

void record_launch_fact(const TurnOutputState& state, std::string_view fact, std::string_view value,
                        LaunchFactWorker& worker) {
  auto connection = local_state::open_local_state_db(state.state_database);
  if (!connection) return log_fact_not_heard(connection.error().text());
  auto chat = local_state::get_chat(*connection, state.chat_id);
  if (!chat) return log_fact_not_heard(chat.error().text());
  if (!*chat) return log_fact_not_heard("chat_not_found");
  nlohmann::json object = nlohmann::json::object();
  object["fact"] = std::string(fact);
  object["value"] = std::string(value);
  worker.post(LaunchFactJob{(*chat)->folder_path, std::move(object)});
}

}  // namespace quillory::director
