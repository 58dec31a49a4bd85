#pragma once
// The command dispatcher: the one road from the web interface to the native side. The
// framework hands every page call to dispatch_invoke, which matches the name against the
// command table (dispatch/command_table.h) and either runs the command's handler in place (a sync
// command: its arguments are read, the handler is called and the call answered before
// dispatch_invoke returns) or hands the whole call to a task on the async runtime (an async
// command). Each call is answered exactly once. A listed command whose handler has not been
// registered answers "Command <name> not found" like an unknown name.
//
// Handlers are registered by name before the first call; the name, the kind and, for a sync
// command, the parameter types are checked at compile time against the command list.
//
//   common::Result<void> note_after_play(bool on);
//   dispatcher.add_sync<"note_after_play">(note_after_play);
//
//   CommandOutcome start_preview(CommandCall& call) {
//     auto chat_id = read_argument<std::string>(call, "chatId");
//     if (!chat_id) return chat_id.error();
//     return CommandOutcome::blocking([chat_id = *chat_id] { return start_preview_body(chat_id); });
//   }
//   dispatcher.add_async<"start_preview">(start_preview);

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "framework/app.h"
#include "dispatch/async_runtime.h"
#include "dispatch/command_args.h"
#include "dispatch/command_call.h"
#include "dispatch/command_json.h"
#include "dispatch/command_table.h"

namespace quillory::dispatch {

// A command name known at compile time.
template <std::size_t N>
struct CommandName {
  char text[N]{};
  consteval CommandName(const char (&name)[N]) { std::copy_n(name, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

using CommandReply = common::Result<nlohmann::json>;

namespace dispatch_detail {
struct OutcomeAccess;
}

// What a step of an async command gives: its answer, or the rest of the command as a body for
// the blocking pool.
class CommandOutcome {
 public:
  // A success: the value's JSON text (members in the value's own order).
  CommandOutcome(const nlohmann::json& value);
  CommandOutcome(const nlohmann::ordered_json& value);
  // A failure: the text unchanged.
  CommandOutcome(common::ErrorText error);
  CommandOutcome(std::unexpected<common::ErrorText> error);
  CommandOutcome(const CommandReply& reply);
  // A success whose JSON text a record's own writer already made; the text is answered as it is.
  static CommandOutcome json_text(std::string text);
  // A success written by dispatch/command_json.h write_json (void as null), or the failure.
  template <class T>
  static CommandOutcome from(const common::Result<T>& result);

  // The rest of the command runs once on the blocking pool. When it throws, or the runtime
  // shuts down before it ran, the command answers `failure_prefix` followed directly by the
  // pool's description ("command_work_failed:task 7 panicked with message \"...\"").
  static CommandOutcome blocking(std::move_only_function<CommandOutcome()> body,
                                 std::string failure_prefix = "command_work_failed:");

 private:
  friend struct dispatch_detail::OutcomeAccess;
  CommandOutcome() = default;
  std::optional<CommandAnswer> answer_;
  std::move_only_function<CommandOutcome()> blocking_body_;
  std::string failure_prefix_;
};

// An async command: runs on a worker of the async runtime with the whole call, reads its own
// arguments with read_argument and gives its outcome. Called on several threads at once.
using AsyncCommandHandler = std::function<CommandOutcome(CommandCall& call)>;

namespace dispatch_detail {

template <class F>
struct HandlerTraits : HandlerTraits<decltype(&F::operator())> {};
template <class R, class... A>
struct HandlerTraits<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<std::remove_cvref_t<A>...>;
};
template <class R, class... A>
struct HandlerTraits<R(A...)> : HandlerTraits<R (*)(A...)> {};
template <class C, class R, class... A>
struct HandlerTraits<R (C::*)(A...) const> : HandlerTraits<R (*)(A...)> {};
template <class C, class R, class... A>
struct HandlerTraits<R (C::*)(A...)> : HandlerTraits<R (*)(A...)> {};
template <class R, class... A>
struct HandlerTraits<R (*)(A...) noexcept> : HandlerTraits<R (*)(A...)> {};
template <class C, class R, class... A>
struct HandlerTraits<R (C::*)(A...) const noexcept> : HandlerTraits<R (*)(A...)> {};
template <class C, class R, class... A>
struct HandlerTraits<R (C::*)(A...) noexcept> : HandlerTraits<R (*)(A...)> {};

template <std::size_t Index, class Args>
consteval bool params_match() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    if (sizeof...(I) != kCommandTable[Index].args.size()) return false;
    return ((sync_arg_form<std::tuple_element_t<I, Args>>() == std::optional<ArgForm>(kCommandTable[Index].args[I].form)) &&
            ...);
  }(std::make_index_sequence<std::tuple_size_v<Args>>{});
}

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<common::Result<T>> : std::true_type {};

// The JSON text of a success; nullopt with `error` set when the value cannot be written.
template <class T>
std::optional<std::string> answer_text(const T& value, std::string& error);
std::optional<std::string> json_text(const nlohmann::json& value, std::string& error);
std::optional<std::string> json_text(const nlohmann::ordered_json& value, std::string& error);

template <class T>
std::optional<std::string> answer_text(const T& value, std::string& error) {
  if constexpr (std::is_same_v<T, nlohmann::json> || std::is_same_v<T, nlohmann::ordered_json>) {
    return json_text(value, error);
  } else {
    return json_text(write_json(value), error);
  }
}

// Answers with a handler's result: Result<T> or a plain T.
template <class R>
void answer_with(CommandResponder& responder, R&& result) {
  using Value = std::remove_cvref_t<R>;
  if constexpr (IsResult<Value>::value) {
    if (!result) {
      responder.reject(result.error().text());
      return;
    }
    if constexpr (std::is_void_v<typename Value::value_type>) {
      responder.resolve_json_text("null");
    } else {
      answer_with(responder, std::move(*result));
    }
  } else {
    std::string error;
    auto text = answer_text(result, error);
    if (text) {
      responder.resolve_json_text(std::move(*text));
    } else {
      responder.reject(std::move(error));
    }
  }
}

void log_handler_panic(std::string_view command, const char* what);

template <std::size_t Index, class F>
void run_sync(const F& handler, CommandCall& call) {
  using Traits = HandlerTraits<F>;
  using Args = typename Traits::Args;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    std::tuple<std::optional<std::tuple_element_t<I, Args>>...> values;
    std::optional<common::ErrorText> error;
    // Read in parameter order; the first failing reader answers the call.
    const bool read = ([&] {
      auto value = read_argument<std::tuple_element_t<I, Args>>(call, kCommandTable[Index].args[I].key);
      if (!value) {
        error = std::move(value.error());
        return false;
      }
      std::get<I>(values).emplace(std::move(*value));
      return true;
    }() && ...);
    if (!read) {
      call.responder.reject(error->text());
      return;
    }
    if constexpr (std::is_void_v<typename Traits::Result>) {
      handler(std::move(*std::get<I>(values))...);
      call.responder.resolve_json_text("null");
    } else {
      answer_with(call.responder, handler(std::move(*std::get<I>(values))...));
    }
  }(std::make_index_sequence<std::tuple_size_v<Args>>{});
}

}  // namespace dispatch_detail

