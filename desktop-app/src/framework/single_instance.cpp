#include "framework/single_instance.h"

#include <array>
#include <cstdio>
#include <iostream>

#include "common/json.h"
#include "common/thread.h"
#include "platform/clock.h"
#include "platform/local_socket.h"
#include "platform/process.h"
#include "platform/single_copy_guard.h"

namespace quillory::framework {

namespace {

constexpr std::string_view kAck = "ok\n";
// How long the first copy waits for one connected start to send its message.
constexpr std::chrono::milliseconds kPeerTimeout{5000};
// sun_path holds 108 bytes with its closing NUL.
constexpr std::size_t kSocketPathLimit = 107;

void log_line(const std::string& line) { std::cerr << (line + "\n"); }

std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

std::string_view kind_name(platform::GuardEntryKind kind) {
  switch (kind) {
    case platform::GuardEntryKind::absent:
      return "absent";
    case platform::GuardEntryKind::directory:
      return "directory";
    case platform::GuardEntryKind::link:
      return "link";
    case platform::GuardEntryKind::socket:
      return "socket";
    case platform::GuardEntryKind::regular:
      return "file";
    case platform::GuardEntryKind::other:
      break;
  }
  return "other";
}

std::string socket_path_in(const std::string& folder) { return folder + "/" + std::string(kSingleInstanceSocketName); }

// The first copy's reader: up to the first line break (excluded), at most the message limit.
common::Result<std::string> read_line(int fd) {
  std::string line;
  std::array<std::byte, 4096> buffer{};
  for (;;) {
    auto received = platform::receive_some_socket(fd, buffer);
    if (!received) return common::fail("single_instance_receive_failed", received.error().text());
    if (*received == 0) return common::fail("single_instance_receive_failed", "closed");
    line.append(reinterpret_cast<const char*>(buffer.data()), *received);
    if (auto end = line.find('\n'); end != std::string::npos) {
      line.resize(end);
      return line;
    }
    if (line.size() >= kHandOverMessageLimit) return common::fail("single_instance_receive_failed", "too long");
  }
}

// The later start's side: the listener must be this user's, the message and its answer must
// pass before the deadline.
std::variant<HandedOver, NotAnswering> hand_over(const platform::UniqueFd& socket, const SecondLaunch& launch,
                                                 std::chrono::steady_clock::time_point deadline) {
  auto left = [&] {
    auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return rest.count() > 0 ? rest : std::chrono::milliseconds(0);
  };
  // A deep link can carry sign-in data: it goes only to a listener of this user.
  auto peer = platform::peer_credentials(socket.get());
  if (!peer) return NotAnswering{"single_instance_peer_unknown:" + peer.error().text()};
  if (peer->uid != platform::current_process_uid()) {
    return NotAnswering{"single_instance_peer_refused:uid=" + std::to_string(peer->uid)};
  }
  FittedLaunch fitted = fit_second_launch(launch);
  if (fitted.dropped > 0) log_line("single_instance_arguments_dropped:" + std::to_string(fitted.dropped));
  const std::string message = encode_second_launch(fitted.launch) + "\n";
  if (auto sent = platform::send_all_within(socket.get(), bytes_of(message), left()); !sent) {
    return NotAnswering{"single_instance_handoff_failed:" + sent.error().text()};
  }
  std::string answer;
  std::array<std::byte, 16> buffer{};
  while (answer.size() < kAck.size()) {
    auto received = platform::receive_some_within(socket.get(), buffer, left());
    if (!received) return NotAnswering{"single_instance_handoff_failed:" + received.error().text()};
    if (*received == 0) break;
    answer.append(reinterpret_cast<const char*>(buffer.data()), *received);
  }
  if (answer != kAck) return NotAnswering{"single_instance_handoff_failed:answer"};
  return HandedOver{};
}

}  // namespace

std::string encode_second_launch(const SecondLaunch& launch) {
  nlohmann::ordered_json message;
  message["args"] = launch.arguments;
  message["cwd"] = launch.working_folder;
  return common::write_json_compact(message);
}

common::Result<SecondLaunch> decode_second_launch(std::string_view text) {
  auto invalid = [] { return common::fail("single_instance_message_invalid"); };
  auto parsed = common::parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return invalid();
  if (!common::require_exact_keys(*parsed, {"args", "cwd"})) return invalid();
  const auto& args = (*parsed)["args"];
  const auto& cwd = (*parsed)["cwd"];
  if (!args.is_array() || !cwd.is_string()) return invalid();
  SecondLaunch launch;
  for (const auto& argument : args) {
    if (!argument.is_string()) return invalid();
    launch.arguments.push_back(argument.get<std::string>());
  }
  launch.working_folder = cwd.get<std::string>();
  return launch;
}

FittedLaunch fit_second_launch(SecondLaunch launch, std::size_t limit) {
  FittedLaunch fitted;
  while (!launch.arguments.empty() && encode_second_launch(launch).size() + 1 > limit) {
    launch.arguments.pop_back();
    ++fitted.dropped;
  }
  fitted.launch = std::move(launch);
  return fitted;
}

std::string choose_single_instance_folder(const std::optional<std::string>& runtime_folder,
                                          std::string_view own_base, std::string_view identifier, std::uint32_t uid) {
  if (runtime_folder && !runtime_folder->empty()) {
    const std::string folder = *runtime_folder + "/" + std::string(identifier);
    auto entry = platform::guard_entry(*runtime_folder);
    std::string refused;
    if (!entry) {
      refused = entry.error().text();
    } else if (entry->kind != platform::GuardEntryKind::directory) {
      refused = std::string(kind_name(entry->kind));
    } else if (entry->owner != uid) {
      refused = "owner=" + std::to_string(entry->owner);
    } else if ((entry->mode & 0777) != 0700) {
      std::array<char, 16> octal{};
      std::snprintf(octal.data(), octal.size(), "%o", static_cast<unsigned>(entry->mode & 07777));
      refused = "mode=" + std::string(octal.data());
    } else if (socket_path_in(folder).size() > kSocketPathLimit) {
      refused = "path_too_long";
    }
    if (refused.empty()) return folder;
    log_line("single_instance_runtime_folder_refused:" + refused);
  }
  return std::string(own_base) + "/quillory-" + std::to_string(uid) + "/" + std::string(identifier);
}

std::string single_instance_folder(std::string_view identifier) {
  std::optional<std::string> runtime;
  if (auto value = platform::environment_value("XDG_RUNTIME_DIR"); value && value->starts_with('/')) runtime = *value;
  return choose_single_instance_folder(runtime, "/tmp", identifier, platform::current_process_uid());
}

SingleInstanceServer::SingleInstanceServer(std::string socket_path, platform::UniqueFd lock,
                                           platform::UniqueFd listener, std::uint64_t socket_device,
                                           std::uint64_t socket_inode)
    : socket_path_(std::move(socket_path)),
      lock_(std::move(lock)),
      listener_(std::move(listener)),
      socket_device_(socket_device),
      socket_inode_(socket_inode) {}

SingleInstanceServer::~SingleInstanceServer() { stop(); }

common::Result<ClaimOutcome> SingleInstanceServer::claim(const std::string& folder, const SecondLaunch& launch,
                                                         const ClaimTimes& times) {
  // Our own folder under /tmp is made one level up as well. Whoever can write to the folder
  // above ours could swap ours for another between our checks and our use, so that folder
  // must be this user's and closed to others.
  const std::size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string parent = folder.substr(0, slash);
    auto parent_entry = platform::guard_entry(parent);
    if (!parent_entry) return common::fail("single_instance_folder_failed", parent_entry.error().text());
    if (parent_entry->kind == platform::GuardEntryKind::absent) {
      if (auto made = platform::ensure_private_folder(parent); !made) {
        return common::fail("single_instance_folder_failed", made.error().text());
      }
    } else if (parent_entry->kind != platform::GuardEntryKind::directory ||
               parent_entry->owner != platform::current_process_uid() || (parent_entry->mode & 0022) != 0) {
      return common::fail("single_instance_folder_failed", "parent_not_private");
    }
  }
  if (auto made = platform::ensure_private_folder(folder); !made) {
    return common::fail("single_instance_folder_failed", made.error().text());
  }
  const std::string lock_path = folder + "/" + std::string(kSingleInstanceLockName);
  const std::string socket_path = socket_path_in(folder);
  if (socket_path.size() > kSocketPathLimit) return common::fail("single_instance_socket_path_too_long");

