#pragma once
// One turn pipe connection after the transport checks: the request is read, verified and
// checked against replays, admitted (whose call it is, which files and game run it touches,
// claimed in the path lock table), run by the request handler and answered; the answered
// call's result then goes into the authority's result slot.

#include <optional>
#include <string>

#include "stage_host/turn_pipe.h"
#include "stage_host/turn_pipe_context.h"

namespace quillory::stage_host {

// The handler of the authority's TurnPipeServer. Answers through `call.respond` itself (the
// result slot is filled only once the answer was read) and so always gives back none.
std::optional<std::string> serve_turn_pipe_connection(const TurnPipeCall& call, const TurnPipeContext& context);

// Checks the frame under the authority's request mutex: format, values, keyed code, replay.
// None for a refused frame (it is dropped without an answer).
[[nodiscard]] std::optional<turn_records::StageHostRequest> accept_turn_pipe_frame(std::string_view frame,
                                                                                   const TurnPipeContext& context);

// Settles what the request needs before it runs. `peer_pid` is the connected client's process.
[[nodiscard]] AdmissionResult admit_stage_host_request(const turn_records::StageHostRequest& request,
                                                       const TurnPipeContext& context, std::int32_t peer_pid);

// Tools that never wait for the authority's other tool calls.
[[nodiscard]] bool is_concurrent_tool(std::string_view tool_name, std::string_view request_json);

}  // namespace quillory::stage_host
