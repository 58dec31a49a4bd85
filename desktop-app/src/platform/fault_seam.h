#pragma once
// Test-only fault injection for the platform layer: a chosen call fails with a chosen errno
// before it reaches the OS. Tests run as root, so access and sharing failures cannot be made
// for real. Production code never calls these; with no fault armed the cost is one atomic load.

#include <string>

namespace quillory::platform {

enum class FaultPoint {
  open,            // open_beneath (existing entries), open_absolute_directory, reopen_fd, read_file_facts_at
  create,          // open_beneath with create_new / open_or_create
  write,           // write_some, write_all
  read,            // read_some, read_some_at
  sync,            // sync_fd, sync_data_fd
  rename,          // rename_beneath (name filter: either name)
  remove,          // remove_beneath
  make_directory,  // make_directory_beneath
  link,            // link_fd_beneath
  set_mode,        // set_mode_fd
  read_facts,      // read_file_facts, read_file_facts_beneath, read_volume_facts
  list_directory,  // list_directory
  lock,            // lock_exclusive_no_wait
  unlock,          // unlock
  truncate,        // truncate_fd
  seek,            // seek_fd
  final_path,      // final_path
  duplicate,       // duplicate_fd
  signal,          // ChildProcess::signal, ChildProcess::signal_group
};

// The next `times` calls at `point` (after skipping `skip` such calls) fail with errno `error`.
// With a name filter only calls whose name argument equals it count; calls without a name
// never match a filter. Several armed faults are consulted in the order they were armed.
void inject_fault(FaultPoint point, int error, int times = 1, int skip = 0, std::string name_filter = {});
void clear_faults();

// Clears every armed fault when it goes out of scope (and when made).
class ScopedFaults {
 public:
  ScopedFaults() { clear_faults(); }
  ~ScopedFaults() { clear_faults(); }
  ScopedFaults(const ScopedFaults&) = delete;
  ScopedFaults& operator=(const ScopedFaults&) = delete;
};

// Errno values for tests, which include no OS headers.
namespace errors {
extern const int no_entry, exists, io, no_space, busy, access, perm, again, not_dir, is_dir,
    loop, not_empty, name_too_long, invalid, read_only, cross_device, interrupted, bad_fd,
    not_supported, no_system, text_busy, pipe;
}

}  // namespace quillory::platform