  const auto start = platform::clock().now();
  std::string last_problem = "single_instance_not_listening";
  for (;;) {
    auto lock = platform::try_lock_guard_file(lock_path);
    if (lock) {
      // This is the first copy. A socket file left by a copy that ended is replaced; anything
      // else at the socket path is left alone and reported, and the copy runs without hand-over.
      auto entry = platform::guard_entry(socket_path);
      if (!entry) {
        log_line("single_instance_listen_failed:" + entry.error().text());
      } else if (entry->kind != platform::GuardEntryKind::absent && entry->kind != platform::GuardEntryKind::socket) {
        log_line("single_instance_socket_path_refused:" + std::string(kind_name(entry->kind)));
      } else {
        if (entry->kind == platform::GuardEntryKind::socket) (void)platform::remove_socket_file(socket_path);
        auto listener = platform::listen_local(socket_path, 8);
        auto made = listener ? platform::guard_entry(socket_path) : platform::SysResult<platform::GuardEntry>{};
        if (listener && made) {
          return ClaimOutcome(std::unique_ptr<SingleInstanceServer>(new SingleInstanceServer(
              socket_path, std::move(*lock), std::move(*listener), made->device, made->inode)));
        }
        log_line("single_instance_listen_failed:" + (listener ? made.error().text() : listener.error().text()));
      }
      return ClaimOutcome(std::unique_ptr<SingleInstanceServer>(
          new SingleInstanceServer(socket_path, std::move(*lock), platform::UniqueFd(), 0, 0)));
    }
    if (lock.error().kind() != platform::ErrorClass::transient) {
      return common::fail("single_instance_lock_failed", lock.error().text());
    }

    // Another copy holds the lock: it is the first copy, and only a hand-over is left.
    auto entry = platform::guard_entry(socket_path);
    if (!entry) return ClaimOutcome(NotAnswering{"single_instance_socket_unreadable:" + entry.error().text()});
    if (entry->kind != platform::GuardEntryKind::absent && entry->kind != platform::GuardEntryKind::socket) {
      return ClaimOutcome(NotAnswering{"single_instance_socket_path_refused:" + std::string(kind_name(entry->kind))});
    }
    if (entry->kind == platform::GuardEntryKind::socket) {
      const auto deadline = std::chrono::steady_clock::now() + times.hand_over_deadline;
      auto connected = platform::connect_local_within(socket_path, times.hand_over_deadline);
      if (connected) {
        auto handed = hand_over(*connected, launch, deadline);
        if (std::holds_alternative<HandedOver>(handed)) return ClaimOutcome(HandedOver{});
        return ClaimOutcome(std::get<NotAnswering>(std::move(handed)));
      }
      // Nobody listens yet (the first copy is starting or ending) or its queue is full.
      if (!platform::is_no_listener(connected.error()) && connected.error().kind() != platform::ErrorClass::transient) {
        return ClaimOutcome(NotAnswering{"single_instance_connect_failed:" + connected.error().text()});
      }
      last_problem = "single_instance_connect_failed:" + connected.error().text();
    }
    if (platform::clock().now() - start >= times.lock_deadline) return ClaimOutcome(NotAnswering{last_problem});
    platform::clock().sleep_for(times.retry_interval);
  }
}

