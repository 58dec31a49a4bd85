#pragma once
// Test-only client of the turn pipe, written from the wire format alone: reads a turn's
// authority.json and the key beside it, sends one signed request and checks the answer's
// keyed code. Never linked into the program.

#include <cstdint>
#include <optional>
#include <string>

namespace quillory::standins {

struct TurnPipeClientRequest {
  std::string authority_path;  // the authority.json to read
  std::string tool_name;
  std::string request_json;
  std::string caller_json;
  std::optional<std::string> request_id;    // a fresh version 4 UUID when none
  std::optional<std::string> client_nonce;  // 32 fresh hex digits when none
  std::uint64_t sequence = 1;
  bool corrupt_mac = false;  // send a code that does not match (the server must stay silent)
};

enum class TurnPipeClientOutcome { answered, no_answer, bad_answer, failed };

struct TurnPipeClientResult {
  TurnPipeClientOutcome outcome = TurnPipeClientOutcome::failed;
  std::string result_json;  // the verified resultJson text
  std::string detail;       // what went wrong
};

// What a client takes from authority.json and the key beside it.
struct TurnPipeClientAuthority {
  std::string socket_path;
  std::string key;
};
// None (with `detail` set) when either file is missing or not of the expected form.
std::optional<TurnPipeClientAuthority> load_turn_pipe_authority(const std::string& authority_path, std::string& detail);

// One call with an authority already loaded (`request.authority_path` is not read).
TurnPipeClientResult call_turn_pipe(const TurnPipeClientAuthority& authority, const TurnPipeClientRequest& request);
// Loads `request.authority_path`, then calls.
TurnPipeClientResult call_turn_pipe(const TurnPipeClientRequest& request);

}  // namespace quillory::standins
