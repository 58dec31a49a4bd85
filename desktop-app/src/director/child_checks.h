#pragma once
// Checks and settings of the children a turn starts: the .NET environment of a game's engine
// child, the engine a game's tools are pinned to, and the proof, right after a child started,
// that it runs the executable the turn meant.

#include <filesystem>

#include "common/result.h"
#include "platform/child_process.h"
#include "runtime/engine_pin.h"
#include "runtime/process_identity.h"

namespace quillory::director {

// Gives the command the .NET environment of this engine and game when the engine is a .NET
// build; otherwise the command is left unchanged. Nothing is reported.
void apply_game_dotnet_environment(platform::ChildSpec& command, const std::filesystem::path& engine_executable,
                                   const std::filesystem::path& game_folder);

// The game's own engine choice, leased; without one, the engine installed with the program.
// The lease's or pin's error unchanged.
[[nodiscard]] common::Result<runtime::SharedEngine> pin_game_engine_executable(const std::filesystem::path& install_root,
                                                                                const std::filesystem::path& game_folder);

// Proves that the child held by `pidfd` (recorded as `child`) runs the file now at `executable`
// (absolute): the file is pinned, the child's start identity is read under its pidfd and must be
// the recorded one, and the image the system names for the child must be the pinned file. The
// pin is released in every case. Errors: the pin's open error (the child is then never looked
// at), "native_process_start_identity_changed", and those of check_process_executable_identity.
[[nodiscard]] common::Result<void> verify_spawned_executable(int pidfd, const runtime::NativeProcessIdentity& child,
                                                             const std::filesystem::path& executable);

}  // namespace quillory::director
