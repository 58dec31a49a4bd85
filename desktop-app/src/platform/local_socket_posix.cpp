#include "platform/local_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <linux/sockios.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/detail/posix_call.h"

namespace quillory::platform {

using detail::fail_with_last_error;
using detail::retry_eintr;

namespace {

SysResult<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path) || path.find('\0') != std::string::npos) {
    return std::unexpected(SystemError{ENAMETOOLONG});
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

SysResult<UniqueFd> new_stream_socket() {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail_with_last_error();
  return UniqueFd(fd);
}

timeval to_timeval(std::chrono::milliseconds value) {
  timeval out{};
  out.tv_sec = static_cast<time_t>(value.count() / 1000);
  out.tv_usec = static_cast<suseconds_t>((value.count() % 1000) * 1000);
  return out;
}

}  // namespace

SysResult<void> ensure_private_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail_with_last_error();
  // Opened without following a final link, so a link planted at the name is refused.
  int fd = retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
  if (fd < 0) return fail_with_last_error();
  UniqueFd folder(fd);
  struct stat facts{};
  if (::fstat(folder.get(), &facts) != 0) return fail_with_last_error();
  if (!S_ISDIR(facts.st_mode)) return std::unexpected(SystemError{ENOTDIR});
  if (facts.st_uid != ::geteuid()) return std::unexpected(SystemError{EACCES});
  if ((facts.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0) return fail_with_last_error();
  return {};
}

SysResult<UniqueFd> lock_file_wait(const std::string& path) {
  int fd = retry_eintr([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); });
  if (fd < 0) return fail_with_last_error();
  UniqueFd lock(fd);
  if (retry_eintr([&] { return ::flock(lock.get(), LOCK_EX); }) != 0) return fail_with_last_error();
  return lock;
}

SysResult<UniqueFd> listen_local(const std::string& path, int backlog) {
  auto address = socket_address(path);
  if (!address) return std::unexpected(address.error());
  auto socket = new_stream_socket();
  if (!socket) return socket;
  // The owner-only folder is what keeps others out; the file mode is tightened as well. (The
  // process umask is not touched: it is shared by every thread.)
  int bound = ::bind(socket->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un));
  if (bound != 0) return std::unexpected(SystemError{errno == EADDRINUSE ? EEXIST : errno});
  if (::chmod(path.c_str(), 0600) != 0) return fail_with_last_error();
  if (::listen(socket->get(), backlog) != 0) return fail_with_last_error();
  return socket;
}

SysResult<UniqueFd> connect_local(const std::string& path) {
  auto address = socket_address(path);
  if (!address) return std::unexpected(address.error());
  auto socket = new_stream_socket();
  if (!socket) return socket;
  int done = retry_eintr([&] {
    return ::connect(socket->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un));
  });
  if (done != 0) return fail_with_last_error();
  return socket;
}

bool is_no_listener(const SystemError& error) { return error.code == ENOENT || error.code == ECONNREFUSED; }

SysResult<UniqueFd> accept_local(int listen_fd) {
  int fd = retry_eintr([&] { return ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC); });
  if (fd < 0) return fail_with_last_error();
  return UniqueFd(fd);
}

SysResult<PeerCredentials> peer_credentials(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return fail_with_last_error();
  return PeerCredentials{static_cast<std::uint32_t>(credentials.uid), static_cast<std::int32_t>(credentials.pid)};
}

SysResult<void> set_socket_timeouts(int fd, std::chrono::milliseconds receive, std::chrono::milliseconds send) {
  timeval receive_time = to_timeval(receive);
  timeval send_time = to_timeval(send);
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive_time, sizeof(receive_time)) != 0) return fail_with_last_error();
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_time, sizeof(send_time)) != 0) return fail_with_last_error();
  return {};
}

SysResult<void> send_all_socket(int fd, std::span<const std::byte> data) {
  while (!data.empty()) {
    ssize_t sent = retry_eintr([&] { return ::send(fd, data.data(), data.size(), MSG_NOSIGNAL); });
    if (sent < 0) return fail_with_last_error();
    if (sent == 0) return std::unexpected(SystemError{EPIPE});
    data = data.subspan(static_cast<std::size_t>(sent));
  }
  return {};
}

SysResult<std::size_t> receive_some_socket(int fd, std::span<std::byte> into) {
  ssize_t received = retry_eintr([&] { return ::recv(fd, into.data(), into.size(), 0); });
  if (received < 0) return fail_with_last_error();
  return static_cast<std::size_t>(received);
}

void shutdown_socket(int fd) { ::shutdown(fd, SHUT_RDWR); }

SysResult<void> remove_socket_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail_with_last_error();
  return {};
}

SysResult<SocketFileIdentity> socket_file_identity(const std::string& path) {
  struct stat facts{};
  if (::lstat(path.c_str(), &facts) != 0) return fail_with_last_error();
  if (!S_ISSOCK(facts.st_mode)) return std::unexpected(SystemError{EINVAL});
  return SocketFileIdentity{static_cast<std::uint64_t>(facts.st_dev), static_cast<std::uint64_t>(facts.st_ino)};
}

SysResult<bool> remove_socket_file_if(const std::string& path, const SocketFileIdentity& identity) {
  auto now = socket_file_identity(path);
  if (!now) {
    if (now.error().code == ENOENT || now.error().code == EINVAL) return false;
    return std::unexpected(now.error());
  }
  if (*now != identity) return false;
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return false;
    return fail_with_last_error();
  }
  return true;
}

namespace {

int poll_ms(std::chrono::milliseconds left) {
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
}

}  // namespace

SysResult<bool> wait_socket_readable(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{fd, POLLIN, 0};
    int ready = ::poll(&entry, 1, poll_ms(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail_with_last_error();
    }
    if (ready > 0) return true;
    if (left.count() <= 0) return false;
  }
}

SysResult<void> send_all_socket_until(int fd, std::span<const std::byte> data,
                                      std::chrono::steady_clock::time_point deadline) {
  while (!data.empty()) {
    ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      data = data.subspan(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent == 0) return std::unexpected(SystemError{EPIPE});
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail_with_last_error();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(SystemError{ETIMEDOUT});
    pollfd entry{fd, POLLOUT, 0};
    if (::poll(&entry, 1, poll_ms(left)) < 0 && errno != EINTR) return fail_with_last_error();
  }
  return {};
}

SysResult<std::size_t> socket_unread_bytes(int fd) {
  int queued = 0;
  if (::ioctl(fd, SIOCOUTQ, &queued) != 0) return fail_with_last_error();
  return static_cast<std::size_t>(std::max(queued, 0));
}

std::uint32_t current_process_uid() { return static_cast<std::uint32_t>(::geteuid()); }

std::int32_t current_process_id() { return static_cast<std::int32_t>(::getpid()); }

}  // namespace quillory::platform
