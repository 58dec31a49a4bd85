#include "stage_host/chat_pictures.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <jpeglib.h>

#include "common/base64.h"
#include "common/digest.h"
#include "common/uuid.h"
#include "platform/clock.h"
#include "platform/directory_listing.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"

namespace quillory::stage_host {
namespace {

struct QueuedPicture {
  std::string chat_id;
  std::string tool;
  turn_records::ToolPicture picture;
  std::chrono::steady_clock::time_point queued_at;
};

std::mutex queue_mutex;
std::deque<QueuedPicture> queue;  // oldest first

// The tool part of "mcp__<server>__<tool>"; none for any other name.
std::optional<std::string_view> app_tool_part(std::string_view name) {
  constexpr std::string_view prefix = "mcp__";
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = name.substr(prefix.size());
  const std::size_t separator = rest.find("__");
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  const std::string_view tool = rest.substr(separator + 2);
  if (tool.empty()) return std::nullopt;
  return tool;
}

// `given` names the queued tool itself or, as an MCP client names it, "mcp__<server>__<tool>".
bool pending_tool_matches(std::string_view queued, std::string_view given) {
  if (given == queued) return true;
  if (!given.ends_with(queued)) return false;
  const std::string_view before = given.substr(0, given.size() - queued.size());
  return before.size() >= 5 && before.starts_with("mcp__") && before.ends_with("__");
}

template <class Match>
std::optional<turn_records::ToolPicture> take_first(std::string_view chat_id, Match match) {
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (it->chat_id != chat_id || !match(it->tool)) continue;
    turn_records::ToolPicture picture = std::move(it->picture);
    queue.erase(it);
    return picture;
  }
  return std::nullopt;
}

bool is_tool_name(std::string_view name) {
  if (name.empty() || name.size() > 160 || name[0] < 'a' || name[0] > 'z') return false;
  return std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

std::uint32_t big_endian_32(const std::uint8_t* at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

// libjpeg reports a fatal error through error_exit, which must not return; the jump brings it
// back here. No object with a destructor lives in this frame across the jump.
struct JpegErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jpeg_error_exit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrorJump*>(info->err)->jump, 1);
}

void jpeg_no_message(j_common_ptr) {}

bool read_jpeg_size(std::span<const std::uint8_t> bytes, std::uint32_t& width, std::uint32_t& height) {
  jpeg_decompress_struct info{};
  JpegErrorJump error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_error_exit;
  error.manager.output_message = jpeg_no_message;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  const bool read = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
  width = read ? info.image_width : 0;
  height = read ? info.image_height : 0;
  jpeg_destroy_decompress(&info);
  return read;
}

std::string_view extension_of(PictureKind kind) { return kind == PictureKind::png ? "png" : "jpg"; }

// Stores the bytes under their digest; the name of the stored file's digest.
common::Result<std::string> store_picture(const std::filesystem::path& folder, std::span<const std::uint8_t> bytes,
                                          PictureKind kind) {
  std::string digest = common::sha256_hex(bytes);
  const std::string name = digest + "." + std::string(extension_of(kind));
  std::error_code code;
  if (std::filesystem::exists(folder / name, code)) return digest;
  std::filesystem::create_directories(folder, code);
  if (code) return common::fail("chat_picture_folder", code.message());
  auto dir = platform::open_absolute_directory(folder.string());
  if (!dir) return common::fail("chat_picture_folder", dir.error().text());

  const std::string partial = digest + "." + common::new_uuid_v4() + ".partial";
  {
    platform::OpenOptions options;
    options.access = platform::Access::write;
    options.disposition = platform::Disposition::open_or_create;
    options.kind = platform::EntryKind::plain_file;
    auto file = platform::open_beneath(dir->get(), partial, options);
    if (!file) return common::fail("chat_picture_write", file.error().text());
    if (auto truncated = platform::truncate_fd(file->get(), 0); !truncated) {
      return common::fail("chat_picture_write", truncated.error().text());
    }
    if (auto written = platform::write_all(file->get(), std::as_bytes(bytes)); !written) {
      return common::fail("chat_picture_write", written.error().text());
    }
  }
  if (auto renamed = platform::rename_beneath(dir->get(), partial, dir->get(), name, false); !renamed) {
    (void)platform::remove_beneath(dir->get(), partial, false);
    // Another writer may have stored the same picture meanwhile.
    if (std::filesystem::exists(folder / name, code)) return digest;
    return common::fail("chat_picture_write", renamed.error().text());
  }
  prune_chat_pictures(folder);
  return digest;
}

// Each step's failure code is formed and dropped: a picture is a side effect.
common::Result<void> keep_candidate(std::string_view text, const std::filesystem::path& folder,
                                    std::string_view chat_id, std::string_view tool_name) {
  if (text.size() > kChatPictureMaxBase64) return common::fail("chat_picture_too_large");
  auto bytes = common::base64_decode(text);
  if (!bytes) return common::fail("chat_picture_not_base64");
  const SniffedPicture sniffed = sniff_chat_picture(*bytes);
  if (sniffed.kind == PictureKind::neither) return common::fail("chat_picture_not_png_or_jpeg");
  if (sniffed.width > kChatPictureMaxSide || sniffed.height > kChatPictureMaxSide) {
    return common::fail("chat_picture_too_large");
  }
  auto digest = store_picture(folder, *bytes, sniffed.kind);
  if (!digest) return std::unexpected(digest.error());
  queue_chat_picture(chat_id, tool_name, ChatPictureRef{std::move(*digest), sniffed.width, sniffed.height});
  return {};
}

bool is_digest_text(std::string_view text) {
  return text.size() == 64 &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

void queue_chat_picture(std::string_view chat_id, std::string_view tool, turn_records::ToolPicture picture) {
  const auto now = platform::clock().now();
  std::lock_guard guard(queue_mutex);
  queue.push_back(QueuedPicture{std::string(chat_id), std::string(tool), std::move(picture), now});
  while (queue.size() > kChatPictureQueueLimit) queue.pop_front();
}

std::optional<turn_records::ToolPicture> take_chat_picture(std::string_view chat_id, std::string_view tool_name) {
  const auto now = platform::clock().now();
  const auto app_tool = app_tool_part(tool_name);
  std::lock_guard guard(queue_mutex);
  std::erase_if(queue, [&](const QueuedPicture& queued) { return now - queued.queued_at >= kChatPictureLifetime; });
  return take_first(chat_id, [&](std::string_view tool) { return tool == tool_name || (app_tool && tool == *app_tool); });
}

std::optional<ChatPictureRef> take_pending_chat_picture(std::string_view chat_id, std::string_view tool_name) {
  std::lock_guard guard(queue_mutex);
  return take_first(chat_id, [&](std::string_view tool) { return pending_tool_matches(tool, tool_name); });
}

SniffedPicture sniff_chat_picture(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kPngSignature[] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (bytes.size() >= 8 && std::ranges::equal(bytes.first(8), kPngSignature)) {
    if (bytes.size() < 24 || !std::ranges::equal(bytes.subspan(12, 4), std::string_view("IHDR"),
                                                 [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); })) {
      return {};
    }
    const std::uint32_t width = big_endian_32(bytes.data() + 16);
    const std::uint32_t height = big_endian_32(bytes.data() + 20);
    if (width == 0 || height == 0) return {};
    return {PictureKind::png, width, height};
  }
  if (bytes.size() >= 3 && bytes[0] == 255 && bytes[1] == 216 && bytes[2] == 255) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (read_jpeg_size(bytes, width, height) && width != 0 && height != 0) return {PictureKind::jpeg, width, height};
  }
  return {};
}

