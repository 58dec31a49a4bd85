#pragma once
// One running copy per user. The copy that holds the guard's lock file is the first copy,
// whatever happens to its socket: it listens on a local socket beside the lock, and a later
// start hands its arguments and working folder over that socket and ends. A later start that
// cannot hand over (the first copy frozen, a broken or planted socket) is told so and never
// starts as a second first copy. The lock is tried without blocking, and every connect, send
// and answer has a deadline, so a start never hangs without a window.
//
// The guard lives in an owner-only folder: "<runtime folder>/<identifier>" when the runtime
// folder is a real folder of this user with mode 0700 and the socket path fits a socket
// address, else a short owner-only folder of our own under /tmp. Connections from other users
// are refused by the kernel-reported peer user id, on both sides.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "common/result.h"
#include "platform/unique_fd.h"

namespace quillory::framework {

struct SecondLaunch {
  std::vector<std::string> arguments;
  std::string working_folder;
  friend bool operator==(const SecondLaunch&, const SecondLaunch&) = default;
};

// The largest hand-over message, its line break included.
inline constexpr std::size_t kHandOverMessageLimit = 1 << 20;
inline constexpr std::string_view kSingleInstanceSocketName = "single-instance.sock";
inline constexpr std::string_view kSingleInstanceLockName = "single-instance.lock";

// The message of one hand-over, and its strict reader ("single_instance_message_invalid").
std::string encode_second_launch(const SecondLaunch& launch);
common::Result<SecondLaunch> decode_second_launch(std::string_view text);

// `launch` cut so that its message and line break fit in `limit` bytes: arguments are dropped
// whole from the end (the program name last). `dropped` counts them.
struct FittedLaunch {
  SecondLaunch launch;
  std::size_t dropped = 0;
};
FittedLaunch fit_second_launch(SecondLaunch launch, std::size_t limit = kHandOverMessageLimit);

// The guard folder for `identifier`, chosen from the runtime folder (nullopt: none) and the
// base of our own folder ("/tmp" in the program): "<runtime>/<identifier>" when the runtime
// folder is a folder (not a link) owned by `uid`, with mode 0700 (nothing for group or others)
// and short enough for the socket path; else "<own base>/quillory-<uid>/<identifier>". Nothing
// is created here.
std::string choose_single_instance_folder(const std::optional<std::string>& runtime_folder,
                                          std::string_view own_base, std::string_view identifier, std::uint32_t uid);

// The same for this process ($XDG_RUNTIME_DIR, /tmp, this user).
std::string single_instance_folder(std::string_view identifier);

struct HandedOver {};

// Another copy holds the lock but did not take the hand-over: `reason` says why.
struct NotAnswering {
  std::string reason;
};

struct ClaimTimes {
  // How long a start keeps trying while another copy holds the lock and nobody listens yet.
  std::chrono::milliseconds lock_deadline{5000};
  // Connect, send and answer of one hand-over, together.
  std::chrono::milliseconds hand_over_deadline{5000};
  std::chrono::milliseconds retry_interval{50};
};

class SingleInstanceServer;
using ClaimOutcome = std::variant<std::unique_ptr<SingleInstanceServer>, HandedOver, NotAnswering>;

class SingleInstanceServer {
 public:
  // Becomes the first copy for `folder` (holding its lock), hands `launch` to the copy that
  // holds it, or answers NotAnswering. An error means that the guard itself cannot be set up
  // (the folder refused, a folder or link planted at the lock path): nobody holds the lock.
  static common::Result<ClaimOutcome> claim(const std::string& folder, const SecondLaunch& launch,
                                            const ClaimTimes& times = {});

  ~SingleInstanceServer();
  SingleInstanceServer(const SingleInstanceServer&) = delete;
  SingleInstanceServer& operator=(const SingleInstanceServer&) = delete;

  // Whether hand-overs can arrive (false when the socket could not be made; the lock still
  // makes this the first copy).
  bool listening() const { return listener_.valid(); }

  // Accepts hand-overs on a thread of its own; `on_launch` runs on that thread. Without a
  // listener nothing is started.
  common::Result<void> start(std::function<void(SecondLaunch)> on_launch);
  // Stops accepting and removes the socket it made. The lock is kept until destruction, so the
  // first copy stays the first copy while it ends.
  void stop();

 private:
  SingleInstanceServer(std::string socket_path, platform::UniqueFd lock, platform::UniqueFd listener,
                       std::uint64_t socket_device, std::uint64_t socket_inode);
  void accept_loop(const std::function<void(SecondLaunch)>& on_launch);

  std::string socket_path_;
  platform::UniqueFd lock_;
  platform::UniqueFd listener_;
  std::uint64_t socket_device_ = 0;
  std::uint64_t socket_inode_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

}  // namespace quillory::framework
