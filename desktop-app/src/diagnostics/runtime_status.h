#pragma once
// The engine runtime's warm-up status, stored once the warm-up has checked the runtime: the
// status word, and the error when the runtime is unavailable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace quillory::diagnostics {

inline constexpr std::uint8_t kEngineRuntimeReady = 1;
inline constexpr std::uint8_t kEngineRuntimeFailed = 3;

void set_engine_runtime_status(std::uint8_t status);
// Ready for success; failed with the error kept for engine_runtime_error().
void set_engine_runtime_status(const common::Result<void>& result);
// nullopt until the warm-up stored a status.
std::optional<std::uint8_t> engine_runtime_status();
// The error of the last stored failure; nullopt after a success or before any status.
std::optional<std::string> engine_runtime_error();

// The telemetry keys of an engine warm failure: "godotReason" (the error's code), "godotError"
// (the code of its detail, when the detail starts with one) and "godotOsError" (the number of a
// trailing "(os error N)"). Paths and free text are never sent.
[[nodiscard]] nlohmann::json engine_warm_failure_properties(std::string_view error);

}  // namespace quillory::diagnostics
