#include "lib/executable_lease.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

#include "git/executable_checks.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "platform/local_socket.h"
#include "platform/path_lookup.h"
#include "platform/process.h"
#include "platform/process_info.h"

namespace quillory::lib {

namespace {

using common::fail;
using common::Result;

constexpr std::string_view kPathUnavailable = "native_current_process_path_unavailable";
constexpr std::string_view kCanonicalUnavailable = "native_current_executable_canonical_unavailable";
constexpr std::string_view kExecutableChanged = "native_current_executable_changed";
constexpr std::string_view kLeaseChanged = "native_current_process_executable_lease_changed";
constexpr std::string_view kMappedMismatch = "native_current_process_mapped_path_mismatch";
constexpr std::size_t kMaxPathUnits = 32'767;

std::unexpected<common::ErrorText> fail_code(std::string_view code) { return fail(std::string(code)); }

Result<std::string> canonicalize(std::string_view path, std::string_view code) {
  auto canonical = platform::canonicalize_path(path);
  if (!canonical) return fail_code(code);
  return std::move(*canonical);
}

// Equal as paths: the same components in order, separators and "." components not counting.
// Names on this system differ by case, so components compare exactly.
bool same_path(std::string_view a, std::string_view b) {
  auto components = [](std::string_view text) {
    std::vector<std::string> parts;
    for (const auto& part : std::filesystem::path(std::string(text))) {
      const std::string name = part.string();
      if (name.empty() || name == ".") continue;
      parts.push_back(name);
    }
    return parts;
  };
  return components(a) == components(b);
}

std::uint32_t own_pid() { return static_cast<std::uint32_t>(platform::current_process_id()); }

// Volume and file id only: the image and the held file are one file exactly when these match.
bool same_file_id(const native::ExecutableFileIdentity& a, const native::ExecutableFileIdentity& b) {
  return a.volume_serial == b.volume_serial && a.file_id_high == b.file_id_high && a.file_id_low == b.file_id_low;
}

// An O_PATH descriptor of an absolute path, the last name not followed; nothing on any failure.
std::optional<platform::UniqueFd> open_mapped_path(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos || path.front() != '/') return std::nullopt;
  platform::PathOpenOptions options;
  options.access = platform::Access::path_only;
  auto opened = platform::open_path(path, options);
  if (!opened) return std::nullopt;
  return std::move(*opened);
}

std::optional<std::string> resolved_name(std::string_view path) {
  auto opened = open_mapped_path(path);
  if (!opened) return std::nullopt;
  auto final = platform::final_path(opened->get());
  if (!final) return std::nullopt;
  return std::move(*final);
}

// The identity of the image the system runs for this process (it follows the mapped file even
// after its name was removed or taken over).
std::optional<native::ExecutableFileIdentity> running_image_identity() {
  auto image = platform::open_current_executable_image();
  if (!image) return std::nullopt;
  auto identity = native::read_file_identity(image->get());
  if (!identity) return std::nullopt;
  return *identity;
}

// Exactly `into.size()` bytes from the current position; fewer means a failed read.
bool read_exactly(int fd, std::span<std::byte> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    auto got = platform::read_some(fd, into.subspan(done));
    if (!got || *got == 0) return false;
    done += *got;
  }
  return true;
}

struct FileLook {
  native::ExecutableFileIdentity identity;
  std::string digest;
  std::string architecture;
  std::uint16_t machine = 0;
};

// Identity (valid), machine and, with `hash`, digest through one held descriptor.
Result<FileLook> look_through(int handle, bool hash) {
  FileLook look;
  auto identity = git::read_checked_file_identity(handle);
  if (!identity) return std::unexpected(identity.error());
  look.identity = *identity;
  if (hash) {
    auto digest = native::hash_detached_executable(handle);
    if (!digest) return std::unexpected(digest.error());
    look.digest = std::move(*digest);
  }
  auto machine = read_executable_pe_machine(handle);
  if (!machine) return std::unexpected(machine.error());
  look.machine = *machine;
  auto architecture = native::executable_machine_name(*machine);
  if (!architecture) return std::unexpected(architecture.error());
  look.architecture = std::move(*architecture);
  return look;
}

