#pragma once
// A value kept for the life of the process, set once at start-up and read from any thread.

#include <mutex>
#include <optional>
#include <utility>

namespace quillory::common {

// The first value kept wins; later ones are ignored.
template <class T>
class KeptValue {
 public:
  // Keeps `value` unless one is kept already; answers the value now kept.
  T keep(T value) {
    std::lock_guard guard(mutex_);
    if (!value_) value_ = std::move(value);
    return *value_;
  }

  // The kept value; nullopt before the first keep.
  std::optional<T> get() const {
    std::lock_guard guard(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

}  // namespace quillory::common
