#include "platform/single_copy_guard.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/detail/posix_call.h"

namespace quillory::platform {

using detail::fail_with;
using detail::fail_with_last_error;
using detail::retry_eintr;

namespace {

GuardEntryKind kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return GuardEntryKind::directory;
  if (S_ISLNK(mode)) return GuardEntryKind::link;
  if (S_ISSOCK(mode)) return GuardEntryKind::socket;
  if (S_ISREG(mode)) return GuardEntryKind::regular;
  return GuardEntryKind::other;
}

// Milliseconds left until `deadline` (0 when passed), for poll.
int left_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 60'000 ? 60'000 : static_cast<int>(left.count());
}

// Waits until `fd` is ready for `events` or the deadline passes (ETIMEDOUT).
SysResult<void> wait_ready(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    int waited = ::poll(&entry, 1, left_ms(deadline));
    if (waited < 0) {
      if (errno == EINTR) continue;
      return fail_with_last_error();
    }
    if (waited > 0) return {};
    if (std::chrono::steady_clock::now() >= deadline) return fail_with(ETIMEDOUT);
  }
}

}  // namespace

SysResult<GuardEntry> guard_entry(const std::string& path) {
  struct stat facts{};
  if (::lstat(path.c_str(), &facts) != 0) {
    if (errno == ENOENT) return GuardEntry{};
    return fail_with_last_error();
  }
  GuardEntry entry;
  entry.kind = kind_of(facts.st_mode);
  entry.owner = static_cast<std::uint32_t>(facts.st_uid);
  entry.mode = static_cast<std::uint32_t>(facts.st_mode & 07777);
  entry.device = static_cast<std::uint64_t>(facts.st_dev);
  entry.inode = static_cast<std::uint64_t>(facts.st_ino);
  return entry;
}

SysResult<UniqueFd> try_lock_guard_file(const std::string& path) {
  int fd = retry_eintr(
      [&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600); });
  if (fd < 0) return fail_with_last_error();
  UniqueFd lock(fd);
  struct stat facts{};
  if (::fstat(lock.get(), &facts) != 0) return fail_with_last_error();
  if (!S_ISREG(facts.st_mode) || facts.st_uid != ::geteuid()) return fail_with(EACCES);
  if (retry_eintr([&] { return ::flock(lock.get(), LOCK_EX | LOCK_NB); }) != 0) {
    return fail_with(errno == EWOULDBLOCK ? EAGAIN : errno);
  }
  return lock;
}

SysResult<UniqueFd> connect_local_within(const std::string& path, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path) || path.find('\0') != std::string::npos) {
    return fail_with(ENAMETOOLONG);
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  int raw = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (raw < 0) return fail_with_last_error();
  UniqueFd socket(raw);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // A local listener whose queue is full answers EAGAIN at once; the caller retries.
    if (errno != EINPROGRESS && errno != EINTR) return fail_with_last_error();
    if (auto ready = wait_ready(socket.get(), POLLOUT, deadline); !ready) return std::unexpected(ready.error());
    int failure = 0;
    socklen_t length = sizeof(failure);
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &failure, &length) != 0) return fail_with_last_error();
    if (failure != 0) return fail_with(failure);
  }
  return socket;
}

SysResult<void> send_all_within(int fd, std::span<const std::byte> data, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!data.empty()) {
    if (auto ready = wait_ready(fd, POLLOUT, deadline); !ready) return ready;
    ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return fail_with_last_error();
    }
    if (sent == 0) return fail_with(EPIPE);
    data = data.subspan(static_cast<std::size_t>(sent));
  }
  return {};
}

SysResult<std::size_t> receive_some_within(int fd, std::span<std::byte> into, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto ready = wait_ready(fd, POLLIN, deadline); !ready) return std::unexpected(ready.error());
    ssize_t received = ::recv(fd, into.data(), into.size(), MSG_DONTWAIT);
    if (received >= 0) return static_cast<std::size_t>(received);
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return fail_with_last_error();
  }
}

bool is_timeout(const SystemError& error) { return error.code == ETIMEDOUT; }

}  // namespace quillory::platform
