#pragma once
// The runtime launch cache of the installed runtime pieces.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "common/result.h"
#include "path_policy/identity.h"
#include "runtime/pinned.h"

namespace quillory::runtime {

// The runtime launch cache: per file, the digest last proved and the file's identity then, so
// that an unchanged file is not read again. A cache is bound to the identity of the running
// program's own executable; a file written for another install is ignored as a whole.
//
// One lock per cache path is held from load to save: two threads that use the same file take
// turns, so neither drops the other's entries. Saves go through the atomic replace of the
// guarded file access (unique temporary, flush, rename, folder flush): the file on disk is the
// whole old or the whole new one, never a mix and never missing.

inline constexpr std::string_view kRuntimeLaunchCacheFileName = "runtime-launch-cache-v1.json";
inline constexpr std::string_view kInstalledTreeCacheFileName = "installed-tree-cache-v1.json";
inline constexpr std::string_view kLaunchCacheSchema = "quillory.runtimeLaunchCache.v1";

struct CachedFile {
  path_policy::CachedIdentity identity;
  std::string sha256;
};

class RuntimeLaunchCache {
 public:
  RuntimeLaunchCache(std::string path, std::string install_identity, std::unique_lock<std::mutex> lock)
      : path_(std::move(path)), install_identity_(std::move(install_identity)), lock_(std::move(lock)) {}
  RuntimeLaunchCache(RuntimeLaunchCache&&) noexcept = default;
  RuntimeLaunchCache& operator=(RuntimeLaunchCache&&) noexcept = default;

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] const std::string& install_identity() const { return install_identity_; }
  [[nodiscard]] const std::map<std::string, CachedFile, std::less<>>& files() const { return files_; }

 private:
  friend RuntimeLaunchCache load_runtime_launch_cache(std::string_view, std::string_view);
  friend void record_launch_cache_entry(RuntimeLaunchCache&, std::string_view, const path_policy::CachedIdentity&,
                                        std::string_view);
  std::string path_;
  std::string install_identity_;
  std::map<std::string, CachedFile, std::less<>> files_;
  std::unique_lock<std::mutex> lock_;  // the path's lock, from load until the cache is dropped
};

// "unix-exe:" + device (16 hex) + ":" + inode (16 hex) + ":" + size + ":" + links + ":" +
// mtime ns + ":" + ctime ns, all of the running executable. Errors:
// "runtime_launch_cache_exe_unavailable:" + system text, or the open errors of the pin.
[[nodiscard]] common::Result<std::string> current_install_identity();
// The same text for an already held file.
[[nodiscard]] std::string format_install_identity(const PinnedFileIdentity& identity);

// Loads the cache at `path` bound to `install_identity`, first taking the path's lock (waits
// while another holder of the same path has it). Never fails: a missing, unreadable,
// unparsable, foreign or other-schema file gives an empty cache.
[[nodiscard]] RuntimeLaunchCache load_runtime_launch_cache(std::string_view path, std::string_view install_identity);

// True only when the entry under `key` has this identity (same form, every member) and its
// digest is byte-equal to `expected_sha256`.
[[nodiscard]] bool launch_cache_entry_matches(const RuntimeLaunchCache& cache, std::string_view key,
                                              const path_policy::CachedIdentity& identity,
                                              std::string_view expected_sha256);

// Stores (replaces) the entry; an empty key or a digest not of 64 lowercase hex digits is
// ignored.
void record_launch_cache_entry(RuntimeLaunchCache& cache, std::string_view key,
                               const path_policy::CachedIdentity& identity, std::string_view sha256);

// The compact file text (schema, install identity, files by key in byte order).
[[nodiscard]] std::string serialize_runtime_launch_cache(const RuntimeLaunchCache& cache);

// Writes the cache whole. Errors: "runtime_launch_cache_create_failed:",
// "runtime_launch_cache_write_failed:" (with the replace's own text).
[[nodiscard]] common::Result<void> save_runtime_launch_cache(const RuntimeLaunchCache& cache);

// pin_executable_with_digest, except that the file is not read when the cache holds, under
// `key`, an entry with the held identity and the expected digest; a newly proved digest is
// recorded before the final verify.
[[nodiscard]] common::Result<PinnedExecutable> pin_executable_with_digest_cached(
    std::string_view path, std::uint64_t expected_size, std::string_view expected_sha256, std::string_view role,
    RuntimeLaunchCache& cache, std::string_view key);

// With a cache the cached pin, without one the plain pin; the result unchanged.
[[nodiscard]] common::Result<PinnedExecutable> pin_with_optional_cache(std::string_view path,
                                                                       std::uint64_t expected_size,
                                                                       std::string_view expected_sha256,
                                                                       std::string_view role,
                                                                       RuntimeLaunchCache* cache,
                                                                       std::string_view key);

}  // namespace quillory::runtime
