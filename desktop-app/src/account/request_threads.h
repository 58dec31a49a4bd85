#pragma once
// Service requests of the account that a caller must be able to stop waiting for: the request
// runs on a thread of its own ("quillory-account-request") while the caller checks its give-up
// test at every 100 ms. The service client reads the answer's body, up to the caller's limit,
// in the same exchange as its head, so the body read needs no thread of its own.

#include <cstddef>
#include <functional>
#include <optional>

#include "common/result.h"
#include "runtime/service_client.h"

namespace quillory::account {

inline constexpr std::string_view kAccountRequestThreadName = "quillory-account-request";

// True once the caller no longer wants the answer. Called on the caller's thread only.
using GiveUpTest = std::function<bool()>;

struct RequestThreadOutcome {
  enum class Kind { answered, transport_failure, gave_up, no_thread };
  Kind kind = Kind::no_thread;
  std::optional<runtime::ServiceResponse> answer;    // answered
  std::optional<common::ErrorText> failure;          // transport_failure
};

// Sends `request` on a worker thread and waits for it in 100 ms steps. A give-up test that is
// already true sends nothing. When the caller gives up the worker is let go: its exchange is
// stopped and an answer that still arrives is dropped (its bytes wiped).
[[nodiscard]] RequestThreadOutcome run_account_request_thread(runtime::ServiceRequest request,
                                                              std::size_t body_limit, const GiveUpTest& give_up);

}  // namespace quillory::account
