#pragma once
// The user's base folders, the Linux form of the known folders: configuration and roaming
// application data under $XDG_CONFIG_HOME, larger local data under $XDG_DATA_HOME, sockets and
// locks under $XDG_RUNTIME_DIR. Relative values are ignored, as the base-directory rules say.

#include <optional>
#include <string>

#include "platform/system_error.h"

namespace quillory::platform {

// $XDG_CONFIG_HOME, else $HOME/.config; nullopt when neither gives an absolute path.
std::optional<std::string> user_config_home();

// $XDG_DATA_HOME, else $HOME/.local/share; nullopt when neither gives an absolute path.
std::optional<std::string> user_data_home();

// The user's home folder ($HOME when absolute).
std::optional<std::string> user_home();

// $XDG_RUNTIME_DIR when absolute; else "/tmp/quillory-runtime-<uid>", made owner-only (0700)
// and checked to be this user's own folder.
SysResult<std::string> user_runtime_folder();

}  // namespace quillory::platform
