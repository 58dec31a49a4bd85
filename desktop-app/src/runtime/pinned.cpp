#include "runtime/pinned.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "common/digest.h"
#include "common/thread.h"
#include "path_policy/retried_open.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "platform/path_lookup.h"
#include "platform/thread_priority.h"

namespace quillory::runtime {

std::atomic<std::uint64_t> installed_tree_progress_done{0};
std::atomic<std::uint64_t> installed_tree_progress_total{0};

namespace {

constexpr std::string_view kExe = "pinned_windows_executable_";

std::string code(std::string_view role, std::string_view suffix) {
  std::string text = "pinned_";
  text.append(role).append("_").append(suffix);
  return text;
}

PinnedFileIdentity identity_from(const platform::FileFacts& facts) {
  PinnedFileIdentity identity;
  identity.volume_id = facts.volume_id;
  identity.inode = facts.inode;
  identity.size = facts.type == platform::FileType::directory ? 0 : facts.size;
  identity.modified_ns = facts.modified_ns;
  identity.changed_ns = facts.changed_ns;
  identity.link_count = facts.link_count;
  identity.mode = facts.mode;
  return identity;
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Two paths equal component by component (repeated and trailing separators aside).
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t next = path.find('/', at);
    if (next == std::string_view::npos) next = path.size();
    if (next > at) parts.push_back(path.substr(at, next - at));
    at = next + 1;
  }
  return parts;
}

bool same_path(std::string_view a, std::string_view b) {
  return is_absolute(a) == is_absolute(b) && components(a) == components(b);
}

}  // namespace

path_policy::CachedIdentity cached_identity_of(const PinnedFileIdentity& identity) {
  path_policy::CachedUnixIdentity unix_identity;
  unix_identity.device = identity.volume_id;
  unix_identity.inode = identity.inode;
  unix_identity.bytes = identity.size;
  unix_identity.mode = identity.mode;
  unix_identity.nlink = identity.link_count;
  unix_identity.mtime = identity.modified_ns / 1'000'000'000;
  unix_identity.mtime_nsec = identity.modified_ns % 1'000'000'000;
  unix_identity.ctime = identity.changed_ns / 1'000'000'000;
  unix_identity.ctime_nsec = identity.changed_ns % 1'000'000'000;
  return path_policy::CachedIdentity{unix_identity};
}

bool is_lower_hex_digest(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

common::Result<PinnedFileIdentity> read_pinned_identity(int handle, const platform::FileFacts* same_volume) {
  auto facts = same_volume != nullptr ? platform::read_file_facts_on_volume(handle, *same_volume)
                                      : platform::read_file_facts(handle);
  if (!facts) return common::fail(std::string(kExe) + "metadata_failed", facts.error().text());
  return identity_from(*facts);
}

common::Result<PinnedExecutable> open_pinned_executable(std::string_view path) {
  if (!is_absolute(path)) return common::fail(std::string(kExe) + "path_not_absolute");
  if (path.find('\0') != std::string_view::npos) return common::fail(std::string(kExe) + "path_invalid");
  // The probe holds whatever the name leads to without following a final link, so a link is
  // seen as a link; the read descriptor is then made from the probe, never from the name.
  auto probe = platform::open_path(path, {.access = platform::Access::path_only, .follow_final_link = false});
  if (!probe) return common::fail(std::string(kExe) + "open_failed", probe.error().text());
  auto probed = platform::read_file_facts(probe->get());
  if (!probed) return common::fail(std::string(kExe) + "metadata_failed", probed.error().text());
  if (probed->type != platform::FileType::regular) return common::fail(std::string(kExe) + "not_plain_file");
  auto held = platform::reopen_fd(probe->get(), platform::Access::read);
  if (!held) return common::fail(std::string(kExe) + "open_failed", held.error().text());
  auto identity = read_pinned_identity(held->get());
  if (!identity) return std::unexpected(identity.error());
  if (identity->volume_id != probed->volume_id || identity->inode != probed->inode) {
    return common::fail(std::string(kExe) + "identity_failed", "probe_and_handle_differ");
  }
  auto final_path = platform::final_path(held->get());
  if (!final_path) return common::fail(std::string(kExe) + "final_path_failed", final_path.error().text());
  return PinnedExecutable{std::move(*final_path), std::move(*held), *identity};
}

common::Result<void> verify_pinned_executable(const PinnedExecutable& pinned) {
  auto now = read_pinned_identity(pinned.handle.get());
  if (!now) return std::unexpected(now.error());
  if (!now->same_file_state(pinned.identity)) return common::fail(std::string(kExe) + "held_identity_changed");
  auto fresh = open_pinned_executable(pinned.final_path);
  if (!fresh) return std::unexpected(fresh.error());
  if (!same_path(fresh->final_path, pinned.final_path) || !fresh->identity.same_file_state(pinned.identity)) {
    return common::fail(std::string(kExe) + "path_identity_changed");
  }
  return common::ok();
}

namespace {

common::Result<void> read_exact_at(int fd, std::span<std::byte> into, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < into.size()) {
    auto read = platform::read_some_at(fd, into.subspan(got), offset + got);
    if (!read) return common::fail(std::string(kExe) + "pe_read_failed", read.error().text());
    if (*read == 0) return common::fail(std::string(kExe) + "pe_read_failed", "end_of_file");
    got += *read;
  }
  return common::ok();
}

}  // namespace

