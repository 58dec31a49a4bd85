#pragma once
// The real services behind the managed git blocks and the project.godot clean filter of
// path_policy: the additions record and git folder lookup of native, git itself, and the
// command-line form of paths.
#include "path_policy/project_file_services.h"

namespace quillory::git {

[[nodiscard]] path_policy::GitBlockServices git_block_services();

}  // namespace quillory::git
