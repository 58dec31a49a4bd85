#include "dispatch/command_call.h"

namespace quillory::dispatch {

CommandResponder& CommandResponder::operator=(CommandResponder&& other) noexcept {
  if (this != &other) {
    drop();
    channel_ = std::move(other.channel_);
    other.channel_ = std::monostate{};
  }
  return *this;
}

CommandResponder::~CommandResponder() { drop(); }

void CommandResponder::drop() {
  // The framework's responder rejects a dropped call itself; a sink is told the same way.
  if (std::holds_alternative<Sink>(channel_)) send(CommandAnswer{false, "ipc_answer_dropped"});
  channel_ = std::monostate{};
}

void CommandResponder::send(CommandAnswer answer) {
  if (auto* responder = std::get_if<framework::InvokeResponder>(&channel_)) {
    if (answer.ok) {
      responder->resolve_json_text(std::move(answer.text));
    } else {
      responder->reject(std::move(answer.text));
    }
    return;
  }
  if (auto* sink = std::get_if<Sink>(&channel_)) {
    Sink spent = std::move(*sink);
    channel_ = std::monostate{};
    if (spent) spent(std::move(answer));
  }
}

void CommandResponder::resolve_json_text(std::string json_text) { send(CommandAnswer{true, std::move(json_text)}); }

void CommandResponder::reject(std::string text) { send(CommandAnswer{false, std::move(text)}); }

bool CommandResponder::answered() const {
  if (const auto* responder = std::get_if<framework::InvokeResponder>(&channel_)) return responder->answered();
  return std::holds_alternative<std::monostate>(channel_);
}

CommandCall CommandCall::from_invoke(const framework::AppHandle& app, framework::Invoke& invoke) {
  CommandCall call;
  call.command = invoke.command;
  call.body = std::move(invoke.body);
  call.window_label = std::move(invoke.window_label);
  call.webview_label = std::move(invoke.webview_label);
  call.acl = std::move(invoke.acl);
  call.headers = std::move(invoke.headers);
  call.app = app;
  call.responder = CommandResponder(std::move(invoke.responder));
  return call;
}

}  // namespace quillory::dispatch