// A rename over the executable (or its removal) is the one change this system allows while
// the program runs: the held file then has no name left, or its path names another file.
bool executable_was_replaced(const CurrentExecutableLease& lease) {
  auto held = native::read_file_identity(lease.handle());
  if (held && held->link_count == 0) return true;
  auto opened = open_mapped_path(lease.canonical_path());
  if (!opened) return false;  // missing name: the checks below report it with their own codes
  auto named = native::read_file_identity(opened->get());
  return named && !same_file_id(*named, lease.identity());
}

std::string launch_name_fields(std::string_view launch, std::string_view canonical) {
  auto plain_lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  };
  std::string fields = " launch_name=";
  fields += plain_lower(launch) == plain_lower(canonical) ? "final" : "another";
  fields += " launch_drive=";
  fields += native::classify_path_drive(launch);
  return fields;
}

Result<std::unique_ptr<CurrentExecutableLease>> acquire(std::string& launch_out, std::string& canonical_out) {
  // 1-2. The launch path and its canonical form.
  auto launch = platform::current_executable_path();
  if (!launch) return fail_code(kPathUnavailable);
  launch_out = *launch;
  auto canonical = canonicalize(*launch, kPathUnavailable);
  if (!canonical) return std::unexpected(canonical.error());
  canonical_out = *canonical;

  // 3. First look at the process.
  auto start_first = runtime::read_process_start_identity(own_pid());
  if (!start_first) return std::unexpected(start_first.error());
  auto module_first = read_current_main_module();
  if (!module_first) return std::unexpected(module_first.error());

  // 4. The canonical path is its own canonical form.
  auto again = canonicalize(*canonical, kCanonicalUnavailable);
  if (!again) return std::unexpected(again.error());
  if (!same_path(*again, *canonical)) return fail("native_current_executable_path_not_canonical");

  // 5-6. The held descriptor H1, looked at twice.
  auto held = native::open_detached_executable(*canonical);
  if (!held) return std::unexpected(held.error());
  // The content is hashed once, here: the digest holds for as long as the file keeps the
  // identity read around the hash (volume, inode, size and last write time), which every
  // later step compares.
  auto first = look_through(held->get(), /*hash=*/true);
  if (!first) return std::unexpected(first.error());
  auto checked = git::read_checked_file_identity(held->get());
  if (!checked) return std::unexpected(checked.error());
  if (!native::same_executable_file(*checked, first->identity)) return fail_code(kExecutableChanged);

  // 7-8. A second, independent descriptor must see the same file.
  {
    auto second_handle = native::open_detached_executable(*canonical);
    if (!second_handle) return std::unexpected(second_handle.error());
    auto second = look_through(second_handle->get(), /*hash=*/false);
    if (!second) return std::unexpected(second.error());
    if (!native::same_executable_file(second->identity, first->identity) ||
        second->architecture != first->architecture) {
      return fail_code(kExecutableChanged);
    }
  }
  std::string path_digest = git::utf16_sha256_hex(*canonical);

  // 9. Through H1 again.
  auto later = git::read_checked_file_identity(held->get());
  if (!later) return std::unexpected(later.error());
  auto later_machine = read_executable_pe_machine(held->get());
  if (!later_machine) return std::unexpected(later_machine.error());
  auto final = read_final_path_by_handle(held->get());
  if (!final) return std::unexpected(final.error());

  // 10. The mapped image is the held file.
  if (auto mapped = check_mapped_path_matches_held(module_first->mapped_name, held->get(), *final); !mapped) {
    return std::unexpected(mapped.error());
  }

  // 11. The canonical path still names the held file's path.
  auto third = canonicalize(*canonical, kCanonicalUnavailable);
  if (!third) return std::unexpected(third.error());
  if (!same_path(*third, *canonical) || *third != *final) {
    return fail("native_current_executable_handle_path_mismatch");
  }

  // 12-13. Second look at the process.
  auto module_second = read_current_main_module();
  if (!module_second) return std::unexpected(module_second.error());
  auto start_second = runtime::read_process_start_identity(own_pid());
  if (!start_second) return std::unexpected(start_second.error());
  if (!main_modules_equal(*module_first, *module_second) || *start_first != *start_second) {
    return fail("native_current_process_main_module_changed");
  }
  if (auto mapped = check_mapped_path_matches_held(module_second->mapped_name, held->get(), *final); !mapped) {
    return std::unexpected(mapped.error());
  }

  // 14. Nothing recorded moved while the lease was being built.
  auto architecture_again = native::executable_machine_name(*later_machine);
  if (!native::same_executable_file(*later, first->identity) ||
      !architecture_again || *architecture_again != first->architecture) {
    return fail_code(kLeaseChanged);
  }

  // 15.
  CurrentExecutableLease::Parts parts;
  parts.canonical_path = std::move(*canonical);
  parts.path_digest = std::move(path_digest);
  parts.content_digest = std::move(first->digest);
  parts.architecture = std::move(first->architecture);
  parts.identity = first->identity;
  parts.start_identity = std::move(*start_first);
  parts.main_module = std::move(*module_second);
  parts.final_path = std::move(*final);
  parts.handle = std::move(*held);
  parts.machine = *later_machine;
  return std::make_unique<CurrentExecutableLease>(std::move(parts));
}

}  // namespace