template <class T>
CommandOutcome CommandOutcome::from(const common::Result<T>& result) {
  if (!result) return CommandOutcome(result.error());
  if constexpr (std::is_void_v<T>) {
    return CommandOutcome(nlohmann::json(nullptr));
  } else if constexpr (std::is_same_v<T, nlohmann::json> || std::is_same_v<T, nlohmann::ordered_json>) {
    return CommandOutcome(*result);
  } else {
    return CommandOutcome(write_json(*result));
  }
}

class Dispatcher {
 public:
  // Async tasks and blocking bodies run on `runtime`, which must outlive the dispatcher's calls.
  explicit Dispatcher(AsyncRuntime& runtime);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Registers a sync handler: a function of the command's arguments in order (types as in
  // dispatch/command_args.h) returning common::Result<T>, T, or nothing (answered as null).
  template <CommandName Name, class F>
  void add_sync(F handler) {
    constexpr std::size_t index = command_index(Name.view());
    static_assert(index < kCommandCount, "no interface command has this name");
    static_assert(kCommandTable[index].kind == CommandKind::sync, "the command is async: use add_async");
    static_assert(dispatch_detail::params_match<index, typename dispatch_detail::HandlerTraits<F>::Args>(),
                  "the handler's parameters differ from the command's arguments");
    slots_[index].sync = [handler = std::move(handler)](CommandCall& call) {
      dispatch_detail::run_sync<index>(handler, call);
    };
  }

  template <CommandName Name>
  void add_async(AsyncCommandHandler handler) {
    constexpr std::size_t index = command_index(Name.view());
    static_assert(index < kCommandCount, "no interface command has this name");
    static_assert(kCommandTable[index].kind == CommandKind::async, "the command is sync: use add_sync");
    slots_[index].async = std::move(handler);
  }

  // Runs or starts the command of `call`. True: `call` has been answered, or its task (which
  // now owns it) will answer it. False: no registered command has the name; `call` is left
  // untouched and unanswered for the caller.
  bool dispatch_invoke(CommandCall& call) const;

  // The framework's entry for a page call; on false the framework answers
  // "Command <name> not found".
  bool dispatch_invoke(const framework::AppHandle& app, framework::Invoke& invoke) const;

  // For calls made from native code: dispatches and answers an unknown name itself.
  void submit(CommandCall call) const;

  // The handler to give the framework's builder; the dispatcher must outlive the application.
  framework::InvokeHandler invoke_handler() const;

  bool is_registered(std::string_view name) const;
  std::size_t registered_count() const;
  // Listed commands without a handler yet, in list order.
  std::vector<std::string_view> unregistered_commands() const;

 private:
  struct Slot {
    std::function<void(CommandCall&)> sync;
    AsyncCommandHandler async;
    bool filled() const { return sync || async; }
  };

  void run(std::size_t index, CommandCall& call) const;

  AsyncRuntime* runtime_;
  std::array<Slot, kCommandCount> slots_;
};

}  // namespace quillory::dispatch
