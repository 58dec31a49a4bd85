#pragma once
// A move-only owner of a file descriptor (the Linux form of a handle); closes it on destruction.

#include <utility>

namespace quillory::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  // Gives up ownership without closing; the object is left empty.
  int release() { return std::exchange(fd_, -1); }
  // Closes the held descriptor (a close failure is ignored: the fd is gone either way) and holds `fd`.
  void reset(int fd = -1);
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

 private:
  int fd_ = -1;
};

}  // namespace quillory::platform
