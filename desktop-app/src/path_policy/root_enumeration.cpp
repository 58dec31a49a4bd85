#include "path_policy/root_enumeration.h"

#include <algorithm>
#include <optional>

#include "common/text.h"
#include "path_policy/handle_checks.h"
#include "path_policy/read_beneath.h"
#include "path_policy/relative_path.h"
#include "path_policy/rooted_open.h"
#include "platform/file_ops.h"

namespace quillory::path_policy {
namespace {

using common::Result;
using platform::DirectoryEnumerator;

constexpr std::string_view name_invalid = "project_root_enumerate_name_invalid";
constexpr std::uint32_t file_attribute_hidden = 0x2;

// The plain listings (sorted names, emptiness) and the checked ones (filtered listings and
// the asset search) differ in their codes and in the identity checks around the listing.
enum class ListingKind { plain, checked };

Result<void> check_held_identity(int handle, const ProjectRoot& directory) {
  auto identity = read_handle_file_id(handle);
  if (!identity) return std::unexpected(identity.error());
  if (*identity != directory.identity()) return common::fail("project_root_binding_held_changed");
  return common::ok();
}

common::ErrorText record_error(const platform::ListingError& error, ListingKind kind) {
  if (kind == ListingKind::checked && error.invalid_record()) {
    return common::ErrorText("project_root_enumerate_record_invalid");
  }
  return common::ErrorText("project_root_enumerate_failed", error.text());
}

// The listing core: the binding check, a listing of its own, each name (checked) handed to
// `visit`, which answers whether to go on; the checked kind proves the folder again around
// the listing. Stops early, with success, when `visit` says so.
Result<bool> list_held_directory(const ProjectRoot& directory, ListingKind kind,
                                 const std::function<Result<bool>(std::string_view)>& visit) {
  if (auto bound = check_held_identity(directory.handle(), directory); !bound) return std::unexpected(bound.error());
  auto opened = open_beneath_handle(directory.handle(), ".", directory_open_options());
  // The enumerator closes its descriptor at the end of the listing; a second descriptor of the
  // same open folder answers the identity checks around it.
  platform::SysResult<platform::UniqueFd> witness = std::unexpected(platform::SystemError{});
  if (opened) witness = platform::duplicate_fd(opened->get());
  if (!opened || !witness) {
    const auto& error = opened ? witness.error() : opened.error();
    if (kind == ListingKind::plain) return common::fail("project_root_enumerate_failed", error.text());
    return std::unexpected(project_root_enumerate_open_error(error));
  }
  DirectoryEnumerator listing(std::move(*opened));
  if (kind == ListingKind::checked) {
    if (auto same = check_held_identity(witness->get(), directory); !same) return std::unexpected(same.error());
  }
  while (true) {
    auto record = listing.next();
    if (!record) return std::unexpected(record_error(record.error(), kind));
    if (!record->has_value()) break;
    const std::string& name = (*record)->name;
    auto go_on = visit(name);
    if (!go_on) return std::unexpected(go_on.error());
    if (!*go_on) return false;
  }
  if (kind == ListingKind::checked) {
    if (auto same = check_held_identity(witness->get(), directory); !same) return std::unexpected(same.error());
    if (auto same = check_held_identity(directory.handle(), directory); !same) return std::unexpected(same.error());
  }
  return true;
}

Result<bool> checked_name(std::string_view name) {
  if (auto valid = check_windows_component_name(name, name_invalid); !valid) return std::unexpected(valid.error());
  return true;
}

// The UTF-16 code units a name takes where names are stored that way; an ill-formed byte
// stands for itself as one unit, after every well-formed character it could be confused with.
std::vector<std::uint32_t> utf16_sort_key(std::string_view name) {
  std::vector<std::uint32_t> units;
  units.reserve(name.size());
  std::size_t at = 0;
  while (at < name.size()) {
    const auto lead = static_cast<std::uint8_t>(name[at]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > name.size() || !common::is_valid_utf8(name.substr(at, length))) {
      units.push_back(0x10000u + lead);  // above every UTF-16 unit
      ++at;
      continue;
    }
    std::uint32_t code = length == 1 ? lead : lead & (0xFFu >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<std::uint8_t>(name[at + i]) & 0x3F);
    if (code >= 0x10000) {
      code -= 0x10000;
      units.push_back(0xD800 + (code >> 10));
      units.push_back(0xDC00 + (code & 0x3FF));
    } else {
      units.push_back(code);
    }
    at += length;
  }
  return units;
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string joined_relative(std::string_view base, std::string_view name) {
  if (base.empty()) return std::string(name);
  std::string path(base);
  path.push_back('/');
  path.append(name);
  return path;
}

// One entry of a folder step; answers whether the listing goes on.
Result<bool> visit_search_entry(const AssetSearchDirectory& current, AssetSearchContext& context,
                                std::string_view name) {
  if (context.stop) {
    if (auto go_on = context.stop(); !go_on) return std::unexpected(go_on.error());
  }
  if (context.visited >= context.visit_limit) {
    context.truncated = true;
    return false;
  }
  ++context.visited;
  if (name.starts_with('.')) return true;

  auto child = project_rooted_open_child(current.directory, name);
  if (child && child->has_value()) {
    ProjectRoot& folder = **child;
    if (auto plain = ensure_plain_directory_handle(folder.handle()); !plain) return std::unexpected(plain.error());
    auto facts = read_handle_identity(folder.handle());
    if (!facts) return std::unexpected(facts.error());
    if (facts->links == 0) return common::fail("project_rooted_directory_identity_invalid");
    if ((facts->attributes & file_attribute_hidden) != 0) return true;
    if (current.depth < context.depth_limit) {
      context.queue.push_back(
          AssetSearchDirectory{std::move(folder), joined_relative(current.relative_path, name), current.depth + 1});
    } else {
      context.truncated = true;
    }
    return true;
  }

  auto file = project_rooted_stream_read_open(current.directory, name, open_read_sharing_no_delete);
  if (!file) {
    ++context.skipped;
    return true;
  }
  if ((file->attributes & file_attribute_hidden) != 0) return true;
  const std::string relative = joined_relative(current.relative_path, name);
  if (!common::is_valid_utf8(relative) || !common::is_valid_utf8(name)) {
    ++context.skipped;
    return true;
  }
  const std::string match = ascii_lower(std::string(name) + "\n" + relative + "\nres://" + relative);
  const bool matches = std::all_of(context.terms.begin(), context.terms.end(),
                                   [&](const std::string& term) { return match.find(term) != std::string::npos; });
  if (!matches) {
    ++context.skipped;
    return true;
  }
  if (context.results >= context.result_limit) {
    context.truncated = true;
    return false;
  }
  if (context.build_candidate && context.build_candidate(*file, relative)) {
    ++context.results;
  } else {
    ++context.skipped;
  }
  return true;
}

}  // namespace

platform::SysResult<DirectoryEnumerator> new_directory_enumerator(int held_directory) {
  auto listing = open_beneath_handle(held_directory, ".", directory_open_options());
  if (!listing) return std::unexpected(listing.error());
  return DirectoryEnumerator(std::move(*listing));
}

common::ErrorText project_root_enumerate_open_error(const platform::SystemError& error) {
  return common::ErrorText("project_root_enumerate_open_failed", error.text());
}

Result<std::vector<std::string>> enumerate_bound_root(const ProjectRoot& directory, std::uint64_t limit) {
  std::vector<std::string> names;
  auto listed = list_held_directory(directory, ListingKind::plain, [&](std::string_view name) -> Result<bool> {
    if (names.size() >= limit) return common::fail("project_root_enumerate_limit");
    if (auto valid = checked_name(name); !valid) return valid;
    names.emplace_back(name);
    return true;
  });
  if (!listed) return std::unexpected(listed.error());
  std::vector<std::pair<std::vector<std::uint32_t>, std::string>> keyed;
  keyed.reserve(names.size());
  for (auto& name : names) keyed.emplace_back(utf16_sort_key(name), std::move(name));
  std::sort(keyed.begin(), keyed.end());
  names.clear();
  for (auto& entry : keyed) names.push_back(std::move(entry.second));
  return names;
}

Result<bool> held_root_is_empty(const ProjectRoot& directory) {
  auto listing = new_directory_enumerator(directory.handle());
  if (!listing) return common::fail("project_root_enumerate_failed", listing.error().text());
  auto record = listing->next();
  if (!record) return std::unexpected(record_error(record.error(), ListingKind::plain));
  return !record->has_value();
}

Result<void> list_history_purge_entries(const ProjectRoot& directory, std::vector<std::string>& out) {
  constexpr std::string_view prefix = ".director-history-purge-";
  auto listed = list_held_directory(directory, ListingKind::checked, [&](std::string_view name) -> Result<bool> {
    if (auto valid = checked_name(name); !valid) return valid;
    if (common::is_valid_utf8(name) && name.starts_with(prefix)) out.emplace_back(name);
    return true;
  });
  if (!listed) return std::unexpected(listed.error());
  return common::ok();
}

Result<void> list_stale_product_entries(const ProjectRoot& directory, std::span<const std::string> owned,
                                        std::vector<std::string>& out) {
  constexpr std::string_view prefix = "quillory-";
  auto listed = list_held_directory(directory, ListingKind::checked, [&](std::string_view name) -> Result<bool> {
    if (auto valid = checked_name(name); !valid) return valid;
    if (common::is_valid_utf8(name) && name.starts_with(prefix) &&
        std::find(owned.begin(), owned.end(), name) == owned.end()) {
      out.emplace_back(name);
    }
    return true;
  });
  if (!listed) return std::unexpected(listed.error());
  return common::ok();
}

Result<AssetSearchStep> visit_directory_for_asset_search(const AssetSearchDirectory& directory,
                                                         AssetSearchContext& context) {
  auto listed = list_held_directory(directory.directory, ListingKind::checked,
                                    [&](std::string_view name) -> Result<bool> {
                                      if (auto valid = checked_name(name); !valid) return valid;
                                      return visit_search_entry(directory, context, name);
                                    });
  if (!listed) return std::unexpected(listed.error());
  return *listed ? AssetSearchStep::go_on : AssetSearchStep::stop;
}

}  // namespace quillory::path_policy
