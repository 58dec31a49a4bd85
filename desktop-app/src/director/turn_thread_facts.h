#pragma once
// Two coordinator events kept outside the chat's messages: the outside agent's thread id,
// stored on the chat as soon as it arrives, and the launch facts the conversation settled,
// handed to the game's launch-facts answering on one worker thread so that reading the turn's
// output never waits for them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/channel.h"
#include "common/result.h"
#include "director/turn_output_state.h"

namespace quillory::director {

inline constexpr std::string_view kLaunchFactThreadName = "desktop-director-launch-fact";

// Stores the thread id on the state's chat under the turn control lock unless the turn was
// stopped, and counts a change. A refusal or failure is written to standard error as
// "director_thread_not_saved_early:<error>".
void save_thread_id_early(TurnOutputState& state, std::string_view thread_id);

struct LaunchFactJob {
  std::string folder;
  nlohmann::json fact;  // {"fact": ..., "value": ...}
};

// Answers one launch fact for a game folder.
using LaunchFactAnswer = std::function<common::Result<void>(const std::string& folder, const nlohmann::json& fact)>;

// One long-lived thread that answers launch facts in the order they were posted, started when
// the first fact comes. Its queue is bounded: a fact that finds it full is dropped with the
// line "director_launch_fact_not_heard:queue_full". A failed answer is written as
// "director_launch_fact_not_heard:<error>".
class LaunchFactWorker {
 public:
  static constexpr std::size_t kQueueLimit = 256;

  explicit LaunchFactWorker(LaunchFactAnswer answer, std::size_t queue_limit = kQueueLimit);
  // Lets the thread answer what is queued, then joins it.
  ~LaunchFactWorker();
  LaunchFactWorker(const LaunchFactWorker&) = delete;
  LaunchFactWorker& operator=(const LaunchFactWorker&) = delete;

  void post(LaunchFactJob job);
  // How many threads this worker has started.
  [[nodiscard]] std::size_t threads_started() const;

 private:
  LaunchFactAnswer answer_;
  std::size_t queue_limit_;
  mutable std::mutex mutex_;
  std::optional<common::StreamSender<LaunchFactJob>> sender_;
  std::thread thread_;
  std::size_t threads_started_ = 0;
};

// The process's worker, answering through the agent launch facts; never destroyed.
LaunchFactWorker& launch_fact_worker();

// Reads the state's chat and hands {fact, value} with the chat's folder to the worker. A chat
// that no longer exists is written as "director_launch_fact_not_heard:chat_not_found", a failed
// read as "director_launch_fact_not_heard:<error>"; neither posts anything.
void record_launch_fact(const TurnOutputState& state, std::string_view fact, std::string_view value,
                        LaunchFactWorker& worker = launch_fact_worker());

}  // namespace quillory::director
