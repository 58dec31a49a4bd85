#pragma once
// Clips of a tester's game session. Recording is not built on this platform yet: the worker
// says so once and waits for its cancel token, so the session's start and stop run as they
// will with a recorder.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace quillory::capture {

// A shared flag, false when made; setting it asks the clip worker to stop. Any thread.
class CaptureCancelToken {
 public:
  void set();
  [[nodiscard]] bool is_set() const;
  // Returns once the token is set.
  void wait() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;
};

// Records the game's clips into `session_folder` until the token is set. Writes the line
// "capture_playtest_clips_not_built" to standard error, then waits for the token.
void capture_playtest_clips(std::uint32_t process_id, const std::string& session_folder,
                            const std::shared_ptr<CaptureCancelToken>& cancel, std::uint8_t option_a,
                            std::uint8_t option_b, std::uint8_t option_c);

}  // namespace quillory::capture