void keep_engine_tool_pictures(const nlohmann::json& result, const std::filesystem::path& support_folder,
                               std::string_view chat_id) {
  if (!result.is_object()) return;
  const auto tool = result.find("toolName");
  if (tool == result.end() || !tool->is_string() || !is_tool_name(tool->get_ref<const std::string&>())) return;
  const auto inner = result.find("result");
  if (inner == result.end() || !inner->is_object()) return;

  std::vector<const std::string*> candidates;
  const auto image_of = [](const nlohmann::json& value) -> const std::string* {
    if (!value.is_object()) return nullptr;
    const auto image = value.find("image");
    return image != value.end() && image->is_string() ? &image->get_ref<const std::string&>() : nullptr;
  };
  if (const std::string* own = image_of(*inner)) candidates.push_back(own);
  for (const auto& [name, value] : inner->items()) {  // nlohmann's objects iterate in name order
    if (const std::string* image = image_of(value)) candidates.push_back(image);
  }
  const auto folder = support_folder / kChatPictureFolder;
  for (const std::string* candidate : candidates) {
    (void)keep_candidate(*candidate, folder, chat_id, tool->get_ref<const std::string&>());
  }
}

void prune_chat_pictures(const std::filesystem::path& picture_folder) {
  auto dir = platform::open_absolute_directory(picture_folder.string());
  if (!dir) return;
  auto entries = platform::list_directory(dir->get());
  if (!entries) return;
  std::vector<std::pair<std::int64_t, std::string>> pictures;  // last write, name
  for (const auto& entry : *entries) {
    const std::string_view name = entry.name;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) continue;
    const std::string_view extension = name.substr(dot + 1);
    if (extension != "png" && extension != "jpg") continue;
    auto facts = platform::read_file_facts_at(dir->get(), name);
    if (!facts) continue;
    pictures.emplace_back(facts->modified_ns, entry.name);
  }
  if (pictures.size() <= kChatPictureFileLimit) return;
  std::ranges::sort(pictures);
  for (std::size_t i = 0; i < pictures.size() - kChatPictureFileLimit; ++i) {
    (void)platform::remove_beneath(dir->get(), pictures[i].second, false);
  }
}

