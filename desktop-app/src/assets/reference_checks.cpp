#include "assets/reference_checks.h"

#include <vector>

#include "common/digest.h"
#include "platform/file_ops.h"

namespace quillory::assets {

common::Result<void> check_reference_project_path(std::string_view path) {
  const auto invalid = [] { return common::fail("asset_reference_project_path_invalid"); };
  if (path.empty() || path.front() == '/' || path.back() == '/') return invalid();
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return invalid();
  while (true) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return invalid();
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return common::ok();
}

common::Result<path_policy::ReferenceFileDigest> hash_reference_file(int handle, std::string_view label) {
  const std::string code = std::string(label) + "_read_failed";
  auto seeked = platform::seek_fd(handle, 0, 0);
  if (!seeked) return common::fail(code, seeked.error().text());
  std::vector<std::byte> block(131072);
  common::Sha256Stream digest;
  std::uint64_t total = 0;
  for (;;) {
    auto got = platform::read_some(handle, block);
    if (!got) return common::fail(code, got.error().text());
    if (*got == 0) break;
    digest.update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(block.data()), *got));
    total += *got;
  }
  return path_policy::ReferenceFileDigest{common::hex_lower(digest.finish()), total};
}

path_policy::AssetReferenceServices asset_reference_services() {
  path_policy::AssetReferenceServices services;
  services.check_reference_project_path = check_reference_project_path;
  services.hash_reference_file = hash_reference_file;
  return services;
}

}  // namespace quillory::assets
