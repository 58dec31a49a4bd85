#include "runtime/launch_cache.h"

#include <map>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "common/json.h"
#include "path_policy/project_root.h"
#include "path_policy/replace_write.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "platform/path_lookup.h"
#include "platform/process.h"
#include "platform/process_info.h"

namespace quillory::runtime {

namespace {

std::string hex16(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xf];
    value >>= 4;
  }
  return text;
}

std::unique_lock<std::mutex> lock_cache_path(std::string_view path) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> locks;
  std::mutex* mutex = nullptr;
  {
    std::lock_guard guard(registry_mutex);
    auto found = locks.find(path);
    if (found == locks.end()) found = locks.emplace(std::string(path), std::make_unique<std::mutex>()).first;
    mutex = found->second.get();
  }
  return std::unique_lock<std::mutex>(*mutex);
}

void load_entries(std::string_view path, std::string_view install_identity,
                  std::map<std::string, CachedFile, std::less<>>& files) {
  auto opened = platform::open_path(path, {.access = platform::Access::read, .follow_final_link = false});
  if (!opened) return;
  std::string text;
  std::vector<std::byte> buffer(1 << 16);
  for (;;) {
    auto read = platform::read_some(opened->get(), buffer);
    if (!read) return;
    if (*read == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), *read);
  }
  auto parsed = common::parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return;
  const auto schema = parsed->find("schemaVersion");
  const auto identity = parsed->find("installIdentity");
  const auto entries = parsed->find("files");
  if (schema == parsed->end() || identity == parsed->end() || entries == parsed->end()) return;
  if (!schema->is_string() || !identity->is_string() || !entries->is_object()) return;
  if (schema->get<std::string>() != kLaunchCacheSchema) return;
  if (identity->get<std::string>() != install_identity) return;
  std::map<std::string, CachedFile, std::less<>> kept;
  for (const auto& [key, value] : entries->items()) {
    if (!value.is_object() || !value.contains("identity") || !value.contains("sha256")) return;
    auto cached = path_policy::read_cached_identity(value["identity"]);
    if (!cached || !value["sha256"].is_string()) return;
    std::string digest = value["sha256"].get<std::string>();
    if (key.empty() || !is_lower_hex_digest(digest)) continue;
    kept.emplace(key, CachedFile{std::move(*cached), std::move(digest)});
  }
  files = std::move(kept);
}

common::Result<void> create_folders(std::string_view folder) {
  std::string at;
  std::size_t position = 0;
  while (position < folder.size()) {
    std::size_t next = folder.find('/', position + 1);
    if (next == std::string_view::npos) next = folder.size();
    at.assign(folder.substr(0, next));
    position = next;
    if (at == "/") continue;
    auto facts = platform::read_path_facts(at);
    if (facts && facts->type == platform::FileType::directory) continue;
    if (auto made = platform::make_directory_at_path(at, 0700); !made && made.error().kind() != platform::ErrorClass::exists) {
      return common::fail("runtime_launch_cache_create_failed", made.error().text());
    }
  }
  return common::ok();
}

}  // namespace

std::string format_install_identity(const PinnedFileIdentity& identity) {
  return "unix-exe:" + hex16(identity.volume_id) + ":" + hex16(identity.inode) + ":" + std::to_string(identity.size) +
         ":" + std::to_string(identity.link_count) + ":" + std::to_string(identity.modified_ns) + ":" +
         std::to_string(identity.changed_ns);
}

common::Result<std::string> current_install_identity() {
  auto path = platform::current_executable_path();
  if (!path) return common::fail("runtime_launch_cache_exe_unavailable", path.error().text());
  std::string resolved = *path;
  if (auto canonical = platform::canonicalize_path(*path)) resolved = *canonical;
  auto pinned = open_pinned_executable(resolved);
  if (!pinned) return std::unexpected(pinned.error());
  return format_install_identity(pinned->identity);
}

RuntimeLaunchCache load_runtime_launch_cache(std::string_view path, std::string_view install_identity) {
  RuntimeLaunchCache cache(std::string(path), std::string(install_identity), lock_cache_path(path));
  load_entries(path, install_identity, cache.files_);
  return cache;
}

