#include "project_stage/director_asset_search.h"

#include <array>
#include <cstddef>

#include "common/digest.h"
#include "path_policy/root_binding.h"
#include "path_policy/root_enumeration.h"
#include "platform/file_ops.h"

namespace quillory::project_stage {
namespace {

using common::Result;

constexpr std::size_t digest_chunk = 65536;
constexpr std::uint64_t json_safe_limit = 9007199254740992ULL;  // 2^53

Result<void> ask(const path_policy::StopCheck& stop) {
  if (!stop) return common::ok();
  return stop();
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string name_of(std::string_view relative_path) {
  const auto slash = relative_path.rfind('/');
  return std::string(slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1));
}

}  // namespace

Result<AssetDigest> digest_asset_candidate(int handle, const path_policy::StopCheck& stop) {
  constexpr std::string_view unavailable = "director_asset_source_unavailable";
  if (auto go_on = ask(stop); !go_on) return std::unexpected(go_on.error());
  if (auto moved = platform::seek_fd(handle, 0, 0); !moved) return common::fail(unavailable, moved.error().text());
  common::Sha256Stream digest;
  std::vector<std::byte> buffer(digest_chunk);
  std::uint64_t total = 0;
  while (true) {
    auto read = platform::read_some(handle, buffer);
    if (!read) return common::fail(unavailable, read.error().text());
    if (*read == 0) break;
    digest.update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer.data()), *read));
    total += *read;
    if (auto go_on = ask(stop); !go_on) return std::unexpected(go_on.error());
  }
  if (auto go_on = ask(stop); !go_on) return std::unexpected(go_on.error());
  if (auto moved = platform::seek_fd(handle, 0, 0); !moved) return common::fail(unavailable, moved.error().text());
  const auto value = digest.finish();
  return AssetDigest{common::hex_lower(value), total};
}

Result<std::uint64_t> json_safe_byte_length(std::uint64_t bytes) {
  if (bytes >= json_safe_limit) return common::fail("director_asset_byte_length_not_json_safe");
  return bytes;
}

Result<std::optional<AssetPreview>> read_preview_png(int handle, std::uint64_t size) {
  constexpr std::string_view failed = "director_asset_preview_read_failed";
  if (size < 24) return std::nullopt;
  std::array<std::byte, 24> header{};
  std::size_t filled = 0;
  while (filled < header.size()) {
    auto read = platform::read_some_at(handle, std::span(header).subspan(filled), filled);
    if (!read) return common::fail(failed, read.error().text());
    if (*read == 0) return std::nullopt;  // shorter than it said
    filled += *read;
  }
  if (auto moved = platform::seek_fd(handle, 0, 0); !moved) return common::fail(failed, moved.error().text());
  static constexpr std::array<std::uint8_t, 8> signature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(header[i]); };
  for (std::size_t i = 0; i < signature.size(); ++i) {
    if (byte(i) != signature[i]) return std::nullopt;
  }
  if (byte(12) != 'I' || byte(13) != 'H' || byte(14) != 'D' || byte(15) != 'R') return std::nullopt;
  auto u32 = [&](std::size_t at) {
    return (std::uint32_t{byte(at)} << 24) | (std::uint32_t{byte(at + 1)} << 16) |
           (std::uint32_t{byte(at + 2)} << 8) | std::uint32_t{byte(at + 3)};
  };
  const std::uint32_t width = u32(16);
  const std::uint32_t height = u32(20);
  if (width == 0 || height == 0) return std::nullopt;
  return AssetPreview{"image/png", width, height};
}

Result<DirectorAssetSearch> search_project_for_director_assets(std::string_view folder_path,
                                                               const path_policy::FilesystemIdentity& expected,
                                                               const std::vector<std::string>& terms,
                                                               std::uint64_t result_limit,
                                                               const path_policy::StopCheck& stop) {
  auto root = path_policy::open_project_root(folder_path, expected);
  if (!root) return std::unexpected(root.error());
  // The walk starts from a second descriptor of the same folder; the first stays for the
  // final binding check.
  auto duplicate = platform::duplicate_fd(root->handle());
  if (!duplicate) return common::fail("project_root_clone_failed", duplicate.error().text());
  path_policy::ProjectRoot top(std::move(*duplicate), root->identity(), root->path());

  DirectorAssetSearch search;
  path_policy::AssetSearchContext context;
  context.stop = stop;
  context.visit_limit = asset_search_visit_limit;
  context.depth_limit = asset_search_depth_limit;
  context.result_limit = result_limit;
  for (const auto& term : terms) {
    if (!term.empty()) context.terms.push_back(ascii_lower(term));
  }
  context.build_candidate = [&](path_policy::RootedReadStream& file, std::string_view relative_path) {
    auto digest = digest_asset_candidate(file.handle.get(), stop);
    if (!digest) return false;
    auto length = json_safe_byte_length(digest->bytes);
    if (!length) return false;
    auto preview = read_preview_png(file.handle.get(), file.size);
    DirectorAssetResult result;
    result.id = "asset_" + digest->sha256_hex;
    result.relative_path = std::string(relative_path);
    result.name = name_of(relative_path);
    result.byte_length = *length;
    result.label = "Current project";
    if (preview) result.preview = std::move(*preview);
    search.results.push_back(std::move(result));
    return true;
  };
  context.queue.push_back(path_policy::AssetSearchDirectory{std::move(top), std::string(), 0});

  while (!context.queue.empty()) {
    if (auto go_on = ask(stop); !go_on) return std::unexpected(go_on.error());
    path_policy::AssetSearchDirectory directory = std::move(context.queue.front());
    context.queue.pop_front();
    auto step = path_policy::visit_directory_for_asset_search(directory, context);
    if (!step) return std::unexpected(step.error());
    if (*step == path_policy::AssetSearchStep::stop) break;
  }
  if (!path_policy::verify_project_root_binding(*root)) {
    return common::fail("director_asset_search_project_identity_changed");
  }
  search.truncated = context.truncated;
  search.skipped = context.skipped;
  return search;
}

}  // namespace quillory::project_stage
