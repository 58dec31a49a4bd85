#pragma once
// One interface call as the dispatcher and the handlers see it: the command name, the
// arguments (a JSON value or a raw byte body), the calling window, the registered values the
// handlers may take, the granted permissions and the one-shot answer channel.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

#include "framework/app.h"

namespace quillory::dispatch {

// What a call was answered with: the JSON text of a success, or the failure text.
struct CommandAnswer {
  bool ok = false;
  std::string text;
  friend bool operator==(const CommandAnswer&, const CommandAnswer&) = default;
};

// The answer channel of one call. The first answer spends it; later answers do nothing. Either
// the framework's responder of a page call, or a sink of the caller's own (a call submitted
// from native code). A sink dropped unanswered receives the failure "ipc_answer_dropped", as a
// page call does.
class CommandResponder {
 public:
  using Sink = std::move_only_function<void(CommandAnswer)>;

  CommandResponder() = default;
  explicit CommandResponder(framework::InvokeResponder responder) : channel_(std::move(responder)) {}
  explicit CommandResponder(Sink sink) : channel_(std::move(sink)) {}
  CommandResponder(CommandResponder&&) noexcept = default;
  CommandResponder& operator=(CommandResponder&& other) noexcept;
  ~CommandResponder();

  // `json_text` must be one JSON value.
  void resolve_json_text(std::string json_text);
  void reject(std::string text);
  bool answered() const;

 private:
  void send(CommandAnswer answer);
  void drop();
  std::variant<std::monostate, framework::InvokeResponder, Sink> channel_;
};

// Values registered for calls that are made while no application runs (native callers,
// benchmarks, tests); a call with an application handle takes the application's managed state
// instead. One value per type, the first registration wins.
class CommandStateRegistry {
 public:
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return values_.emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value))).second;
  }
  template <class T>
  std::shared_ptr<T> state() const {
    auto found = values_.find(std::type_index(typeid(T)));
    return found == values_.end() ? nullptr : std::static_pointer_cast<T>(found->second);
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

struct CommandCall {
  std::string command;
  framework::InvokeBody body;
  std::string window_label;
  std::string webview_label;
  // Granted permissions of the call; handed along, read by no command.
  std::vector<framework::ResolvedOperationRule> acl;
  std::vector<std::pair<std::string, std::string>> headers;
  // The running application; absent only for calls made without one.
  std::optional<framework::AppHandle> app;
  // Consulted for managed state when `app` is absent.
  std::shared_ptr<const CommandStateRegistry> states;
  CommandResponder responder;

  // Takes the parts of a page call; `invoke` keeps nothing but its name.
  static CommandCall from_invoke(const framework::AppHandle& app, framework::Invoke& invoke);

  // The registered value of type T, or null when none is registered.
  template <class T>
  std::shared_ptr<T> managed_state() const {
    if (app) return app->state<T>();
    return states ? states->state<T>() : nullptr;
  }
};

}  // namespace quillory::dispatch