bool main_modules_equal(const CurrentMainModule& a, const CurrentMainModule& b) {
  return a.mapped_name == b.mapped_name && a.module_handle == b.module_handle && a.image_base == b.image_base &&
         a.entry_point == b.entry_point && a.image_size == b.image_size && a.region_base == b.region_base &&
         a.allocation_base == b.allocation_base && a.region_size == b.region_size &&
         a.region_permissions == b.region_permissions && a.mapped_device == b.mapped_device &&
         a.mapped_inode == b.mapped_inode;
}

ExecutableLeaseSnapshot snapshot_executable_lease(const CurrentExecutableLease& lease) {
  return ExecutableLeaseSnapshot{lease.canonical_path(), lease.path_digest(), lease.content_digest(),
                                 lease.architecture(), lease.identity()};
}

Result<CurrentMainModule> read_current_main_module() {
  const std::uint64_t entry = platform::own_entry_point();
  auto mappings = platform::read_own_memory_mappings();
  if (entry == 0 || !mappings) return fail("native_current_process_main_module_unavailable");
  const platform::MemoryMapping* at_entry = nullptr;
  for (const auto& mapping : *mappings) {
    if (mapping.start <= entry && entry < mapping.end) at_entry = &mapping;
  }
  if (at_entry == nullptr) return fail("native_current_process_main_module_unavailable");
  if (at_entry->path.empty() || at_entry->path.size() > kMaxPathUnits) {
    return fail("native_current_process_mapped_path_unavailable");
  }

  // The image is every mapping of the file that holds the entry point.
  CurrentMainModule module;
  module.mapped_name = at_entry->path;
  module.mapped_device = at_entry->device;
  module.mapped_inode = at_entry->inode;
  module.entry_point = entry;
  std::uint64_t base = at_entry->start;
  std::uint64_t end = at_entry->end;
  for (const auto& mapping : *mappings) {
    if (mapping.inode != at_entry->inode || mapping.device != at_entry->device || mapping.path != at_entry->path) {
      continue;
    }
    base = std::min(base, mapping.start);
    end = std::max(end, mapping.end);
  }
  module.module_handle = base;
  module.image_base = base;
  module.image_size = end - base;
  const platform::MemoryMapping* region = nullptr;
  for (const auto& mapping : *mappings) {
    if (mapping.start <= base && base < mapping.end) region = &mapping;
  }
  if (region != nullptr) {
    module.region_base = region->start;
    module.allocation_base = region->start;
    module.region_size = region->end - region->start;
    module.region_permissions = region->permissions;
  }

  const bool valid = region != nullptr && module.module_handle == module.image_base && module.image_size != 0 &&
                     module.region_base == module.module_handle && module.entry_point >= module.module_handle &&
                     module.entry_point < module.image_base + module.image_size &&
                     module.allocation_base == module.module_handle && module.region_size != 0 &&
                     module.region_size <= module.image_size && region->inode == module.mapped_inode &&
                     region->device == module.mapped_device && module.mapped_inode != 0 &&
                     module.mapped_name.find('\0') == std::string::npos;
  if (!valid) return fail("native_current_process_main_module_invalid");
  return module;
}

