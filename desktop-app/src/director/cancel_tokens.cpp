#include "director/cancel_tokens.h"

#include <map>
#include <mutex>

namespace quillory::director {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, CancelToken, std::less<>> tokens;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

CancelRegistration& CancelRegistration::operator=(CancelRegistration&& other) noexcept {
  if (this != &other) {
    release();
    key_ = std::move(other.key_);
    token_ = std::move(other.token_);
    other.key_.reset();
    other.token_.reset();
  }
  return *this;
}

CancelRegistration::~CancelRegistration() { release(); }

void CancelRegistration::release() noexcept {
  if (!key_ || !token_) return;
  Registry& tokens = registry();
  std::lock_guard guard(tokens.mutex);
  auto found = tokens.tokens.find(*key_);
  if (found != tokens.tokens.end() && found->second == token_) tokens.tokens.erase(found);
  key_.reset();
}

CancelRegistration register_cancel_token(std::optional<std::string> key) {
  auto token = std::make_shared<std::atomic<bool>>(false);
  if (key) {
    Registry& tokens = registry();
    std::lock_guard guard(tokens.mutex);
    tokens.tokens.insert_or_assign(*key, token);
  }
  return CancelRegistration(std::move(key), std::move(token));
}

common::Result<void> check_cancel_token(const CancelToken& token) {
  if (token && token->load()) return common::fail("folder_check_cancelled");
  return common::ok();
}

void cancel_registered_token(std::string_view key) {
  Registry& tokens = registry();
  std::lock_guard guard(tokens.mutex);
  auto found = tokens.tokens.find(key);
  if (found != tokens.tokens.end()) found->second->store(true);
}

}  // namespace quillory::director
