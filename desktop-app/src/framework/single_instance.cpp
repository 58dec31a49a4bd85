#include "framework/single_instance.h"

#include <glib.h>

#include <array>
#include <chrono>
#include <iostream>

#include "common/json.h"
#include "common/thread.h"
#include "platform/local_socket.h"

namespace quillory::framework {

namespace {

constexpr std::string_view kSocketName = "single-instance.sock";
constexpr std::string_view kLockName = "single-instance.lock";
constexpr std::size_t kMessageLimit = 1 << 20;
constexpr std::string_view kAck = "ok\n";
constexpr std::chrono::milliseconds kPeerTimeout{5000};

std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

// Reads up to the first line break (excluded), at most kMessageLimit bytes.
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
    if (line.size() > kMessageLimit) return common::fail("single_instance_receive_failed", "too long");
  }
}

common::Result<void> hand_over(platform::UniqueFd socket, const SecondLaunch& launch) {
  if (auto timed = platform::set_socket_timeouts(socket.get(), kPeerTimeout, kPeerTimeout); !timed) {
    return common::fail("single_instance_handoff_failed", timed.error().text());
  }
  std::string message = encode_second_launch(launch) + "\n";
  if (auto sent = platform::send_all_socket(socket.get(), bytes_of(message)); !sent) {
    return common::fail("single_instance_handoff_failed", sent.error().text());
  }
  auto ack = read_line(socket.get());
  if (!ack) return common::fail("single_instance_handoff_failed", ack.error().text());
  if (*ack + "\n" != kAck) return common::fail("single_instance_handoff_failed", "answer");
  return common::ok();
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

std::string single_instance_folder(std::string_view identifier) {
  std::string base = g_get_user_runtime_dir();
  return base + "/" + std::string(identifier);
}

SingleInstanceServer::SingleInstanceServer(std::string socket_path, platform::UniqueFd listener)
    : socket_path_(std::move(socket_path)), listener_(std::move(listener)) {}

SingleInstanceServer::~SingleInstanceServer() { stop(); }

common::Result<std::variant<std::unique_ptr<SingleInstanceServer>, HandedOver>> SingleInstanceServer::claim(
    const std::string& folder, const SecondLaunch& launch) {
  // The runtime folder itself normally exists; the cache folder used without one may not.
  if (char* parent = g_path_get_dirname(folder.c_str()); parent != nullptr) {
    g_mkdir_with_parents(parent, 0700);
    g_free(parent);
  }
  if (auto made = platform::ensure_private_folder(folder); !made) {
    return common::fail("single_instance_folder_failed", made.error().text());
  }
  auto lock = platform::lock_file_wait(folder + "/" + std::string(kLockName));
  if (!lock) return common::fail("single_instance_lock_failed", lock.error().text());

  std::string socket_path = folder + "/" + std::string(kSocketName);
  auto connected = platform::connect_local(socket_path);
  if (connected) {
    if (auto handed = hand_over(std::move(*connected), launch); !handed) return std::unexpected(handed.error());
    return HandedOver{};
  }
  if (!platform::is_no_listener(connected.error())) {
    return common::fail("single_instance_connect_failed", connected.error().text());
  }
  // Nobody listens: a socket file left behind by a copy that ended is replaced.
  if (auto removed = platform::remove_socket_file(socket_path); !removed) {
    return common::fail("single_instance_listen_failed", removed.error().text());
  }
  auto listener = platform::listen_local(socket_path, 8);
  if (!listener) return common::fail("single_instance_listen_failed", listener.error().text());
  return std::unique_ptr<SingleInstanceServer>(new SingleInstanceServer(socket_path, std::move(*listener)));
}

common::Result<void> SingleInstanceServer::start(std::function<void(SecondLaunch)> on_launch) {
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
      std::cerr << "single_instance_accept_failed:" << connection.error().text() << "\n";
      break;
    }
    auto peer = platform::peer_credentials(connection->get());
    if (!peer || peer->uid != own_uid) {
      std::cerr << "single_instance_peer_refused:uid=" << (peer ? std::to_string(peer->uid) : "unknown") << "\n";
      continue;
    }
    if (!platform::set_socket_timeouts(connection->get(), kPeerTimeout, kPeerTimeout)) continue;
    auto line = read_line(connection->get());
    if (!line) {
      std::cerr << line.error().text() << "\n";
      continue;
    }
    auto launch = decode_second_launch(*line);
    if (!launch) {
      std::cerr << launch.error().text() << "\n";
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
  (void)platform::remove_socket_file(socket_path_);
}

}  // namespace quillory::framework
