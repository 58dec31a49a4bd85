#pragma once
// Why a turn that ended without a result failed, from the coordinator's captured standard
// error: the last failure line there, checked, or the fault of the stream when there is no
// usable one. Always gives a failure; nothing in the captured text can stop it.

#include <cstdint>
#include <string>
#include <string_view>

#include "director/coordinator_checks.h"

namespace quillory::director {

// `captured_stderr`: what the coordinator wrote on its standard error; `stdout_bytes`: what the
// turn read of its standard output; `report_path`: the turn's coordinator report file.
DirectorFailure map_coordinator_failure_code(std::string_view captured_stderr, std::uint64_t stdout_bytes,
                                             std::uint32_t exit_code, std::string_view report_path);

// The code with its connected-account variant when the failure catalog has one.
DirectorFailure apply_connected_account_code(DirectorFailure failure);

// code, ";diagnostic=" and ";phase=" when both are present, then ";retryAt=" when present.
std::string format_director_failure_detail(const DirectorFailure& failure);

}  // namespace quillory::director
