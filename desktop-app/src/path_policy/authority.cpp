#include "path_policy/authority.h"

#include <string>

#include "path_policy/handle_checks.h"
#include "path_policy/owner_security.h"
#include "path_policy/read_beneath.h"
#include "path_policy/relative_path.h"
#include "path_policy/root_by_components.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "platform/path_lookup.h"

namespace quillory::path_policy {
namespace {

using common::Result;
using platform::UniqueFd;

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// What the path resolves to with every link followed; the system error when it cannot.
platform::SysResult<std::string> resolve_following_links(std::string_view path) {
  platform::PathOpenOptions follow;
  follow.access = platform::Access::path_only;
  follow.follow_final_link = true;
  auto opened = platform::open_path(path, follow);
  if (!opened) return std::unexpected(opened.error());
  return platform::final_path(opened->get());
}

struct AuthorityOpen {
  UniqueFd handle;
  FilesystemIdentity identity;
};

// One of the two opens: a walk without links that must end in a plain folder at the given path.
Result<AuthorityOpen> open_authority_once(std::string_view path) {
  auto walked = open_project_root_by_components(path);
  if (!walked) return std::unexpected(walked.error().wrapped("project_authority_identity_type_changed"));
  if (!ensure_plain_directory_handle(walked->get())) return common::fail("project_authority_identity_type_changed");
  auto final_path = read_handle_final_path(walked->get());
  if (!final_path) return std::unexpected(final_path.error());
  if (!paths_equal_normalized(*final_path, path)) return common::fail("project_authority_identity_changed_during_open");
  auto identity = read_handle_file_id(walked->get());
  if (!identity) return std::unexpected(identity.error().wrapped("project_authority_identity_read_failed"));
  return AuthorityOpen{std::move(*walked), std::move(*identity)};
}

struct FilePathParts {
  std::string parent;
  std::string name;
};

// The parent folder and the file name of an absolute path; a trailing separator is ignored.
std::optional<FilePathParts> split_file_path(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::string_view parent = path.substr(0, slash);
  return FilePathParts{parent.empty() ? std::string("/") : std::string(parent), std::string(name)};
}

}  // namespace

Result<ProjectRoot> open_project_authority(std::string_view path) {
  if (!is_absolute(path)) return common::fail("project_authority_path_not_absolute");
  auto resolved = resolve_following_links(path);
  if (!resolved) return common::fail("project_authority_unavailable", resolved.error().text());
  if (!paths_equal_normalized(*resolved, path)) return common::fail("project_authority_path_not_canonical");

  auto first = open_authority_once(path);
  if (!first) return std::unexpected(first.error());
  first->handle.reset();
  auto second = open_authority_once(path);
  if (!second) return std::unexpected(second.error());
  if (second->identity != first->identity) return common::fail("project_authority_identity_changed_during_open");
  return ProjectRoot(std::move(second->handle), std::move(second->identity), std::string(path));
}

Result<RootedReadStream> open_project_file_authority(std::string_view path) {
  return open_project_file_authority(path, FileOwnerCheck::always);
}

Result<RootedReadStream> open_project_file_authority(std::string_view path, FileOwnerCheck owner_check) {
  if (!is_absolute(path)) return common::fail("project_file_authority_path_not_absolute");
  constexpr std::string_view path_invalid = "project_file_authority_path_invalid";
  auto parts = split_file_path(path);
  if (!parts) return common::fail(std::string(path_invalid));
  // '\' is refused here too, so the name can never be read as two names by the rooted open.
  if (auto name_ok = check_windows_component_name(parts->name, path_invalid); !name_ok) {
    return std::unexpected(name_ok.error());
  }
  auto resolved_parent = resolve_following_links(parts->parent);
  if (!resolved_parent) {
    return common::fail("project_file_authority_parent_unavailable", resolved_parent.error().text());
  }
  if (!paths_equal_normalized(*resolved_parent, parts->parent)) {
    return common::fail("project_file_authority_parent_not_canonical");
  }

  auto folder = open_project_authority(parts->parent);
  if (!folder) return std::unexpected(folder.error());
  auto stream = project_rooted_stream_read_open(*folder, parts->name, open_read_sharing_no_delete);
  if (!stream) return std::unexpected(stream.error());
  auto final_path = read_handle_final_path(stream->handle.get());
  if (!final_path) return std::unexpected(final_path.error());
  if (!paths_equal_normalized(*final_path, path)) return common::fail("project_file_authority_path_not_canonical");
  auto again = read_handle_identity(stream->handle.get());
  if (!again) return std::unexpected(again.error().wrapped("project_file_authority_identity_failed"));
  if (again->identity != stream->identity || again->links != 1) {
    return common::fail("project_file_authority_identity_invalid");
  }
  if (owner_check == FileOwnerCheck::where_volume_keeps_owners) {
    auto volume = platform::read_volume_facts(stream->handle.get());
    if (volume && !volume->enforces_modes) return std::move(*stream);
  }
  auto owned = read_handle_owner_security(stream->handle.get());
  if (!owned) return std::unexpected(owned.error());
  if (!*owned) return common::fail("project_file_authority_identity_invalid");
  return std::move(*stream);
}

}  // namespace quillory::path_policy
