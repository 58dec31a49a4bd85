#include "director/game_identity_tag.h"

#include <span>

#include "common/digest.h"

namespace quillory::director {

std::string game_identity_tag(const path_policy::FilesystemIdentity& identity) {
  const auto digest = common::sha256("quillory-game:" + path_policy::format_filesystem_identity(identity));
  return common::hex_lower(std::span(digest).first(8));
}

}  // namespace quillory::director