common::Result<std::uint16_t> read_pinned_executable_pe_header(const PinnedExecutable& pinned) {
  auto clone = platform::duplicate_fd(pinned.handle.get());
  if (!clone) return common::fail(std::string(kExe) + "clone_failed", clone.error().text());
  std::array<std::byte, 20> header{};
  if (auto read = read_exact_at(clone->get(), header, 0); !read) return std::unexpected(read.error());
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(header[i]); };
  if (byte(0) != 0x7f || byte(1) != 'E' || byte(2) != 'L' || byte(3) != 'F') {
    return common::fail(std::string(kExe) + "pe_invalid");
  }
  // e_machine at offset 18, in the byte order that EI_DATA (offset 5) names.
  std::uint16_t machine = 0;
  if (byte(5) == 1) {
    machine = static_cast<std::uint16_t>(byte(18) | (byte(19) << 8));
  } else if (byte(5) == 2) {
    machine = static_cast<std::uint16_t>((byte(18) << 8) | byte(19));
  } else {
    return common::fail(std::string(kExe) + "pe_invalid");
  }
  if (machine == 62) return kMachineX8664;
  if (machine == 183) return kMachineArm64;
  return machine;
}

common::Result<std::string> sha256_held_file_hex(int handle) {
  constexpr std::size_t kChunk = 1 << 20;
  // One buffer per thread, never zeroed: a tree of small files would otherwise pay for
  // clearing a whole chunk per file.
  thread_local const std::unique_ptr<std::byte[]> chunk = std::make_unique_for_overwrite<std::byte[]>(kChunk);
  const std::span<std::byte> buffer(chunk.get(), kChunk);
  common::Sha256Stream stream;
  std::uint64_t offset = 0;
  for (;;) {
    auto read = platform::read_some_at(handle, buffer, offset);
    if (!read) return common::fail(read.error().text());
    if (*read == 0) break;
    stream.update(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), *read));
    offset += *read;
  }
  const common::Sha256Digest digest = stream.finish();
  return common::hex_lower(digest);
}