common::Result<std::optional<std::string>> read_chat_picture_file(const std::filesystem::path& picture_folder,
                                                                  std::string_view sha256) {
  if (!is_digest_text(sha256)) return common::fail("chat_picture_name_invalid");
  auto dir = platform::open_absolute_directory(picture_folder.string());
  if (!dir) {
    if (dir.error().kind() == platform::ErrorClass::not_found) return std::optional<std::string>();
    return common::fail("chat_picture_read", dir.error().text());
  }
  for (const PictureKind kind : {PictureKind::png, PictureKind::jpeg}) {
    platform::OpenOptions options;
    options.kind = platform::EntryKind::plain_file;
    auto file = platform::open_beneath(dir->get(), std::string(sha256) + "." + std::string(extension_of(kind)), options);
    if (!file && file.error().kind() == platform::ErrorClass::not_found) continue;
    if (!file) return common::fail("chat_picture_read", file.error().text());
    // One byte past the limit tells an oversized file apart without reading all of it.
    std::vector<std::uint8_t> bytes(kChatPictureMaxBytes + 1);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
      auto read = platform::read_some(file->get(), std::as_writable_bytes(std::span(bytes).subspan(filled)));
      if (!read) return common::fail("chat_picture_read", read.error().text());
      if (*read == 0) break;
      filled += *read;
    }
    bytes.resize(filled);
    if (filled > kChatPictureMaxBytes || sniff_chat_picture(bytes).kind != kind) {
      return common::fail("chat_picture_invalid");
    }
    const std::string_view media = kind == PictureKind::png ? "image/png" : "image/jpeg";
    return std::optional<std::string>("data:" + std::string(media) + ";base64," + common::base64_encode(bytes));
  }
  return std::optional<std::string>();
}

void reset_chat_pictures_for_tests() {
  std::lock_guard guard(queue_mutex);
  queue.clear();
}

}  // namespace quillory::stage_host
