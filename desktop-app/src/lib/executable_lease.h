#pragma once
// The lease on the program's own executable. Taken by the first set-up step and kept until the
// process ends, it holds the executable file open and proves, by independent routes, that the
// file held is the image the system mapped into this process: /proc/self/exe, the executable's
// /proc/self/maps lines, two separately opened descriptors and the file now at the canonical
// path must all name one file (volume id + inode) with one content digest. This system cannot
// forbid a rename over a running executable, so a later verification finds such a replacement
// and answers "native_current_process_executable_lease_changed".

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/result.h"
#include "native/detached_executable.h"
#include "platform/unique_fd.h"
#include "runtime/process_identity.h"

namespace quillory::lib {

// The main image as the process's memory map shows it.
struct CurrentMainModule {
  std::string mapped_name;         // the path /proc/self/maps prints for the image (" (deleted)" kept)
  std::uint64_t module_handle = 0;  // load base: start of the image's first mapping
  std::uint64_t image_base = 0;
  std::uint64_t entry_point = 0;
  std::uint64_t image_size = 0;     // from the load base to the end of the image's last mapping
  std::uint64_t region_base = 0;    // the mapping at the image base
  std::uint64_t allocation_base = 0;
  std::uint64_t region_size = 0;
  std::string region_permissions;
  std::uint64_t mapped_device = 0;  // device and inode of the mapped file as the map prints them
  std::uint64_t mapped_inode = 0;
};

// Every field equal, the mapped names unit for unit.
[[nodiscard]] bool main_modules_equal(const CurrentMainModule& a, const CurrentMainModule& b);

// What a verified lease proved, as an owned copy.
struct ExecutableLeaseSnapshot {
  std::string canonical_path;
  std::string path_digest;     // SHA-256 of the canonical path as UTF-16LE, 64 lowercase hex
  std::string content_digest;  // SHA-256 of the file, 64 lowercase hex
  std::string architecture;    // "x86_64" or "arm64"
  native::ExecutableFileIdentity identity;
};

struct UpdateProcessAuthority {
  ExecutableLeaseSnapshot lease;
  runtime::NativeProcessIdentity process;
  std::uint32_t process_id = 0;
};

// Held for the life of the process (AppState keeps it); never changes after it is built, except
// its verification lock, which a verification that fails by a fault (not by an error value)
// poisons for good.
class CurrentExecutableLease {
 public:
  struct Parts {
    std::string canonical_path;
    std::string path_digest;
    std::string content_digest;
    std::string architecture;
    native::ExecutableFileIdentity identity;
    std::string start_identity;
    CurrentMainModule main_module;
    std::string final_path;  // the held descriptor's path as the system reports it
    platform::UniqueFd handle;
    std::uint16_t machine = 0;
  };
  explicit CurrentExecutableLease(Parts parts) : parts_(std::move(parts)) {}
  CurrentExecutableLease(const CurrentExecutableLease&) = delete;
  CurrentExecutableLease& operator=(const CurrentExecutableLease&) = delete;

  [[nodiscard]] const std::string& canonical_path() const { return parts_.canonical_path; }
  [[nodiscard]] const std::string& path_digest() const { return parts_.path_digest; }
  [[nodiscard]] const std::string& content_digest() const { return parts_.content_digest; }
  [[nodiscard]] const std::string& architecture() const { return parts_.architecture; }
  [[nodiscard]] const native::ExecutableFileIdentity& identity() const { return parts_.identity; }
  [[nodiscard]] const std::string& start_identity() const { return parts_.start_identity; }
  [[nodiscard]] const CurrentMainModule& main_module() const { return parts_.main_module; }
  [[nodiscard]] const std::string& final_path() const { return parts_.final_path; }
  [[nodiscard]] int handle() const { return parts_.handle.get(); }
  [[nodiscard]] std::uint16_t machine() const { return parts_.machine; }

 private:
  friend common::Result<ExecutableLeaseSnapshot> verify_current_executable_lease(CurrentExecutableLease& lease);
  friend void poison_executable_lease_for_test(CurrentExecutableLease& lease);

  Parts parts_;
  std::mutex verification_;
  bool poisoned_ = false;
};

// Takes the lease on the running executable. Called once by the first set-up step, which turns
// an error E into "windows_current_process_executable_lease_failed:" + E.
[[nodiscard]] common::Result<std::unique_ptr<CurrentExecutableLease>> acquire_current_executable_lease();

// Proves again, under the lease's verification lock, that the image, the held file and the file
// at the canonical path are still what the lease recorded; answers its snapshot.
[[nodiscard]] common::Result<ExecutableLeaseSnapshot> verify_current_executable_lease(CurrentExecutableLease& lease);

// The verified snapshot with this process's own identity and id, or exactly
// "update_acceptance_process_authority_invalid" (the inner detail is dropped).
[[nodiscard]] common::Result<UpdateProcessAuthority> read_update_process_authority(CurrentExecutableLease& lease);

[[nodiscard]] ExecutableLeaseSnapshot snapshot_executable_lease(const CurrentExecutableLease& lease);

// The main image's record from /proc/self/maps and the entry point. Errors:
// "native_current_process_main_module_unavailable", "native_current_process_mapped_path_unavailable",
// "native_current_process_main_module_invalid".
[[nodiscard]] common::Result<CurrentMainModule> read_current_main_module();

// The ELF machine value read through a fresh descriptor of the held one. Errors (the Part's
// PE-named codes are kept): "native_detached_process_executable_clone_failed",
// "..._pe_seek_failed", "..._pe_read_failed", "..._pe_invalid", "..._identity_invalid".
[[nodiscard]] common::Result<std::uint16_t> read_executable_pe_machine(int held);

// The held descriptor's path: "native_current_executable_handle_path_unavailable" when the
// system has none (a removed file), "native_current_executable_handle_path_invalid" for a path
// holding NUL or longer than 32767 bytes.
[[nodiscard]] common::Result<std::string> read_final_path_by_handle(int handle);

// Success when `mapped_name` names the held file (equal text, or a file with the held
// identity); else "native_current_process_mapped_path_mismatch" with the fields
// " same_file=", " mapped_opens=", " names_resolve=", " mapped_device=", " held_device=",
// " held_drive=".
[[nodiscard]] common::Result<void> check_mapped_path_matches_held(std::string_view mapped_name, int held,
                                                                  std::string_view held_path);

// The class of the volume a path lies on: the ASCII letters (at most 20, lowercased) of its
// file-system name ("ext", "tmpfs", "btrfs"), or "other".
[[nodiscard]] std::string nt_path_device_class(std::string_view path);

// Tests only: marks the verification lock poisoned, as a verification that faulted would.
void poison_executable_lease_for_test(CurrentExecutableLease& lease);

}  // namespace quillory::lib
