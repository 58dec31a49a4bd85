#pragma once
// One running copy per user: the first start listens on a local socket in an owner-only
// folder of the user's runtime folder; a later start hands its arguments and working folder
// over that socket and ends. Connections from other users are refused by the kernel-reported
// peer user id.

#include <atomic>
#include <functional>
#include <memory>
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

// The message of one hand-over, and its strict reader ("single_instance_message_invalid").
std::string encode_second_launch(const SecondLaunch& launch);
common::Result<SecondLaunch> decode_second_launch(std::string_view text);

// "<runtime folder>/<identifier>": $XDG_RUNTIME_DIR, or the user's cache folder without one.
std::string single_instance_folder(std::string_view identifier);

struct HandedOver {};

class SingleInstanceServer {
 public:
  // Becomes the listening copy for `folder`, or hands `launch` to the copy that listens there.
  // Two starts at once are ordered by a lock file beside the socket.
  static common::Result<std::variant<std::unique_ptr<SingleInstanceServer>, HandedOver>> claim(
      const std::string& folder, const SecondLaunch& launch);

  ~SingleInstanceServer();
  SingleInstanceServer(const SingleInstanceServer&) = delete;
  SingleInstanceServer& operator=(const SingleInstanceServer&) = delete;

  // Accepts hand-overs on a thread of its own; `on_launch` runs on that thread.
  common::Result<void> start(std::function<void(SecondLaunch)> on_launch);
  // Stops accepting and removes the socket, so a new copy can take over.
  void stop();

 private:
  SingleInstanceServer(std::string socket_path, platform::UniqueFd listener);
  void accept_loop(const std::function<void(SecondLaunch)>& on_launch);

  std::string socket_path_;
  platform::UniqueFd listener_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

}  // namespace quillory::framework
