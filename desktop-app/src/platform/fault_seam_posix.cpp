#include "platform/fault_seam.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/detail/fault_check.h"

namespace quillory::platform {
namespace {

struct ArmedFault {
  FaultPoint point;
  int error;
  int remaining;
  int skip;
  std::string name_filter;
};

std::atomic<bool> g_armed{false};

std::mutex& faults_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<ArmedFault>& armed_faults() {
  static std::vector<ArmedFault> faults;
  return faults;
}

}  // namespace

void inject_fault(FaultPoint point, int error, int times, int skip, std::string name_filter) {
  if (times <= 0) return;
  std::lock_guard lock(faults_mutex());
  armed_faults().push_back(
      ArmedFault{point, error, times, skip < 0 ? 0 : skip, std::move(name_filter)});
  g_armed.store(true, std::memory_order_release);
}

void clear_faults() {
  std::lock_guard lock(faults_mutex());
  armed_faults().clear();
  g_armed.store(false, std::memory_order_release);
}

namespace detail {

bool faults_armed() { return g_armed.load(std::memory_order_acquire); }

std::optional<int> take_fault_slow(FaultPoint point, std::string_view name,
                                   std::string_view other_name) {
  std::lock_guard lock(faults_mutex());
  auto& faults = armed_faults();
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (it->point != point) continue;
    if (!it->name_filter.empty() && it->name_filter != name &&
        !(!other_name.empty() && it->name_filter == other_name)) {
      continue;
    }
    if (it->skip > 0) {
      --it->skip;
      continue;
    }
    const int error = it->error;
    if (--it->remaining <= 0) faults.erase(it);
    if (faults.empty()) g_armed.store(false, std::memory_order_release);
    return error;
  }
  return std::nullopt;
}

}  // namespace detail

namespace errors {
const int no_entry = ENOENT;
const int exists = EEXIST;
const int io = EIO;
const int no_space = ENOSPC;
const int busy = EBUSY;
const int access = EACCES;
const int perm = EPERM;
const int again = EAGAIN;
const int not_dir = ENOTDIR;
const int is_dir = EISDIR;
const int loop = ELOOP;
const int not_empty = ENOTEMPTY;
const int name_too_long = ENAMETOOLONG;
const int invalid = EINVAL;
const int read_only = EROFS;
const int cross_device = EXDEV;
const int interrupted = EINTR;
const int bad_fd = EBADF;
const int not_supported = EOPNOTSUPP;
const int no_system = ENOSYS;
const int text_busy = ETXTBSY;
const int pipe = EPIPE;
}  // namespace errors

}  // namespace quillory::platform
