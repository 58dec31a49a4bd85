#include "chat/play_pack_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <set>
#include <utility>

#include "common/json.h"
#include "common/text.h"
#include "common/uuid.h"
#include "path_policy/create_directory.h"
#include "path_policy/directory_flush.h"
#include "path_policy/project_root.h"
#include "path_policy/remove.h"
#include "path_policy/stream_write.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "platform/volume_space.h"
#include "turn_records/play_pack_rules.h"

namespace quillory::chat {
namespace {

using common::fail;
using common::Result;

constexpr std::size_t kWriteBlockBytes = 8 * 1024;
constexpr std::size_t kStreamBufferBytes = 1024 * 1024;
constexpr std::string_view kGamePckMember = "play/game.pck";
constexpr std::string_view kWindowsPckMember = "play/windows.pck";

struct SplitPath {
  std::string folder;
  std::string name;
};

SplitPath split_path(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(path)};
  return {slash == 0 ? std::string("/") : std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

bool ends_with_pck(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (auto& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".pck";
}

bool is_directory_entry_name(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

struct ArchiveWriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct ArchiveReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using WriteArchive = std::unique_ptr<archive, ArchiveWriteDeleter>;
using ReadArchive = std::unique_ptr<archive, ArchiveReadDeleter>;
using Entry = std::unique_ptr<archive_entry, EntryDeleter>;

std::string archive_error(archive* a) {
  const char* text = archive_error_string(a);
  return text == nullptr ? std::string("archive error") : std::string(text);
}

// The bytes libarchive hands over go straight to the new file; its own error is kept so the
// caller reports the system's text rather than libarchive's.
struct Sink {
  int fd = -1;
  std::uint64_t written = 0;
  std::optional<platform::SystemError> error;
};

la_ssize_t sink_write(archive* a, void* data, const void* buffer, size_t length) {
  auto* sink = static_cast<Sink*>(data);
  auto wrote = platform::write_all(sink->fd, std::span(static_cast<const std::byte*>(buffer), length));
  if (!wrote) {
    sink->error = wrote.error();
    archive_set_error(a, wrote.error().code, "%s", wrote.error().text().c_str());
    return -1;
  }
  sink->written += length;
  return static_cast<la_ssize_t>(length);
}

// DOS time 1980-01-01 00:00:00: libarchive turns the entry's time into local DOS time.
std::time_t dos_epoch() {
  std::tm moment{};
  moment.tm_year = 80;
  moment.tm_mon = 0;
  moment.tm_mday = 1;
  moment.tm_isdst = -1;
  return std::mktime(&moment);
}

Entry member_entry(std::string_view name, std::uint64_t size) {
  Entry entry(archive_entry_new());
  archive_entry_set_pathname(entry.get(), std::string(name).c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
  archive_entry_set_mtime(entry.get(), dos_epoch(), 0);
  return entry;
}

Result<void> write_members(archive* a, const Sink& sink, std::string_view manifest_text, std::string_view pck_member,
                           int pck_fd, std::uint64_t pck_size) {
  const auto write_failed = [&]() {
    return fail("play_pack_archive_write_failed", sink.error ? sink.error->text() : archive_error(a));
  };
  auto manifest_entry = member_entry(kPlayPackManifestMember, manifest_text.size());
  if (archive_write_header(a, manifest_entry.get()) != ARCHIVE_OK) return write_failed();
  if (archive_write_data(a, manifest_text.data(), manifest_text.size()) !=
      static_cast<la_ssize_t>(manifest_text.size()))
    return write_failed();
  auto pck_entry = member_entry(pck_member, pck_size);
  if (archive_write_header(a, pck_entry.get()) != ARCHIVE_OK) return write_failed();
  std::vector<std::byte> buffer(kStreamBufferBytes);
  std::uint64_t copied = 0;
  while (true) {
    auto got = platform::read_some(pck_fd, buffer);
    if (!got) return fail("play_pack_pck_unreadable", got.error().text());
    if (*got == 0) break;
    copied += *got;
    // A pack file that grew after its size was read would overrun the declared size.
    if (copied > pck_size) return fail("play_pack_archive_write_failed", "pack file changed while it was read");
    if (archive_write_data(a, buffer.data(), *got) != static_cast<la_ssize_t>(*got)) return write_failed();
  }
  if (copied != pck_size) return fail("play_pack_archive_write_failed", "pack file changed while it was read");
  return common::ok();
}

Result<void> write_archive_to(int fd, Sink& sink, std::string_view manifest_text, std::string_view pck_member,
                              int pck_fd, std::uint64_t pck_size) {
  WriteArchive a(archive_write_new());
  if (!a) return fail("play_pack_archive_write_failed", "archive_write_new");
  sink.fd = fd;
  if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
      archive_write_set_format_option(a.get(), "zip", "compression", "deflate") != ARCHIVE_OK ||
      archive_write_set_format_option(a.get(), "zip", "compression-level", "1") != ARCHIVE_OK ||
      archive_write_set_format_option(a.get(), "zip", "zip64", nullptr) != ARCHIVE_OK ||
      archive_write_set_bytes_per_block(a.get(), static_cast<int>(kWriteBlockBytes)) != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(a.get(), 1) != ARCHIVE_OK)
    return fail("play_pack_archive_write_failed", archive_error(a.get()));
  if (archive_write_open2(a.get(), &sink, nullptr, sink_write, nullptr, nullptr) != ARCHIVE_OK)
    return fail("play_pack_archive_write_failed", sink.error ? sink.error->text() : archive_error(a.get()));
  if (auto wrote = write_members(a.get(), sink, manifest_text, pck_member, pck_fd, pck_size); !wrote) return wrote;
  if (archive_write_close(a.get()) != ARCHIVE_OK)
    return fail("play_pack_archive_write_failed", sink.error ? sink.error->text() : archive_error(a.get()));
  return common::ok();
}

// The new sibling is removed unless it was renamed over the destination.
struct TemporarySibling {
  const path_policy::ProjectRoot& folder;
  std::string name;
  bool kept = false;
  ~TemporarySibling() {
    if (!kept) (void)platform::remove_beneath(folder.handle(), name, false);
  }
};

Result<ReadArchive> open_zip_reader(int fd) {
  if (!platform::seek_fd(fd, 0, 0)) return fail("play_pack_invalid");
  ReadArchive a(archive_read_new());
  if (!a || archive_read_support_format_zip_seekable(a.get()) != ARCHIVE_OK ||
      archive_read_open_fd(a.get(), fd, kStreamBufferBytes) != ARCHIVE_OK)
    return fail("play_pack_invalid");
  return a;
}

// The next entry, none at the end; a broken entry is "play_pack_invalid".
Result<archive_entry*> next_entry(archive* a) {
  archive_entry* entry = nullptr;
  const int status = archive_read_next_header(a, &entry);
  if (status == ARCHIVE_EOF) return nullptr;
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return fail("play_pack_invalid");
  if (archive_entry_pathname(entry) == nullptr || !archive_entry_size_is_set(entry)) return fail("play_pack_invalid");
  return entry;
}

struct Directory {
  std::vector<std::string> file_names;
  std::uint64_t declared_total = 0;
};

// The directory as declared, refused before any member's bytes are read when it could not be
// unpacked within bounds.
Result<Directory> read_directory(int fd) {
  auto a = open_zip_reader(fd);
  if (!a) return std::unexpected(a.error());
  Directory directory;
  std::set<std::string, std::less<>> seen;
  while (true) {
    auto entry = next_entry(a->get());
    if (!entry) return std::unexpected(entry.error());
    if (*entry == nullptr) break;
    std::string name = archive_entry_pathname(*entry);
    const auto declared = static_cast<std::uint64_t>(archive_entry_size(*entry));
    if (archive_entry_size(*entry) < 0 || declared > kPlayPackMaxBytes) return fail("play_pack_invalid");
    if (!seen.insert(name).second || seen.size() > kPlayPackMaxMembers) return fail("play_pack_invalid");
    if (name == kPlayPackManifestMember && declared > kPlayPackManifestMaxBytes) return fail("play_pack_invalid");
    if (is_directory_entry_name(name)) continue;
    directory.declared_total += declared;
    directory.file_names.push_back(std::move(name));
  }
  return directory;
}

Result<std::string> read_manifest_member(int fd) {
  auto a = open_zip_reader(fd);
  if (!a) return std::unexpected(a.error());
  while (true) {
    auto entry = next_entry(a->get());
    if (!entry) return std::unexpected(entry.error());
    if (*entry == nullptr) return fail("play_pack_manifest_missing");
    if (std::string_view(archive_entry_pathname(*entry)) != kPlayPackManifestMember) continue;
    const auto declared = static_cast<std::uint64_t>(archive_entry_size(*entry));
    std::string text(static_cast<std::size_t>(declared) + 1, '\0');
    std::size_t have = 0;
    while (have < text.size()) {
      const auto got = archive_read_data(a->get(), text.data() + have, text.size() - have);
      if (got < 0) return fail("play_pack_invalid");
      if (got == 0) break;
      have += static_cast<std::size_t>(got);
    }
    if (have > declared) return fail("play_pack_invalid");
    text.resize(have);
    return text;
  }
}

bool is_ordinary_relative_path(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto end = std::min(name.find('/', start), name.size());
    const auto part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// Copies the current member into a new file beneath the destination, reading at most one byte
// more than the member declares.
Result<void> unpack_member(archive* a, const path_policy::ProjectRoot& destination, const std::string& name,
                           std::uint64_t declared, std::vector<std::byte>& buffer) {
  if (const auto slash = name.rfind('/'); slash != std::string::npos) {
    if (!path_policy::project_rooted_create_dir_all(destination, name.substr(0, slash))) return fail("play_pack_write_failed");
  }
  auto file = path_policy::project_rooted_create_stream(destination, name, 0644);
  if (!file) return fail("play_pack_write_failed");
  std::uint64_t total = 0;
  const std::uint64_t limit = declared + 1;
  while (total < limit) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - total));
    const auto got = archive_read_data(a, buffer.data(), want);
    // A member that is not whole is not left behind, whether the reader refused its data or it
    // yielded more than it declared.
    const auto drop = [&](std::string_view code) -> Result<void> {
      file->handle.reset();
      (void)path_policy::project_rooted_remove(destination, name);
      return fail(std::string(code));
    };
    if (got < 0) return drop("play_pack_write_failed");
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (total > declared) return drop("play_pack_member_oversize");
    if (!platform::write_all(file->handle.get(), std::span(buffer.data(), static_cast<std::size_t>(got))))
      return drop("play_pack_write_failed");
  }
  return common::ok();
}

Result<void> unpack_all(int fd, const path_policy::ProjectRoot& destination) {
  auto a = open_zip_reader(fd);
  if (!a) return std::unexpected(a.error());
  std::vector<std::byte> buffer(kStreamBufferBytes);
  while (true) {
    auto entry = next_entry(a->get());
    if (!entry) return std::unexpected(entry.error());
    if (*entry == nullptr) return common::ok();
    const std::string name = archive_entry_pathname(*entry);
    if (is_directory_entry_name(name)) {
      if (name == "play/") continue;
      auto trimmed = std::string_view(name);
      while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
      if (!turn_records::is_allowed_play_pack_member(trimmed)) return fail("play_pack_member_forbidden");
      continue;
    }
    if (!turn_records::is_allowed_play_pack_member(name)) return fail("play_pack_member_forbidden");
    if (!is_ordinary_relative_path(name)) return fail("play_pack_path_escape");
    const auto declared = static_cast<std::uint64_t>(archive_entry_size(*entry));
    if (auto unpacked = unpack_member(a->get(), destination, name, declared, buffer); !unpacked) return unpacked;
  }
}

}  // namespace

std::string play_pack_manifest_json(const PlayPackManifest& manifest) {
  std::string out = "{\"schemaVersion\":";
  common::append_json_string(out, manifest.schema_version);
  out += ",\"title\":";
  common::append_json_string(out, manifest.title);
  out += ",\"createdAt\":";
  common::append_json_string(out, manifest.created_at);
  out += ",\"mainScene\":";
  common::append_json_string(out, manifest.main_scene);
  out += ",\"entry\":{\"macos\":";
  common::append_json_string(out, manifest.entry.macos);
  out += ",\"windows\":";
  common::append_json_string(out, manifest.entry.windows);
  out += "}}";
  return out;
}

Result<PlayPackManifest> parse_play_pack_manifest(std::string_view text) {
  auto parsed = common::parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return fail("play_pack_invalid");
  const auto& top = *parsed;
  if (!common::require_exact_keys(top, {"schemaVersion", "title", "createdAt", "mainScene", "entry"})) return fail("play_pack_invalid");
  const auto& entry = top.at("entry");
  if (!entry.is_object() || !common::require_exact_keys(entry, {"macos", "windows"})) return fail("play_pack_invalid");
  for (const auto* value : {&top.at("schemaVersion"), &top.at("title"), &top.at("createdAt"), &top.at("mainScene"),
                            &entry.at("macos"), &entry.at("windows")})
    if (!value->is_string()) return fail("play_pack_invalid");
  return PlayPackManifest{.schema_version = top.at("schemaVersion").get<std::string>(),
                          .title = top.at("title").get<std::string>(),
                          .created_at = top.at("createdAt").get<std::string>(),
                          .main_scene = top.at("mainScene").get<std::string>(),
                          .entry = {.macos = entry.at("macos").get<std::string>(),
                                    .windows = entry.at("windows").get<std::string>()}};
}

nlohmann::json play_pack_manifest_value(const PlayPackManifest& manifest) {
  return nlohmann::json{{"schemaVersion", manifest.schema_version},
                        {"title", manifest.title},
                        {"createdAt", manifest.created_at},
                        {"mainScene", manifest.main_scene},
                        {"entry", {{"macos", manifest.entry.macos}, {"windows", manifest.entry.windows}}}};
}

Result<void> check_play_pack_members(const std::vector<std::string>& names) {
  for (const auto& name : names)
    if (!turn_records::is_allowed_play_pack_member(name)) return fail("play_pack_member_forbidden");
  bool manifest = false;
  bool pck = false;
  for (const auto& name : names) {
    manifest = manifest || name == kPlayPackManifestMember;
    pck = pck || ends_with_pck(name);
  }
  if (!manifest) return fail("play_pack_manifest_missing");
  if (!pck) return fail("play_pack_pck_missing");
  return common::ok();
}

Result<std::uint64_t> write_play_pack_archive(std::string_view title, std::string_view created_at,
                                              std::string_view pck_path, bool windows, std::string_view main_scene,
                                              std::string_view destination) {
  const auto pck_split = split_path(pck_path);
  auto pck_folder = path_policy::open_project_root(pck_split.folder);
  if (!pck_folder) return fail("play_pack_pck_unreadable", pck_folder.error().text());
  auto pck = platform::open_beneath(pck_folder->handle(), pck_split.name,
                                    {.access = platform::Access::read, .kind = platform::EntryKind::plain_file});
  if (!pck) return fail("play_pack_pck_unreadable", pck.error().text());
  auto pck_facts = platform::read_file_facts(pck->get());
  if (!pck_facts) return fail("play_pack_pck_unreadable", pck_facts.error().text());
  if (pck_facts->size > kPlayPackMaxBytes) return fail("play_pack_too_large");

  // Everything the caller gave is checked before the destination is touched.
  const auto trimmed_title = common::trim_unicode_white_space(title);
  if (trimmed_title.empty()) return fail("play_pack_title_required");
  if (created_at.empty()) return fail("play_pack_created_at_required");
  if (!turn_records::is_safe_res_path(main_scene)) return fail("play_pack_main_scene_missing");
  const std::string_view pck_member = windows ? kWindowsPckMember : kGamePckMember;
  const PlayPackManifest manifest{.schema_version = std::string(kPlayPackSchemaVersion),
                                  .title = std::string(trimmed_title),
                                  .created_at = std::string(created_at),
                                  .main_scene = std::string(main_scene),
                                  .entry = {.macos = std::string(pck_member), .windows = std::string(pck_member)}};
  const auto manifest_text = play_pack_manifest_json(manifest);
  if (auto checked = check_play_pack_members({std::string(kPlayPackManifestMember), std::string(pck_member)}); !checked)
    return std::unexpected(checked.error());

  const auto split = split_path(destination);
  auto folder = path_policy::open_project_root(split.folder);
  if (!folder) return fail("play_pack_archive_write_failed", folder.error().text());
  TemporarySibling temporary{.folder = *folder, .name = "." + split.name + "." + common::new_uuid_v4_for_name() + ".tmp"};
  auto out = platform::open_beneath(folder->handle(), temporary.name,
                                    {.access = platform::Access::write,
                                     .disposition = platform::Disposition::create_new,
                                     .kind = platform::EntryKind::plain_file,
                                     .mode = 0644});
  if (!out) {
    temporary.kept = true;  // nothing was created
    return fail("play_pack_archive_write_failed", out.error().text());
  }
  Sink sink;
  if (auto wrote = write_archive_to(out->get(), sink, manifest_text, pck_member, pck->get(), pck_facts->size); !wrote)
    return std::unexpected(wrote.error());
  if (auto synced = platform::sync_fd(out->get()); !synced)
    return fail("play_pack_archive_write_failed", synced.error().text());
  out->reset();
  if (sink.written > kPlayPackMaxBytes) return fail("play_pack_too_large");
  if (auto renamed = platform::rename_beneath(folder->handle(), temporary.name, folder->handle(), split.name, false);
      !renamed)
    return fail("play_pack_archive_write_failed", renamed.error().text());
  temporary.kept = true;
  if (auto flushed = path_policy::project_rooted_sync_root(*folder); !flushed)
    return fail("play_pack_archive_write_failed", flushed.error().text());
  return sink.written;
}

Result<nlohmann::json> extract_play_pack_archive(std::string_view archive_path, std::string_view destination) {
  const auto split = split_path(archive_path);
  auto folder = path_policy::open_project_root(split.folder);
  if (!folder) return fail("play_pack_unreadable", folder.error().text());
  auto file = platform::open_beneath(folder->handle(), split.name,
                                     {.access = platform::Access::read, .kind = platform::EntryKind::plain_file});
  if (!file) return fail("play_pack_unreadable", file.error().text());

  auto directory = read_directory(file->get());
  if (!directory) return std::unexpected(directory.error());
  if (destination.empty()) return fail("play_pack_destination_invalid");
  if (auto checked = check_play_pack_members(directory->file_names); !checked) return std::unexpected(checked.error());
  auto manifest_text = read_manifest_member(file->get());
  if (!manifest_text) return std::unexpected(manifest_text.error());
  auto manifest = parse_play_pack_manifest(*manifest_text);
  if (!manifest) return std::unexpected(manifest.error());
  if (manifest->schema_version != kPlayPackSchemaVersion || manifest->title.empty() || manifest->created_at.empty() ||
      manifest->entry.macos.empty() || manifest->entry.windows.empty())
    return fail("play_pack_invalid");
  if (auto scene = turn_records::check_play_pack_main_scene(manifest->main_scene)) return std::unexpected(*scene);
  auto value = play_pack_manifest_value(*manifest);
  const auto& names = directory->file_names;
  for (const auto* member : {&manifest->entry.macos, &manifest->entry.windows})
    if (std::find(names.begin(), names.end(), *member) == names.end()) return fail("play_pack_pck_missing");

  auto target = path_policy::open_project_root(destination);
  if (!target) return fail("play_pack_write_failed");
  auto free_bytes = platform::free_bytes_for_caller(target->path());
  if (!free_bytes || directory->declared_total > *free_bytes) return fail("play_pack_write_failed");
  if (auto unpacked = unpack_all(file->get(), *target); !unpacked) return std::unexpected(unpacked.error());
  return value;
}

}  // namespace quillory::chat
