#include "capture/playtest_clips.h"

#include <iostream>

namespace quillory::capture {

void CaptureCancelToken::set() {
  {
    std::lock_guard guard(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

bool CaptureCancelToken::is_set() const {
  std::lock_guard guard(mutex_);
  return set_;
}

void CaptureCancelToken::wait() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return set_; });
}

void capture_playtest_clips(std::uint32_t, const std::string&, const std::shared_ptr<CaptureCancelToken>& cancel,
                            std::uint8_t, std::uint8_t, std::uint8_t) {
  std::cerr << "capture_playtest_clips_not_built\n";
  if (cancel) cancel->wait();
}

}  // namespace quillory::capture