common::Result<PinnedExecutable> pin_executable_with_digest(std::string_view path, std::uint64_t expected_size,
                                                            std::string_view expected_sha256, std::string_view role) {
  if (!is_lower_hex_digest(expected_sha256) || expected_size == 0) {
    return common::fail(code(role, "authority_invalid"));
  }
  auto pinned = open_pinned_executable(path);
  if (!pinned) return std::unexpected(pinned.error());
  if (pinned->identity.size != expected_size) return common::fail(code(role, "bytes_mismatch"));
  auto clone = platform::duplicate_fd(pinned->handle.get());
  if (!clone) return common::fail(std::string(kExe) + "clone_failed", clone.error().text());
  auto digest = sha256_held_file_hex(clone->get());
  if (!digest) return common::fail(code(role, "read_failed"), digest.error().text());
  if (*digest != expected_sha256) return common::fail(code(role, "sha256_mismatch"));
  if (auto verified = verify_pinned_executable(*pinned); !verified) return std::unexpected(verified.error());
  return std::move(*pinned);
}

common::Result<std::string> join_pinned_relative_path(std::string_view root, std::string_view relative,
                                                      std::string_view role) {
  if (!is_absolute(root)) return common::fail(code(role, "root_invalid"));
  if (relative.empty() || relative.front() == '/' || relative.back() == '/') {
    return common::fail(code(role, "path_invalid"));
  }
  std::string joined(root);
  while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  std::size_t at = 0;
  while (at <= relative.size()) {
    std::size_t next = relative.find('/', at);
    if (next == std::string_view::npos) next = relative.size();
    std::string_view name = relative.substr(at, next - at);
    if (name.empty() || name == "." || name == ".." || name.find(':') != std::string_view::npos ||
        name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos ||
        name.back() == ' ' || name.back() == '.') {
      return common::fail(code(role, "path_invalid"));
    }
    if (joined.back() != '/') joined.push_back('/');
    joined.append(name);
    at = next + 1;
  }
  return joined;
}

namespace {

struct EntryFacts {
  PinnedFileIdentity identity;
  bool is_directory = false;
};

common::Result<EntryFacts> read_entry_identity(int handle, std::string_view role,
                                               const platform::FileFacts* same_volume = nullptr) {
  auto facts = same_volume != nullptr ? platform::read_file_facts_on_volume(handle, *same_volume)
                                      : platform::read_file_facts(handle);
  if (!facts) return common::fail(code(role, "metadata_failed"), facts.error().text());
  if (facts->type == platform::FileType::symlink) return common::fail(code(role, "reparse_entry"));
  if (facts->type != platform::FileType::regular && facts->type != platform::FileType::directory) {
    return common::fail(code(role, "non_disk_entry"));
  }
  return EntryFacts{identity_from(*facts), facts->type == platform::FileType::directory};
}

}  // namespace

namespace {

common::Result<PinnedEntry> open_entry(std::string_view path, EntryKindExpected kind, EntryOpenMode mode,
                                       std::string_view role, std::chrono::steady_clock::time_point retry_deadline,
                                       const platform::FileFacts* same_volume) {
  if (!is_absolute(path)) return common::fail(code(role, "path_not_absolute"));
  if (path.find('\0') != std::string_view::npos) return common::fail(std::string(kExe) + "path_invalid");
  const auto now = std::chrono::steady_clock::now();
  const auto budget = retry_deadline > now ? retry_deadline - now : std::chrono::steady_clock::duration::zero();
  auto probe = path_policy::open_path_with_retry(path, std::chrono::duration_cast<std::chrono::nanoseconds>(budget),
                                                 /*metadata_only=*/true);
  if (!probe) return common::fail(code(role, "open_failed"), probe.error().text());
  auto facts = read_entry_identity(probe->get(), role, same_volume);
  if (!facts) return std::unexpected(facts.error());
  if (kind != EntryKindExpected::either && (kind == EntryKindExpected::directory) != facts->is_directory) {
    return common::fail(code(role, "type_mismatch"));
  }
  platform::UniqueFd handle = std::move(*probe);
  if (mode == EntryOpenMode::read_data && !facts->is_directory) {
    auto held = platform::reopen_fd(handle.get(), platform::Access::read);
    if (!held) return common::fail(code(role, "open_failed"), held.error().text());
    handle = std::move(*held);
  }
  auto final_path = platform::final_path(handle.get());
  if (!final_path) return common::fail(std::string(kExe) + "final_path_failed", final_path.error().text());
  return PinnedEntry{std::move(*final_path), std::move(handle), facts->identity, facts->is_directory};
}

}  // namespace

