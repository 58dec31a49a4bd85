#pragma once
// Cancel tokens of long operations that another command must find again by a text key (a
// folder check the user may cancel): a process-wide registry from key to the running
// operation's token.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quillory::director {

// Shared by the registry entry and the running operation; false until cancelled.
using CancelToken = std::shared_ptr<std::atomic<bool>>;

// The running operation's hold on its token. Dropping it removes the key's registry entry,
// but only while that entry is still this registration's token: a later registration under
// the same key stays cancellable.
class CancelRegistration {
 public:
  CancelRegistration() = default;
  CancelRegistration(std::optional<std::string> key, CancelToken token)
      : key_(std::move(key)), token_(std::move(token)) {}
  CancelRegistration(CancelRegistration&& other) noexcept = default;
  CancelRegistration& operator=(CancelRegistration&& other) noexcept;
  CancelRegistration(const CancelRegistration&) = delete;
  CancelRegistration& operator=(const CancelRegistration&) = delete;
  ~CancelRegistration();

  const std::optional<std::string>& key() const { return key_; }
  const CancelToken& token() const { return token_; }

 private:
  void release() noexcept;
  std::optional<std::string> key_;
  CancelToken token_;
};

// A new token, registered under `key` when one is given (an earlier token of the key leaves the
// registry without being cancelled).
CancelRegistration register_cancel_token(std::optional<std::string> key);

// Ok, or "folder_check_cancelled" once the token is set.
common::Result<void> check_cancel_token(const CancelToken& token);

// Sets the token registered under `key`; a key without an entry changes nothing.
void cancel_registered_token(std::string_view key);

}  // namespace quillory::director