bool launch_cache_entry_matches(const RuntimeLaunchCache& cache, std::string_view key,
                                const path_policy::CachedIdentity& identity, std::string_view expected_sha256) {
  auto found = cache.files().find(key);
  if (found == cache.files().end()) return false;
  if (!(found->second.identity == identity)) return false;
  if (!is_lower_hex_digest(found->second.sha256)) return false;
  return found->second.sha256 == expected_sha256;
}

void record_launch_cache_entry(RuntimeLaunchCache& cache, std::string_view key,
                               const path_policy::CachedIdentity& identity, std::string_view sha256) {
  if (key.empty() || !is_lower_hex_digest(sha256)) return;
  cache.files_.insert_or_assign(std::string(key), CachedFile{identity, std::string(sha256)});
}

std::string serialize_runtime_launch_cache(const RuntimeLaunchCache& cache) {
  nlohmann::ordered_json record;
  record["schemaVersion"] = kLaunchCacheSchema;
  record["installIdentity"] = cache.install_identity();
  nlohmann::ordered_json files = nlohmann::ordered_json::object();
  for (const auto& [key, entry] : cache.files()) {  // the map keeps byte order of keys
    nlohmann::ordered_json value;
    value["identity"] = path_policy::cached_identity_to_json(entry.identity);
    value["sha256"] = entry.sha256;
    files[key] = std::move(value);
  }
  record["files"] = std::move(files);
  return record.dump();
}

common::Result<void> save_runtime_launch_cache(const RuntimeLaunchCache& cache) {
  const std::string text = serialize_runtime_launch_cache(cache);
  const std::string& path = cache.path();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) {
    return common::fail("runtime_launch_cache_create_failed", "path_invalid");
  }
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  if (auto made = create_folders(folder); !made) return made;
  auto root = path_policy::open_project_root(folder);
  if (!root) return common::fail("runtime_launch_cache_create_failed", root.error().text());
  if (auto written = path_policy::project_rooted_write(*root, path.substr(slash + 1), std::string_view(text));
      !written) {
    return common::fail("runtime_launch_cache_write_failed", written.error().text());
  }
  return common::ok();
}

common::Result<PinnedExecutable> pin_executable_with_digest_cached(std::string_view path, std::uint64_t expected_size,
                                                                   std::string_view expected_sha256,
                                                                   std::string_view role, RuntimeLaunchCache& cache,
                                                                   std::string_view key) {
  const auto role_code = [&](std::string_view suffix) { return "pinned_" + std::string(role) + "_" + std::string(suffix); };
  if (!is_lower_hex_digest(expected_sha256) || expected_size == 0) return common::fail(role_code("authority_invalid"));
  auto pinned = open_pinned_executable(path);
  if (!pinned) return std::unexpected(pinned.error());
  if (pinned->identity.size != expected_size) return common::fail(role_code("bytes_mismatch"));
  const path_policy::CachedIdentity identity = cached_identity_of(pinned->identity);
  if (!launch_cache_entry_matches(cache, key, identity, expected_sha256)) {
    auto clone = platform::duplicate_fd(pinned->handle.get());
    if (!clone) return common::fail("pinned_windows_executable_clone_failed", clone.error().text());
    auto digest = sha256_held_file_hex(clone->get());
    if (!digest) return common::fail(role_code("read_failed"), digest.error().text());
    if (*digest != expected_sha256) return common::fail(role_code("sha256_mismatch"));
    record_launch_cache_entry(cache, key, identity, *digest);
  }
  if (auto verified = verify_pinned_executable(*pinned); !verified) return std::unexpected(verified.error());
  return std::move(*pinned);
}

common::Result<PinnedExecutable> pin_with_optional_cache(std::string_view path, std::uint64_t expected_size,
                                                         std::string_view expected_sha256, std::string_view role,
                                                         RuntimeLaunchCache* cache, std::string_view key) {
  if (cache != nullptr) return pin_executable_with_digest_cached(path, expected_size, expected_sha256, role, *cache, key);
  return pin_executable_with_digest(path, expected_size, expected_sha256, role);
}

}  // namespace quillory::runtime
