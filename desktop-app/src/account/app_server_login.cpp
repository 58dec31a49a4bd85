#include "account/app_server_login.h"

#include <array>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/file_ops.h"

namespace quillory::account {

namespace {

constexpr std::size_t kLineLimit = 1 << 20;

}  // namespace

common::Result<void> director_account_login_for_turn(platform::ChildProcess& child, std::chrono::milliseconds limit,
                                                     const SignInStep* sign_in) {
  platform::UniqueFd input = child.take_input();
  platform::UniqueFd output = child.take_output();
  if (!input || !output) return common::fail("director_account_login_engine_unavailable");
  const auto deadline = std::chrono::steady_clock::now() + limit;

  const nlohmann::json request = {
      {"id", 1},
      {"method", "initialize"},
      {"params", {{"clientInfo", {{"name", "quillory_desktop"}, {"title", "Quillory"}, {"version", "1"}}}}}};
  const std::string line = request.dump() + "\n";
  if (!platform::write_all(input.get(), std::as_bytes(std::span(line.data(), line.size())))) {
    return common::fail("director_account_login_engine_closed");
  }

  std::string pending;
  std::array<std::byte, 4096> buffer{};
  for (;;) {
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string reply = pending.substr(0, end);
      pending.erase(0, end + 1);
      const nlohmann::json message = nlohmann::json::parse(reply, nullptr, false);
      if (!message.is_object() || !message.contains("id") || message["id"] != 1) continue;
      if (message.contains("error")) {
        const nlohmann::json& error = message["error"];
        const std::string text =
            error.is_object() && error.contains("message") && error["message"].is_string() ? error["message"].get<std::string>() : "";
        return common::fail("director_account_login_engine_refused", text);
      }
      if (sign_in != nullptr && *sign_in) return (*sign_in)(child);
      return common::ok();
    }
    if (pending.size() > kLineLimit) return common::fail("director_account_login_engine_closed");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return common::fail("director_account_login_timed_out");
    auto ready = platform::wait_readable(output.get(), left);
    if (!ready) return common::fail("director_account_login_engine_closed");
    if (!*ready) return common::fail("director_account_login_timed_out");
    auto read = platform::read_some(output.get(), buffer);
    if (!read || *read == 0) return common::fail("director_account_login_engine_closed");
    pending.append(reinterpret_cast<const char*>(buffer.data()), *read);
  }
}

}  // namespace quillory::account
