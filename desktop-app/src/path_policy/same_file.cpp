#include "path_policy/same_file.h"

#include "common/text.h"
#include "common/uuid.h"
#include "path_policy/file_facts.h"
#include "path_policy/handle_checks.h"
#include "path_policy/project_root.h"
#include "path_policy/publish.h"
#include "path_policy/relative_path.h"
#include "path_policy/remove.h"
#include "path_policy/rooted_open.h"
#include "path_policy/scan.h"

namespace quillory::path_policy {

using common::Result;

namespace {

// One side of the check: its folders, its open file and the first reading of its facts.
struct OpenedSide {
  ParentChain chain;
  platform::UniqueFd handle;
  HandleIdentity first;
};

Result<OpenedSide> open_side(const ProjectRoot& root, std::string_view relative_path) {
  auto relative = split_project_relative_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  auto chain = project_rooted_open_parent(root, relative->parents, /*create=*/false);
  if (!chain) return std::unexpected(chain.error());
  auto handle = open_beneath_handle(chain->last(), relative->leaf, file_read_open_options(0x3));
  if (!handle) return std::unexpected(make_same_file_open_error(handle.error()));
  if (auto plain = ensure_plain_file_handle(handle->get()); !plain) {
    return std::unexpected(make_same_file_invalid_error(plain.error()));
  }
  if (auto volume = ensure_same_volume_as_root(handle->get(), root); !volume) {
    return std::unexpected(volume.error());
  }
  auto facts = read_handle_identity(handle->get());
  if (!facts) return std::unexpected(make_same_file_identity_error(facts.error()));
  return OpenedSide{std::move(*chain), std::move(*handle), std::move(*facts)};
}

Result<HandleIdentity> read_again(const OpenedSide& side) {
  auto facts = read_handle_identity(side.handle.get());
  if (!facts) return std::unexpected(make_same_file_identity_error(facts.error()));
  return facts;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_uuid_text(std::string_view text) {
  constexpr std::string_view urn = "urn:uuid:";
  if (text.substr(0, urn.size()) == urn) text.remove_prefix(urn.size());
  return common::parse_uuid_loose(text).has_value();
}

std::string_view file_name_of(std::string_view relative_path) {
  const auto slash = relative_path.find_last_of("/\\");
  return slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1);
}

}  // namespace

Result<bool> project_rooted_same_file_check(const ProjectRoot& root, std::string_view first, std::string_view second) {
  auto a = open_side(root, first);
  if (!a) return std::unexpected(a.error());
  auto b = open_side(root, second);
  if (!b) return std::unexpected(b.error());
  auto a_again = read_again(*a);
  if (!a_again) return std::unexpected(a_again.error());
  auto b_again = read_again(*b);
  if (!b_again) return std::unexpected(b_again.error());

  const auto unchanged = [](const HandleIdentity& before, const HandleIdentity& after) {
    return before.identity == after.identity && before.links == after.links;
  };
  if (!unchanged(a->first, *a_again) || !unchanged(b->first, *b_again)) {
    return common::fail("project_rooted_same_file_identity_changed");
  }
  if (!(a->first.identity == b->first.identity)) return false;
  if (a->first.links == 2 && b->first.links == 2) return true;
  return common::fail("project_rooted_same_file_identity_invalid");
}

Result<void> rename_new_by_handle_checked(const ProjectRoot& root, std::string_view source,
                                          std::string_view destination) {
  auto moved = project_rooted_rename_new(root, source, destination);
  if (!moved) return std::unexpected(std::move(moved.error().error));
  return common::ok();
}

std::optional<std::string> leftover_stage_link_base(std::string_view name) {
  constexpr std::string_view marker = ".quillory-asset-";
  if (name.empty() || name.front() != '.') return std::nullopt;
  const std::string_view after_dot = name.substr(1);
  const auto at = after_dot.find(marker);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  const std::string_view rest = after_dot.substr(at + marker.size());
  if (rest.substr(0, 4) == "dir-") return std::nullopt;
  const auto hyphen = rest.rfind('-');
  if (hyphen == std::string_view::npos) return std::nullopt;
  const std::string_view counter = rest.substr(hyphen + 1);
  if (counter.empty()) return std::nullopt;
  for (char c : counter) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  if (!is_uuid_text(rest.substr(0, hyphen))) return std::nullopt;
  return std::string(after_dot.substr(0, at));
}

Result<std::size_t> remove_leftover_stage_links(const ProjectRoot& root) {
  auto listed = project_rooted_list_entries(root, ScanLimits{200000, 68719476736ULL, 24});
  if (!listed) return std::unexpected(listed.error());
  std::size_t removed = 0;
  for (const auto& entry : *listed) {
    if (entry.is_directory) continue;
    const std::string_view name = file_name_of(entry.relative_path);
    if (!common::is_valid_utf8(name)) continue;
    auto base = leftover_stage_link_base(name);
    if (!base) continue;
    std::string base_path(entry.relative_path.substr(0, entry.relative_path.size() - name.size()));
    base_path.append(*base);
    auto same = project_rooted_same_file_check(root, base_path, entry.relative_path);
    if (!same || !*same) continue;
    if (auto gone = project_rooted_remove(root, entry.relative_path); !gone) return std::unexpected(gone.error());
    ++removed;
  }
  return removed;
}

bool is_extra_links_error(const common::ErrorText& error) {
  const std::string& text = error.text();
  return text.size() >= 23 && ends_with(text, "_identity_invalid.links");
}

}  // namespace quillory::path_policy
