#pragma once
// A short, stable text naming a game folder by its identity, without its path or volume.

#include <string>

#include "path_policy/identity.h"

namespace quillory::director {

// The first 8 bytes of SHA-256("quillory-game:" + the identity's text), as 16 lower-case hex
// digits.
[[nodiscard]] std::string game_identity_tag(const path_policy::FilesystemIdentity& identity);

}  // namespace quillory::director
