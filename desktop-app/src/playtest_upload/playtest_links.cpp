#include "playtest_upload/playtest_links.h"

#include <nlohmann/json.hpp>

#include "path_policy/authority.h"
#include "path_policy/rooted_read.h"

namespace quillory::playtest_upload {
namespace {

// Far above any real list of shared packs; a larger file is not read into memory.
constexpr std::uint64_t kLinksFileMaxBytes = 16 * 1024 * 1024;

}  // namespace

std::mutex& playtest_links_lock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, std::string> read_playtest_links(const std::filesystem::path& folder) {
  std::map<std::string, std::string> links;
  std::lock_guard guard(playtest_links_lock());
  auto root = path_policy::open_project_authority(folder.string());
  if (!root) return links;
  auto bytes = path_policy::project_rooted_read_optional(*root, kPlaytestLinksFileName, kLinksFileMaxBytes);
  if (!bytes || !*bytes) return links;
  const auto document = nlohmann::json::parse((*bytes)->begin(), (*bytes)->end(), nullptr, false);
  if (!document.is_object()) return links;
  for (const auto& [pack_id, chat_id] : document.items()) {
    if (chat_id.is_string()) links.emplace(pack_id, chat_id.get<std::string>());
  }
  return links;
}

}  // namespace quillory::playtest_upload
