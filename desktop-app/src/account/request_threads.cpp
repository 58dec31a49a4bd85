#include "account/request_threads.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "common/channel.h"
#include "common/thread.h"

namespace quillory::account {

RequestThreadOutcome run_account_request_thread(runtime::ServiceRequest request, std::size_t body_limit,
                                                const GiveUpTest& give_up) {
  using Kind = RequestThreadOutcome::Kind;
  if (give_up && give_up()) return {Kind::gave_up, std::nullopt, std::nullopt};
  auto [sender, receiver] = common::make_oneshot<common::Result<runtime::ServiceResponse>>();
  // The worker's exchange stops soon after the caller lets it go instead of running to its limit.
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  auto worker = common::spawn_named(
      std::string(kAccountRequestThreadName),
      [request = std::make_shared<runtime::ServiceRequest>(std::move(request)), body_limit, abandoned,
       sender = std::make_shared<decltype(sender)>(std::move(sender))]() mutable {
        sender->send(runtime::send_service_request(*request, body_limit, abandoned.get()));
      });
  if (!worker) return {Kind::no_thread, std::nullopt, std::nullopt};
  for (;;) {
    auto outcome = receiver.receive_for(std::chrono::milliseconds(100));
    if (outcome) {
      worker->detach();
      if (*outcome) return {Kind::answered, std::move(**outcome), std::nullopt};
      return {Kind::transport_failure, std::nullopt, outcome->error()};
    }
    if (outcome.error() == common::ReceiveError::sender_gone) {
      worker->join();
      return {Kind::no_thread, std::nullopt, std::nullopt};
    }
    if (give_up && give_up()) {
      abandoned->store(true);
      worker->detach();
      return {Kind::gave_up, std::nullopt, std::nullopt};
    }
  }
}

}  // namespace quillory::account
