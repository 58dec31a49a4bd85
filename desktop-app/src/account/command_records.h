#pragma once
// The answer of `cancel_account_sign_in`.
// Readers and writers come from the field lists (dispatch/command_json.h).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/command_json.h"

namespace quillory::account {

// What became of a request to cancel an account sign-in attempt.
enum class SignInCancelDisposition : std::uint8_t { accepted, not_cancellable, already_settled, not_found };

// The answer of `cancel_account_sign_in`.
struct SignInCancelAnswer {
  std::string attempt_id;
  SignInCancelDisposition disposition = SignInCancelDisposition::not_found;
  friend bool operator==(const SignInCancelAnswer&, const SignInCancelAnswer&) = default;
};

}  // namespace quillory::account

QUILLORY_ENUM_NAMES(account, SignInCancelDisposition, 4, "accepted", "notCancellable", "alreadySettled", "notFound")

QUILLORY_RECORD(account, SignInCancelAnswer, false)
    field("attemptId", &SignInCancelAnswer::attempt_id),
    field("disposition", &SignInCancelAnswer::disposition)
QUILLORY_RECORD_END
