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


namespace quillory::platform {

namespace {

template <class Call>
auto retry_eintr(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

std::unexpected<SystemError> error_now() { return std::unexpected(last_system_error()); }
std::unexpected<SystemError> error_of(int code) { return std::unexpected(SystemError{code}); }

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
      return error_now();
    }
    if (waited > 0) return {};
    if (std::chrono::steady_clock::now() >= deadline) return error_of(ETIMEDOUT);
  }
}

}  // namespace

SysResult<GuardEntry> guard_entry(const std::string& path) {
  struct stat facts{};
  if (::lstat(path.c_str(), &facts) != 0) {
    if (errno == ENOENT) return GuardEntry{};
    return error_now();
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
  if (fd < 0) return error_now();
  UniqueFd lock(fd);
  struct stat facts{};
  if (::fstat(lock.get(), &facts) != 0) return error_now();
  if (!S_ISREG(facts.st_mode) || facts.st_uid != ::geteuid()) return error_of(EACCES);
  if (retry_eintr([&] { return ::flock(lock.get(), LOCK_EX | LOCK_NB); }) != 0) {
    return error_of(errno == EWOULDBLOCK ? EAGAIN : errno);
  }
  return lock;
}

SysResult<UniqueFd> connect_local_within(const std::string& path, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path) || path.find('\0') != std::string::npos) {
    return error_of(ENAMETOOLONG);
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  int raw = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (raw < 0) return error_now();
  UniqueFd socket(raw);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // A local listener whose queue is full answers EAGAIN at once; the caller retries.
    if (errno != EINPROGRESS && errno != EINTR) return error_now();
    if (auto ready = wait_ready(socket.get(), POLLOUT, deadline); !ready) return std::unexpected(ready.error());
    int failure = 0;
    socklen_t length = sizeof(failure);
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &failure, &length) != 0) return error_now();
    if (failure != 0) return error_of(failure);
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
      return error_now();
    }
    if (sent == 0) return error_of(EPIPE);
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
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return error_now();
  }
}

bool is_timeout(const SystemError& error) { return error.code == ETIMEDOUT; }

}  // namespace quillory::platform
