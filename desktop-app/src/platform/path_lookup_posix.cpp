#include "platform/path_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/detail/fault_check.h"
#include "platform/detail/file_ops_internal.h"
#include "platform/detail/posix_call.h"

namespace quillory::platform {

using detail::access_flags;
using detail::fail_with;
using detail::retry_call;
using detail::retry_call_unchecked;

namespace {

bool holds_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

}  // namespace

SysResult<UniqueFd> open_path(std::string_view path_view, const PathOpenOptions& options) {
  if (path_view.empty() || holds_nul(path_view)) return fail_with(EINVAL);
  const std::string path(path_view);
  const bool path_only = options.access == Access::path_only;
  int flags = access_flags(options.access) | O_CLOEXEC;
  if (!options.follow_final_link) flags |= O_NOFOLLOW;
  // A FIFO would hold the open until a peer appears.
  if (!path_only) flags |= O_NONBLOCK | O_NOCTTY;
  auto opened = retry_call(FaultPoint::open, path_view, {}, [&] { return ::open(path.c_str(), flags); });
  if (!opened) return std::unexpected(opened.error());
  UniqueFd fd(*opened);
  if (!path_only) {
    const int current = ::fcntl(fd.get(), F_GETFL);
    if (current == -1 || ::fcntl(fd.get(), F_SETFL, current & ~O_NONBLOCK) == -1) return fail_with(errno);
  }
  return fd;
}

SysResult<FileFacts> read_path_facts(std::string_view path_view) {
  if (path_view.empty() || holds_nul(path_view)) return fail_with(EINVAL);
  if (auto fault = detail::take_fault(FaultPoint::read_facts, path_view)) return fail_with(*fault);
  const std::string path(path_view);
  auto opened = retry_call_unchecked([&] { return ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
  if (!opened) return std::unexpected(opened.error());
  UniqueFd fd(*opened);
  return read_file_facts(fd.get());
}

SysResult<void> make_directory_at_path(std::string_view path_view, std::uint32_t mode) {
  if (path_view.empty() || holds_nul(path_view)) return fail_with(EINVAL);
  const std::string path(path_view);
  auto made = retry_call(FaultPoint::make_directory, path_view, {},
                         [&] { return ::mkdir(path.c_str(), static_cast<mode_t>(mode & 07777)); });
  if (!made) return std::unexpected(made.error());
  return {};
}

}  // namespace quillory::platform