Result<std::uint16_t> read_executable_pe_machine(int held) {
  auto clone = platform::reopen_fd(held, platform::Access::read);
  if (!clone) return fail("native_detached_process_executable_clone_failed");
  if (!platform::seek_fd(clone->get(), 0, 0)) return fail("native_detached_process_executable_pe_seek_failed");
  std::array<std::byte, 64> header{};
  if (!read_exactly(clone->get(), header)) return fail("native_detached_process_executable_pe_read_failed");
  auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(header[at]); };
  // ELF: magic, class (1 = 32-bit, 2 = 64-bit), data (1 = little, 2 = big endian), e_machine at 18.
  if (byte(0) != 0x7F || byte(1) != 'E' || byte(2) != 'L' || byte(3) != 'F' || (byte(4) != 1 && byte(4) != 2) ||
      (byte(5) != 1 && byte(5) != 2)) {
    return fail("native_detached_process_executable_pe_invalid");
  }
  auto identity = git::read_checked_file_identity(clone->get());
  if (!identity) return std::unexpected(identity.error());
  if (identity->size < header.size()) return fail("native_detached_process_executable_pe_invalid");
  const bool little = byte(5) == 1;
  return static_cast<std::uint16_t>(little ? (byte(18) | (byte(19) << 8)) : ((byte(18) << 8) | byte(19)));
}

Result<std::string> read_final_path_by_handle(int handle) {
  auto path = platform::final_path(handle);
  if (!path) return fail("native_current_executable_handle_path_unavailable");
  if (path->size() > kMaxPathUnits || path->find('\0') != std::string::npos) {
    return fail("native_current_executable_handle_path_invalid");
  }
  return std::move(*path);
}

std::string nt_path_device_class(std::string_view path) {
  std::filesystem::path folder{std::string(path)};
  if (path.empty() || !folder.is_absolute()) return "other";
  for (;;) {
    if (auto opened = platform::open_absolute_directory(folder.string())) {
      auto volume = platform::read_volume_facts(opened->get());
      if (!volume || volume->file_system_name == "unknown") return "other";
      std::string letters;
      for (char c : volume->file_system_name) {
        if (letters.size() == 20) break;
        if (c >= 'A' && c <= 'Z') letters.push_back(static_cast<char>(c - 'A' + 'a'));
        if (c >= 'a' && c <= 'z') letters.push_back(c);
      }
      return letters.empty() ? "other" : letters;
    }
    if (!folder.has_relative_path()) return "other";
    folder = folder.parent_path();
  }
}