common::Result<void> SingleInstanceServer::start(std::function<void(SecondLaunch)> on_launch) {
  if (!listener_.valid()) return common::ok();
  auto thread = common::spawn_named("quillory-single-instance",
                                    [this, on_launch = std::move(on_launch)] { accept_loop(on_launch); });
  if (!thread) return std::unexpected(thread.error());
  thread_ = std::move(*thread);
  return common::ok();
}

void SingleInstanceServer::accept_loop(const std::function<void(SecondLaunch)>& on_launch) {
  const std::uint32_t own_uid = platform::current_process_uid();
  while (!stopping_.load()) {
    auto connection = platform::accept_local(listener_.get());
    if (!connection) {
      if (stopping_.load()) break;
      log_line("single_instance_accept_failed:" + connection.error().text());
      break;
    }
    auto peer = platform::peer_credentials(connection->get());
    if (!peer || peer->uid != own_uid) {
      log_line("single_instance_peer_refused:uid=" + (peer ? std::to_string(peer->uid) : std::string("unknown")));
      continue;
    }
    if (!platform::set_socket_timeouts(connection->get(), kPeerTimeout, kPeerTimeout)) continue;
    auto line = read_line(connection->get());
    if (!line) {
      log_line(line.error().text());
      continue;
    }
    auto launch = decode_second_launch(*line);
    if (!launch) {
      log_line(launch.error().text());
      continue;
    }
    (void)platform::send_all_socket(connection->get(), bytes_of(kAck));
    on_launch(std::move(*launch));
  }
}

void SingleInstanceServer::stop() {
  if (!listener_.valid()) return;
  stopping_.store(true);
  platform::shutdown_socket(listener_.get());
  if (thread_.joinable()) thread_.join();
  listener_.reset();
  // Only the socket this copy made: whatever took its place since is not ours to remove.
  auto entry = platform::guard_entry(socket_path_);
  if (entry && entry->kind == platform::GuardEntryKind::socket && entry->device == socket_device_ &&
      entry->inode == socket_inode_) {
    (void)platform::remove_socket_file(socket_path_);
  }
}

}  // namespace quillory::framework
