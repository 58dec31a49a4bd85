#include "platform/process_info.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/detail/fault_check.h"
#include "platform/detail/posix_call.h"

namespace quillory::platform {

using detail::fail_with;

namespace {

// Whole small /proc file; these files report a size of 0, so they are read to the end.
SysResult<std::string> read_proc_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) return fail_with(errno);
  UniqueFd held(fd);
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(held.get(), buffer, sizeof buffer);
    if (got == -1) {
      if (errno == EINTR) continue;
      return fail_with(errno);
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

bool parse_hex(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return error == std::errc() && end == text.data() + text.size();
}

bool parse_dec(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  return error == std::errc() && end == text.data() + text.size();
}

// The next space-separated field of a maps line.
std::string_view next_field(std::string_view& rest) {
  const std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  const std::size_t end = rest.find(' ');
  std::string_view field = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  return field;
}

}  // namespace

std::uint32_t parent_process_id() { return static_cast<std::uint32_t>(::getppid()); }

SysResult<UniqueFd> open_current_executable_image() {
  if (auto fault = detail::take_fault(FaultPoint::open)) return fail_with(*fault);
  auto done = detail::retry_call_unchecked([] { return ::open("/proc/self/exe", O_PATH | O_CLOEXEC); });
  if (!done) return std::unexpected(done.error());
  return UniqueFd(*done);
}

std::uint32_t current_thread_id() { return static_cast<std::uint32_t>(::gettid()); }

SysResult<bool> own_thread_running(std::uint32_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return fail_with(errno);
  char buffer[512];
  const std::size_t read = std::fread(buffer, 1, sizeof(buffer) - 1, file);
  std::fclose(file);
  const std::string_view text(buffer, read);
  // "pid (comm) S ...": the name may hold spaces and parentheses, the state follows the last ")".
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos || close + 2 >= text.size()) return fail_with(EINVAL);
  return text[close + 2] == 'R';
}

SysResult<std::string> canonicalize_path(std::string_view path) {
  const std::string text(path);
  if (text.find('\0') != std::string::npos) return fail_with(EINVAL);
  char* resolved = ::realpath(text.c_str(), nullptr);
  if (resolved == nullptr) return fail_with(errno);
  std::string result(resolved);
  ::free(resolved);
  return result;
}

SysResult<std::vector<MemoryMapping>> read_own_memory_mappings() {
  auto text = read_proc_file("/proc/self/maps");
  if (!text) return std::unexpected(text.error());
  std::vector<MemoryMapping> mappings;
  std::string_view all = *text;
  while (!all.empty()) {
    const std::size_t end = all.find('\n');
    std::string_view line = all.substr(0, end);
    all = end == std::string_view::npos ? std::string_view{} : all.substr(end + 1);
    if (line.empty()) continue;
    MemoryMapping mapping;
    std::string_view rest = line;
    const std::string_view range = next_field(rest);
    const std::string_view permissions = next_field(rest);
    const std::string_view offset = next_field(rest);
    const std::string_view device = next_field(rest);
    const std::string_view inode = next_field(rest);
    const std::size_t dash = range.find('-');
    const std::size_t colon = device.find(':');
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    if (dash == std::string_view::npos || colon == std::string_view::npos ||
        !parse_hex(range.substr(0, dash), mapping.start) || !parse_hex(range.substr(dash + 1), mapping.end) ||
        !parse_hex(offset, mapping.offset) || !parse_hex(device.substr(0, colon), major) ||
        !parse_hex(device.substr(colon + 1), minor) || !parse_dec(inode, mapping.inode)) {
      return fail_with(EIO);
    }
    mapping.device = ::makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor));
    mapping.permissions = std::string(permissions);
    const std::size_t path_start = rest.find_first_not_of(' ');
    if (path_start != std::string_view::npos) mapping.path = std::string(rest.substr(path_start));
    mappings.push_back(std::move(mapping));
  }
  return mappings;
}

std::uint64_t own_entry_point() { return static_cast<std::uint64_t>(::getauxval(AT_ENTRY)); }

SysResult<UniqueFd> open_process(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return fail_with(ESRCH);
  const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
  if (fd == -1) return fail_with(errno);
  return UniqueFd(static_cast<int>(fd));
}

bool is_no_such_process(const SystemError& error) { return error.code == ESRCH; }

SysResult<bool> process_has_ended(int pidfd) {
  // A pidfd becomes readable when its process ends.
  struct pollfd entry {pidfd, POLLIN, 0};
  auto done = detail::retry_call_unchecked([&] { return ::poll(&entry, 1, 0); });
  if (!done) return std::unexpected(done.error());
  if ((entry.revents & POLLNVAL) != 0) return fail_with(EBADF);
  return *done > 0;
}

SysResult<std::string> process_image_path(std::uint32_t pid) {
  if (pid == 0) return fail_with(ESRCH);
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  // Image paths are at most PATH_MAX, but the buffer grows rather than trusting that.
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t got = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (got < 0) return fail_with(errno);
    if (got == 0) return fail_with(ENOENT);  // an ended process has no image left to name
    if (static_cast<std::size_t>(got) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(got));
    if (buffer.size() >= (1U << 20)) return fail_with(ENAMETOOLONG);
    buffer.resize(buffer.size() * 2);
  }
}

SysResult<std::int64_t> system_uptime_ms() {
  struct timespec now {};
  if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return fail_with(errno);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace quillory::platform
