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

#include "dispatch/answer_records.h"
#include "dispatch/command_json.h"

namespace quillory::account {

// What became of a request to cancel an account sign-in attempt, and the answer of
// `cancel_account_sign_in`: the interface's answer records.
using SignInCancelDisposition = dispatch::SignInDisposition;
using SignInCancelAnswer = dispatch::SignInCancel;

}  // namespace quillory::account
