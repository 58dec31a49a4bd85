#pragma once
// The engine runtime installed with the program, made ready for launches once per install
// root and process. The answer is the runtime status word that the diagnostics keep.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace quillory::runtime {

// Where the installed engine sits beneath the install resources folder.
inline constexpr std::string_view kInstalledEngineRelativePath = "engine/godot";

enum class EngineRuntimeStatus : std::uint8_t {
  not_checked = 0,
  ready = 1,    // the installed engine is a held, executable file
  missing = 2,  // no engine where the install puts it
  failed = 3,   // it is there but cannot be held
};

std::string_view engine_runtime_status_name(EngineRuntimeStatus status);

// Checks (once per install resources folder and process; later calls answer the first result)
// that the installed engine can be held for launches, and answers the runtime status.
EngineRuntimeStatus prepare_runtime_launch_cache(const std::filesystem::path& install_resources);

}  // namespace quillory::runtime
