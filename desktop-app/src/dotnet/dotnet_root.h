#pragma once
// The .NET installation a game's C# build uses with a given engine.

#include <filesystem>
#include <optional>

namespace quillory::dotnet {

// The .NET root for this engine and game. Telling a .NET build of the engine apart and choosing
// an SDK for it is not built in this program yet: every engine counts as one without .NET
// support, and the first call writes one line "dotnet_root_not_built" to standard error.
[[nodiscard]] std::optional<std::filesystem::path> resolve_engine_dotnet_root(
    const std::filesystem::path& engine_executable, const std::optional<std::filesystem::path>& game_folder);

}  // namespace quillory::dotnet
