#pragma once
// The turn pipe's transport: a local stream socket in the user's owner-only runtime folder
// through which a turn's agents call the app's tools. One connection carries one handshake
// byte, one newline-ended request frame and at most one newline-ended answer; the server then
// closes it. Every failure of a connection only closes it: the peer never gets an error text.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/local_socket.h"
#include "platform/unique_fd.h"

namespace quillory::stage_host {

// The one byte every client sends first; the server sends nothing back for it.
inline constexpr std::byte kTurnHandshakeByte{0x51};
// Frame plus its newline; a buffer growing past this is refused.
inline constexpr std::size_t kTurnFrameMaxBytes = 16'777'216;
// Connections served at once; a further client waits in the listen backlog.
inline constexpr int kTurnPipeConnections = 8;

struct TurnPipeTimings {
  std::chrono::milliseconds handshake{100};
  std::chrono::milliseconds frame{10'000};
  // Sending the answer and waiting until the peer has read it: a client that stops reading
  // would otherwise hold the connection, and with it the turn's clean-up, for ever.
  std::chrono::milliseconds write{30'000};
};

// "quillory.turn.<pid>.<32 lower-case hex digits of the nonce>".
[[nodiscard]] std::string turn_pipe_name(std::int32_t pid, std::span<const std::uint8_t, 16> nonce);

// A bound, listening turn socket and the identity of the file bind made.
struct TurnPipeListener {
  std::string socket_path;
  platform::UniqueFd fd;
  platform::SocketFileIdentity identity;
};

// Makes `runtime_folder` owner-only when needed, draws the nonce and binds the socket there.
[[nodiscard]] common::Result<TurnPipeListener> create_turn_pipe(const std::string& runtime_folder);
// Binds at exactly `socket_path`. A name already in use (EADDRINUSE) is refused: the first
// instance on a name is the only one.
[[nodiscard]] common::Result<TurnPipeListener> bind_turn_pipe(const std::string& socket_path);
// Unlinks the socket file while it is still the one made at bind; anything else at the name
// is left alone.
void remove_turn_pipe_file(const TurnPipeListener& listener);

// The connection's first steps: the handshake byte within `timings.handshake`, then the
// peer's user, which must be this process's. Answers the peer's credentials.
[[nodiscard]] common::Result<platform::PeerCredentials> check_turn_peer(int fd, const TurnPipeTimings& timings);
// One frame, without its newline, complete within `timings.frame`.
[[nodiscard]] common::Result<std::string> read_turn_frame(int fd, const TurnPipeTimings& timings);
// Sends `bytes` and waits until the peer has read them (or is gone), all within
// `timings.write`.
[[nodiscard]] common::Result<void> write_turn_response(int fd, std::string_view bytes, const TurnPipeTimings& timings);

// What a connection hands on after the transport checks: the frame and who sent it.
struct TurnPipeCall {
  std::string frame;
  platform::PeerCredentials peer;
  const std::atomic<bool>& stop;
  // Sends the answer and waits until the peer has read it (write_turn_response), for a handler
  // that must act once its answer is delivered; it then answers none.
  std::function<common::Result<void>(std::string_view)> respond;
};
// Answers the bytes to send (ending with their newline), or none. Runs on a connection thread,
// while the peer is connected.
using TurnPipeHandler = std::function<std::optional<std::string>(const TurnPipeCall&)>;

// One turn pipe being served: an accept thread and up to eight connection threads named
// "quillory-stage-request". Stopping lets calls in flight finish and answer.
class TurnPipeServer {
 public:
  [[nodiscard]] static common::Result<std::unique_ptr<TurnPipeServer>> start(TurnPipeListener listener,
                                                                             TurnPipeHandler handler,
                                                                             TurnPipeTimings timings = {});
  ~TurnPipeServer();
  TurnPipeServer(const TurnPipeServer&) = delete;
  TurnPipeServer& operator=(const TurnPipeServer&) = delete;

  const std::string& socket_path() const;
  // Sets the stop flag, wakes the accept thread, joins it (it joins the connection threads)
  // and removes the socket file. A second call does nothing.
  void stop();

  struct State;

 private:
  explicit TurnPipeServer(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace quillory::stage_host
