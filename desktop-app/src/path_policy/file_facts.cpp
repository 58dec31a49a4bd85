#include "path_policy/file_facts.h"

#include <memory>
#include <span>

#include "common/digest.h"
#include "path_policy/handle_checks.h"
#include "path_policy/project_root.h"
#include "path_policy/relative_path.h"
#include "path_policy/rooted_open.h"
#include "platform/file_ops.h"

namespace quillory::path_policy {

using common::ErrorText;
using common::Result;
using platform::UniqueFd;

namespace {

constexpr std::size_t hash_buffer_size = 131072;

// The codes one fact operation reports, in the order they can arise.
struct FactCodes {
  std::string_view open_failed;  // + system text
  std::string_view not_regular;
  std::string_view facts_failed;      // + the facts read's text
  std::string_view identity_invalid;  // link count other than 1
};

constexpr FactCodes length_codes{"project_rooted_length_failed", "project_rooted_length_not_regular",
                                 "project_rooted_length_failed", "project_rooted_length_identity_invalid"};
constexpr FactCodes optional_length_codes{
    "project_rooted_optional_length_failed", "project_rooted_optional_length_identity_invalid",
    "project_rooted_optional_length_failed", "project_rooted_optional_length_identity_invalid"};
constexpr FactCodes attributes_codes{"project_rooted_attributes_failed", "project_rooted_attributes_not_regular",
                                     "project_rooted_attributes_failed", "project_rooted_attributes_identity_invalid"};
constexpr FactCodes identity_codes{"project_rooted_identity_failed", "project_rooted_identity_not_regular",
                                   "project_rooted_identity_failed", "project_rooted_identity_invalid"};
constexpr FactCodes hash_codes{"project_rooted_hash_open_failed", "project_rooted_hash_not_a_regular_file",
                               "project_rooted_hash_metadata_failed", "project_rooted_hash_identity_invalid"};

struct OpenedFact {
  UniqueFd handle;
  HandleIdentity facts;
};

// The common opening sequence. None only when `missing_is_none` and the file itself is missing.
Result<std::optional<OpenedFact>> open_fact(const ProjectRoot& root, std::string_view relative_path,
                                            const FactCodes& codes, bool attributes_only, bool missing_is_none) {
  auto relative = split_project_relative_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  auto chain = project_rooted_open_parent(root, relative->parents, /*create=*/false);
  if (!chain) return std::unexpected(chain.error());
  RelativeOpenOptions options = file_read_open_options(0x7);
  if (attributes_only) options.access = platform::Access::path_only;
  auto handle = open_beneath_handle(chain->last(), relative->leaf, options);
  if (!handle) {
    if (missing_is_none && is_not_found(handle.error())) return std::nullopt;
    return common::fail(codes.open_failed, handle.error().text());
  }
  if (!ensure_plain_file_handle(handle->get())) return common::fail(std::string(codes.not_regular));
  if (auto volume = ensure_same_volume_as_root(handle->get(), root); !volume) {
    return std::unexpected(volume.error());
  }
  auto facts = read_handle_identity(handle->get());
  if (!facts) return std::unexpected(facts.error().wrapped(codes.facts_failed));
  if (facts->links != 1) return common::fail(std::string(codes.identity_invalid));
  return std::optional<OpenedFact>(OpenedFact{std::move(*handle), std::move(*facts)});
}

Result<OpenedFact> open_existing_fact(const ProjectRoot& root, std::string_view relative_path, const FactCodes& codes) {
  auto opened = open_fact(root, relative_path, codes, /*attributes_only=*/false, /*missing_is_none=*/false);
  if (!opened) return std::unexpected(opened.error());
  return std::move(**opened);
}

std::string joined_path(const ProjectRoot& root, std::string_view relative_path) {
  std::string path = root.path();
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(relative_path);
  return path;
}

}  // namespace

Result<std::uint64_t> project_rooted_length(const ProjectRoot& root, std::string_view relative_path) {
  auto opened = open_existing_fact(root, relative_path, length_codes);
  if (!opened) return std::unexpected(opened.error());
  return opened->facts.size;
}

Result<std::optional<std::uint64_t>> project_rooted_optional_length(const ProjectRoot& root,
                                                                    std::string_view relative_path) {
  auto opened = open_fact(root, relative_path, optional_length_codes, false, /*missing_is_none=*/true);
  if (!opened) return std::unexpected(opened.error());
  if (!opened->has_value()) return std::nullopt;
  return (*opened)->facts.size;
}

Result<std::optional<bool>> project_rooted_is_read_only(const ProjectRoot& root, std::string_view relative_path) {
  auto opened = open_fact(root, relative_path, attributes_codes, /*attributes_only=*/true, /*missing_is_none=*/true);
  if (!opened) return std::unexpected(opened.error());
  if (!opened->has_value()) return std::nullopt;
  return ((*opened)->facts.attributes & file_attribute_read_only) != 0;
}

Result<RootedFileIdentity> project_rooted_file_identity(const ProjectRoot& root, std::string_view relative_path) {
  auto opened = open_existing_fact(root, relative_path, identity_codes);
  if (!opened) return std::unexpected(opened.error());
  return RootedFileIdentity{opened->facts.identity, joined_path(root, relative_path)};
}

Result<std::string> project_rooted_file_sha256(const ProjectRoot& root, std::string_view relative_path) {
  auto opened = open_existing_fact(root, relative_path, hash_codes);
  if (!opened) return std::unexpected(opened.error());
  const HandleIdentity before = opened->facts;

  auto buffer = std::make_unique<std::uint8_t[]>(hash_buffer_size);
  common::Sha256Stream digest;
  for (;;) {
    auto got =
        platform::read_some(opened->handle.get(), std::as_writable_bytes(std::span(buffer.get(), hash_buffer_size)));
    if (!got) return common::fail("project_rooted_hash_read_failed", got.error().text());
    if (*got == 0) break;
    digest.update(std::span<const std::uint8_t>(buffer.get(), *got));
  }
  auto after = read_handle_identity(opened->handle.get());
  if (!after) return std::unexpected(after.error().wrapped("project_rooted_hash_metadata_failed"));
  if (!(after->identity == before.identity) || after->links != 1) {
    return common::fail("project_rooted_hash_identity_changed");
  }
  return common::hex_lower(digest.finish());
}

ErrorText make_same_file_open_error(const platform::SystemError& error) {
  return ErrorText("project_rooted_same_file_open_failed", error.text());
}

ErrorText make_same_file_identity_error(ErrorText inner) {
  return inner.wrapped("project_rooted_same_file_identity_failed");
}

ErrorText make_same_file_invalid_error(ErrorText /*discarded*/) {
  return ErrorText("project_rooted_same_file_identity_invalid");
}

}  // namespace quillory::path_policy