common::Result<PinnedEntry> open_pinned_entry(std::string_view path, EntryKindExpected kind, EntryOpenMode mode,
                                              std::string_view role,
                                              std::chrono::steady_clock::time_point retry_deadline) {
  return open_entry(path, kind, mode, role, retry_deadline, nullptr);
}

common::Result<void> verify_pinned_entry(const PinnedEntry& entry, std::string_view role,
                                         const platform::FileFacts* same_volume) {
  auto now = read_entry_identity(entry.handle.get(), role, same_volume);
  if (!now) return std::unexpected(now.error());
  if (!now->identity.same_file_state(entry.identity) || now->is_directory != entry.is_directory) {
    return common::fail(code(role, "held_identity_changed"));
  }
  const auto kind = entry.is_directory ? EntryKindExpected::directory : EntryKindExpected::file;
  auto fresh = open_entry(entry.final_path, kind, EntryOpenMode::metadata_only, role,
                          std::chrono::steady_clock::time_point{}, same_volume);
  if (!fresh) return std::unexpected(fresh.error());
  // Paths compare exactly: this file system tells letter case apart.
  if (!same_path(fresh->final_path, entry.final_path) || !fresh->identity.same_file_state(entry.identity) ||
      fresh->is_directory != entry.is_directory) {
    return common::fail(code(role, "path_identity_changed"));
  }
  return common::ok();
}

std::size_t hashing_worker_count(std::size_t files, bool background, unsigned parallelism) {
  std::size_t count = std::max<std::size_t>(files, 1);
  count = std::min<std::size_t>(count, parallelism == 0 ? 1 : parallelism);
  return std::min<std::size_t>(count, background ? 2 : 8);
}

std::vector<common::Result<std::string>> hash_held_files_in_parallel(std::vector<platform::UniqueFd> handles,
                                                                     bool background) {
  const std::size_t total = handles.size();
  std::vector<std::optional<common::Result<std::string>>> slots(total);
  const std::size_t workers = hashing_worker_count(total, background, std::thread::hardware_concurrency());
  std::vector<std::vector<std::pair<std::size_t, platform::UniqueFd>>> shares(workers);
  for (std::size_t i = 0; i < total; ++i) shares[i % workers].emplace_back(i, std::move(handles[i]));

  // Each worker writes only the slots of its own share, so the slots need no lock.
  auto work = [&slots, background](std::vector<std::pair<std::size_t, platform::UniqueFd>>& share) {
    std::optional<platform::ThreadPriorityState> previous;
    if (background) {
      if (auto entered = platform::enter_thread_background_mode()) previous = *entered;
    }
    for (auto& [index, handle] : share) {
      auto digest = sha256_held_file_hex(handle.get());
      installed_tree_progress_done.fetch_add(1);
      handle.reset();
      slots[index] = std::move(digest);
    }
    if (previous) (void)platform::leave_thread_background_mode(*previous);
  };

  std::vector<std::thread> threads;
  for (std::size_t w = 1; w < workers; ++w) {
    auto started = common::spawn_named("quillory-tree-hash", [&work, &shares, w] { work(shares[w]); });
    if (started) threads.push_back(std::move(*started));
  }
  if (workers > 0) {
    // The calling thread takes the first share itself; in background mode it runs as a worker
    // would, in the background class, and leaves it again.
    work(shares[0]);
  }
  for (auto& thread : threads) thread.join();

  std::vector<common::Result<std::string>> results;
  results.reserve(total);
  for (auto& slot : slots) {
    if (slot) {
      results.push_back(std::move(*slot));
    } else {
      results.push_back(common::fail("tree_hash_worker_panicked"));
    }
  }
  return results;
}

}  // namespace quillory::runtime