Result<void> check_mapped_path_matches_held(std::string_view mapped_name, int held, std::string_view held_path) {
  auto held_identity = native::read_file_identity(held);
  const auto image = running_image_identity();
  // Whatever the names say, the image this process runs must be the held file itself.
  const bool image_is_held = held_identity && image && same_file_id(*image, *held_identity);
  if (image_is_held && mapped_name == held_path) return {};

  std::optional<native::ExecutableFileIdentity> mapped_identity;
  auto mapped = open_mapped_path(mapped_name);
  if (mapped) {
    if (auto identity = native::read_file_identity(mapped->get())) mapped_identity = *identity;
  }
  if (image_is_held && mapped_identity && same_file_id(*mapped_identity, *held_identity)) return {};

  std::string same_file = "unknown";
  if ((mapped_identity && held_identity && !same_file_id(*mapped_identity, *held_identity)) ||
      (image && held_identity && !same_file_id(*image, *held_identity))) {
    same_file = "no";
  }
  const auto mapped_resolved = resolved_name(mapped_name);
  const auto held_resolved = resolved_name(held_path);
  std::string names = "unavailable";
  if (mapped_resolved && held_resolved) names = *mapped_resolved == *held_resolved ? "equal" : "differ";
  auto held_final = platform::final_path(held);
  std::string text(kMappedMismatch);
  text += " same_file=" + same_file;
  text += std::string(" mapped_opens=") + (mapped ? "yes" : "no");
  text += " names_resolve=" + names;
  text += " mapped_device=" + nt_path_device_class(mapped_name);
  text += " held_device=" + nt_path_device_class(held_path);
  text += " held_drive=" + (held_final ? native::classify_path_drive(*held_final) : std::string("unavailable"));
  return fail(std::move(text));
}

Result<std::unique_ptr<CurrentExecutableLease>> acquire_current_executable_lease() {
  std::string launch;
  std::string canonical;
  auto lease = acquire(launch, canonical);
  if (!lease && lease.error().text().starts_with(kMappedMismatch)) {
    auto fields = launch_name_fields(launch, canonical);
    return fail(lease.error().text() + fields);
  }
  return lease;
}

Result<ExecutableLeaseSnapshot> verify_current_executable_lease(CurrentExecutableLease& lease) {
  std::lock_guard guard(lease.verification_);
  if (lease.poisoned_) return fail("native_current_process_executable_lease_poisoned");
  try {
    if (executable_was_replaced(lease)) return fail_code(kLeaseChanged);

    auto start = runtime::read_process_start_identity(own_pid());
    if (!start) return std::unexpected(start.error());
    auto module = read_current_main_module();
    if (!module) return std::unexpected(module.error());
    auto identity = git::read_checked_file_identity(lease.handle());
    if (!identity) return std::unexpected(identity.error());
    auto digest = native::hash_detached_executable(lease.handle());
    if (!digest) return std::unexpected(digest.error());
    auto machine = read_executable_pe_machine(lease.handle());
    if (!machine) return std::unexpected(machine.error());
    auto final = read_final_path_by_handle(lease.handle());
    if (!final) return std::unexpected(final.error());
    if (auto mapped = check_mapped_path_matches_held(module->mapped_name, lease.handle(), *final); !mapped) {
      return std::unexpected(mapped.error());
    }
    auto canonical = canonicalize(lease.canonical_path(), kCanonicalUnavailable);
    if (!canonical) return std::unexpected(canonical.error());

    const bool unchanged = *start == lease.start_identity() && main_modules_equal(*module, lease.main_module()) &&
                           native::same_executable_file(*identity, lease.identity()) &&
                           *digest == lease.content_digest() && *machine == lease.machine() &&
                           *final == lease.final_path() && *canonical == *final;
    if (!unchanged) return fail_code(kLeaseChanged);
    return snapshot_executable_lease(lease);
  } catch (...) {
    lease.poisoned_ = true;
    return fail("native_current_process_executable_lease_poisoned");
  }
}

Result<UpdateProcessAuthority> read_update_process_authority(CurrentExecutableLease& lease) {
  auto snapshot = verify_current_executable_lease(lease);
  if (!snapshot) return fail("update_acceptance_process_authority_invalid");
  const std::uint32_t pid = own_pid();
  auto process = runtime::capture_process_identity(pid);
  if (!process) return fail("update_acceptance_process_authority_invalid");
  return UpdateProcessAuthority{std::move(*snapshot), std::move(*process), pid};
}

void poison_executable_lease_for_test(CurrentExecutableLease& lease) {
  std::lock_guard guard(lease.verification_);
  lease.poisoned_ = true;
}

}  // namespace quillory::lib
