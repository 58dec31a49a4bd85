#include "assets/set_aside.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "platform/whole_file.h"
#include "platform/directory_listing.h"
#include "platform/file_ops.h"

namespace quillory::assets {
namespace {

namespace fs = std::filesystem;

// Evidence trees are shallow; a deeper one is left for a person to look at.
constexpr int max_removal_depth = 64;

struct Candidate {
  std::string name;
  std::string key;  // the writer's time stamp: fixed width, so byte order is age order
};

// Removes the folder `name` beneath `parent` with everything in it, acting on names beneath
// held folders so that a link met on the way is removed itself, never followed.
platform::SysResult<void> remove_folder_tree(int parent, const std::string& name, int depth) {
  if (depth > max_removal_depth) return std::unexpected(platform::SystemError::of(platform::ErrorClass::link_refused));
  platform::OpenOptions options;
  options.access = platform::Access::read;
  options.kind = platform::EntryKind::directory;
  auto folder = platform::open_beneath(parent, name, options);
  if (!folder) return std::unexpected(folder.error());
  auto entries = platform::list_directory(folder->get());
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    auto removed = entry.type == platform::FileType::directory
                       ? remove_folder_tree(folder->get(), entry.name, depth + 1)
                       : platform::remove_beneath(folder->get(), entry.name, /*directory=*/false);
    if (!removed) return removed;
  }
  folder->reset();
  return platform::remove_beneath(parent, name, /*directory=*/true);
}

// Every item folder of the family; none when the family folder cannot be listed.
std::optional<std::vector<Candidate>> list_candidates(int family_folder) {
  auto entries = platform::list_directory(family_folder);
  if (!entries) return std::nullopt;
  std::vector<Candidate> candidates;
  for (const auto& entry : *entries) {
    if (entry.type != platform::FileType::directory) continue;
    const auto dash = entry.name.rfind('-');
    if (dash == std::string::npos || !common::is_valid_utf8(entry.name)) continue;
    candidates.push_back({entry.name, entry.name.substr(dash + 1)});
  }
  return candidates;
}

}  // namespace

void set_aside_root(const fs::path& root, std::string_view family, std::size_t keep) {
  const fs::path family_path = root / set_aside_folder_name / fs::path(std::string(family));
  std::error_code absolute_error;
  const fs::path absolute = fs::absolute(family_path, absolute_error);
  if (absolute_error) return;
  auto family_folder = platform::open_absolute_directory(absolute.string());
  if (!family_folder) return;
  auto candidates = list_candidates(family_folder->get());
  if (!candidates || candidates->size() <= keep) return;
  std::stable_sort(candidates->begin(), candidates->end(),
                   [](const Candidate& a, const Candidate& b) { return a.key > b.key; });
  for (auto item = candidates->begin() + static_cast<std::ptrdiff_t>(keep); item != candidates->end(); ++item) {
    if (auto removed = remove_folder_tree(family_folder->get(), item->name, 0); !removed) {
      const std::string line = "set_aside_prune_pending:" + std::string(family) + ":" + removed.error().text() + "\n";
      std::fputs(line.c_str(), stderr);
    }
  }
}

fs::path set_aside_notice_path(const fs::path& root, const path_policy::FilesystemIdentity& identity) {
  std::string name = path_policy::format_filesystem_identity(identity);
  std::replace(name.begin(), name.end(), ':', '-');
  return root / set_aside_folder_name / "notices" / (name + ".json");
}

std::vector<SetAsideNotice> read_set_aside_notices(const fs::path& support_folder, const local_state::ChatRow& chat) {
  // The writer keeps at most 16 short notices; anything this large is not its file.
  constexpr std::uint64_t max_notices_bytes = 1 << 20;
  auto file = platform::read_file_up_to(set_aside_notice_path(support_folder, chat.folder_filesystem_identity),
                                        max_notices_bytes);
  if (!file || file->over_limit) return {};
  auto parsed = common::parse_json_strict(file->bytes);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<SetAsideNotice> notices;
  for (const nlohmann::json& entry : *parsed) {
    if (!entry.is_object()) return {};
    const auto text = [&](const char* key) -> const std::string* {
      auto found = entry.find(key);
      return found != entry.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
    };
    const std::string* kind = text("kind");
    const std::string* code = text("code");
    const std::string* at = text("at");
    if (kind == nullptr || code == nullptr || at == nullptr) return {};
    SetAsideNotice notice{*kind, *code, *at, std::nullopt};
    if (auto family = entry.find("family"); family != entry.end() && !family->is_null()) {
      if (!family->is_string()) return {};
      notice.family = family->get<std::string>();
    }
    notices.push_back(std::move(notice));
  }
  return notices;
}

}  // namespace quillory::assets
