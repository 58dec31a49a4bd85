#pragma once
// Channels between threads.
//
// One-shot channel: one value from one producer to one consumer. Either side may go away
// first without harm: a value sent to a receiver that is gone is dropped quietly, and a
// receiver whose sender is gone without sending gets nothing instead of waiting forever.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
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

// A bounded channel of many values from one or more senders to one receiver, for threads that
// hand a stream over piece by piece (lines of a child's output, chunks of a download). A full
// channel makes the sender wait, so a slow receiver slows the stream instead of piling it up in
// memory. Either side may go away first: a send to a receiver that is gone fails (the value is
// dropped) and wakes a waiting sender; a receiver whose senders are all gone gets what is left
// and then the end.

namespace detail {
template <class T>
struct StreamChannelState {
  explicit StreamChannelState(std::size_t limit) : capacity(limit == 0 ? 1 : limit) {}
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<T> queue;
  std::size_t capacity;
  std::size_t senders = 1;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class StreamSender {
 public:
  StreamSender() = default;
  explicit StreamSender(std::shared_ptr<detail::StreamChannelState<T>> state) : state_(std::move(state)) {}
  StreamSender(const StreamSender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard guard(state_->mutex);
      ++state_->senders;
    }
  }
  StreamSender& operator=(const StreamSender& other) {
    if (this != &other) {
      StreamSender copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  StreamSender(StreamSender&& other) noexcept = default;
  StreamSender& operator=(StreamSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~StreamSender() { close(); }

  // Queues `value`, waiting while the channel is full. False (the value dropped) when the
  // receiver is gone.
  bool send(T value) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [this] {
      return !state_->receiver_alive || state_->queue.size() < state_->capacity;
    });
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(value));
    state_->changed.notify_all();
    return true;
  }

  // Queues `value` only when there is room now; false (the value dropped) when the channel is
  // full or the receiver is gone. For updates where a newer one soon follows.
  bool try_send(T value) {
    if (!state_) return false;
    std::lock_guard guard(state_->mutex);
    if (!state_->receiver_alive || state_->queue.size() >= state_->capacity) return false;
    state_->queue.push_back(std::move(value));
    state_->changed.notify_all();
    return true;
  }

  bool receiver_alive() const {
    if (!state_) return false;
    std::lock_guard guard(state_->mutex);
    return state_->receiver_alive;
  }

  // Lets go of the channel; the receiver sees the end once every sender has let go.
  void close() {
    if (!state_) return;
    {
      std::lock_guard guard(state_->mutex);
      --state_->senders;
      state_->changed.notify_all();
    }
    state_.reset();
  }

 private:
  std::shared_ptr<detail::StreamChannelState<T>> state_;
};

template <class T>
class StreamReceiver {
 public:
  StreamReceiver() = default;
  explicit StreamReceiver(std::shared_ptr<detail::StreamChannelState<T>> state) : state_(std::move(state)) {}
  StreamReceiver(StreamReceiver&& other) noexcept = default;
  StreamReceiver& operator=(StreamReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~StreamReceiver() { close(); }

  // The next value; nullopt at the end (every sender gone and nothing left).
  std::optional<T> receive() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [this] { return ready_locked(); });
    return take_locked();
  }

  // The next value, waiting at most `timeout` as measured by platform::clock();
  // sender_gone at the end.
  std::expected<T, ReceiveError> receive_for(std::chrono::nanoseconds timeout) {
    if (!state_) return std::unexpected(ReceiveError::sender_gone);
    std::unique_lock lock(state_->mutex);
    if (!platform::clock().wait_for(state_->changed, lock, timeout, [this] { return ready_locked(); })) {
      return std::unexpected(ReceiveError::timed_out);
    }
    std::optional<T> value = take_locked();
    if (!value) return std::unexpected(ReceiveError::sender_gone);
    return std::move(*value);
  }

  // Stops receiving: senders fail from now on and values not taken are dropped.
  void close() {
    if (!state_) return;
    std::deque<T> unread;  // destroyed after the lock is released
    {
      std::lock_guard guard(state_->mutex);
      state_->receiver_alive = false;
      unread.swap(state_->queue);
      state_->changed.notify_all();
    }
    state_.reset();
  }

 private:
  bool ready_locked() const { return !state_->queue.empty() || state_->senders == 0; }

  std::optional<T> take_locked() {
    if (state_->queue.empty()) return std::nullopt;
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    state_->changed.notify_all();
    return value;
  }

  std::shared_ptr<detail::StreamChannelState<T>> state_;
};

// A channel that holds at most `capacity` values (at least one) that were not taken yet.
template <class T>
std::pair<StreamSender<T>, StreamReceiver<T>> make_stream_channel(std::size_t capacity = 64) {
  auto state = std::make_shared<detail::StreamChannelState<T>>(capacity);
  return {StreamSender<T>(state), StreamReceiver<T>(std::move(state))};
}

}  // namespace quillory::common
