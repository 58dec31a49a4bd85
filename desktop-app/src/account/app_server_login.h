#pragma once
// The first exchange with a started Codex app server: its initialize request and reply, under a
// watchdog, and then, when asked, the director account's sign-in.

#include <chrono>
#include <functional>

#include "common/result.h"
#include "platform/child_process.h"

namespace quillory::account {

using SignInStep = std::function<common::Result<void>(platform::ChildProcess&)>;

// Sends the initialize request (id 1) on the child's standard input and reads its standard
// output until the reply with id 1. Errors: "director_account_login_engine_unavailable" (no
// pipes), "director_account_login_timed_out", "director_account_login_engine_closed",
// "director_account_login_engine_refused:<message>" (an error reply), or the sign-in step's.
[[nodiscard]] common::Result<void> director_account_login_for_turn(platform::ChildProcess& child,
                                                                   std::chrono::milliseconds limit,
                                                                   const SignInStep* sign_in);

}  // namespace quillory::account
