#pragma once
// One-shot channel: one value from one producer to one consumer. Either side may go away
// first without harm: a value sent to a receiver that is gone is dropped quietly, and a
// receiver whose sender is gone without sending gets nothing instead of waiting forever.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/clock.h"

namespace quillory::common {

namespace detail {
template <class T>
struct OneshotState {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

enum class ReceiveError { timed_out, sender_gone };

template <class T>
class OneshotSender {
 public:
  OneshotSender() = default;
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
  OneshotSender(OneshotSender&& other) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotSender() { close(); }

  // Hands `value` over and spends the sender. False (the value dropped) when the receiver is
  // gone or this sender has already sent.
  bool send(T value) {
    if (!state_) return false;
    bool delivered = false;
    {
      std::lock_guard guard(state_->mutex);
      if (state_->receiver_alive) {
        state_->value.emplace(std::move(value));
        delivered = true;
      }
      state_->sender_alive = false;
      state_->changed.notify_all();
    }
    state_.reset();
    return delivered;
  }

  // Whether the receiver is still there to take a value.
  bool receiver_alive() const {
    if (!state_) return false;
    std::lock_guard guard(state_->mutex);
    return state_->receiver_alive;
  }

 private:
  void close() {
    if (!state_) return;
    {
      std::lock_guard guard(state_->mutex);
      state_->sender_alive = false;
      state_->changed.notify_all();
    }
    state_.reset();
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
 public:
  OneshotReceiver() = default;
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
  OneshotReceiver(OneshotReceiver&& other) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotReceiver() { close(); }

  // Waits for the value; nullopt when the sender went away without sending (or the value was
  // already taken).
  std::optional<T> receive() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [this] { return ready_locked(); });
    return take_locked();
  }

  // Waits at most `timeout`, measured by platform::clock() (a test's FakeClock makes an
  // unanswered wait time out at once).
  std::expected<T, ReceiveError> receive_for(std::chrono::nanoseconds timeout) {
    if (!state_) return std::unexpected(ReceiveError::sender_gone);
    std::unique_lock lock(state_->mutex);
    const bool ready = platform::clock().wait_for(state_->changed, lock, timeout,
                                                  [this] { return ready_locked(); });
    if (!ready) return std::unexpected(ReceiveError::timed_out);
    std::optional<T> value = take_locked();
    if (!value) return std::unexpected(ReceiveError::sender_gone);
    return std::move(*value);
  }

 private:
  bool ready_locked() const { return state_->value.has_value() || !state_->sender_alive; }

  std::optional<T> take_locked() {
    std::optional<T> out = std::move(state_->value);
    state_->value.reset();
    return out;
  }

  void close() {
    if (!state_) return;
    std::optional<T> unread;  // destroyed after the lock is released
    {
      std::lock_guard guard(state_->mutex);
      state_->receiver_alive = false;
      unread = std::move(state_->value);
      state_->value.reset();
    }
    state_.reset();
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(std::move(state))};
}

}  // namespace quillory::common
