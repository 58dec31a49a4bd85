#include "dispatch/dispatcher.h"

#include <cstdio>
#include <exception>

#include "common/ui_watch_markers.h"
#include "framework/authority.h"

namespace quillory::dispatch {

namespace dispatch_detail {

namespace {

template <class Json>
std::optional<std::string> dump_checked(const Json& value, std::string& error) {
  auto text = answer_json_text(value);
  if (!text) {
    error = text.error().text();
    return std::nullopt;
  }
  return std::move(*text);
}

}  // namespace

std::optional<std::string> json_text(const nlohmann::json& value, std::string& error) {
  return dump_checked(value, error);
}

std::optional<std::string> json_text(const nlohmann::ordered_json& value, std::string& error) {
  return dump_checked(value, error);
}

void log_handler_panic(std::string_view command, const char* what) {
  std::string line = "command_handler_panicked:";
  line.append(command).append(":").append(what != nullptr ? what : "unknown exception").append("\n");
  std::fputs(line.c_str(), stderr);
}

}  // namespace dispatch_detail

namespace {

CommandAnswer answer_of(std::optional<std::string> text, std::string error) {
  if (text) return CommandAnswer{true, std::move(*text)};
  return CommandAnswer{false, std::move(error)};
}

}  // namespace

CommandOutcome::CommandOutcome(const nlohmann::json& value) {
  std::string error;
  answer_ = answer_of(dispatch_detail::json_text(value, error), error);
}

CommandOutcome::CommandOutcome(const nlohmann::ordered_json& value) {
  std::string error;
  answer_ = answer_of(dispatch_detail::json_text(value, error), error);
}

CommandOutcome::CommandOutcome(common::ErrorText error) : answer_(CommandAnswer{false, error.text()}) {}

CommandOutcome::CommandOutcome(std::unexpected<common::ErrorText> error)
    : CommandOutcome(std::move(error.error())) {}

CommandOutcome::CommandOutcome(const CommandReply& reply)
    : CommandOutcome(reply ? CommandOutcome(*reply) : CommandOutcome(reply.error())) {}

CommandOutcome CommandOutcome::json_text(std::string text) {
  CommandOutcome outcome;
  outcome.answer_ = CommandAnswer{true, std::move(text)};
  return outcome;
}

CommandOutcome CommandOutcome::blocking(std::move_only_function<CommandOutcome()> body, std::string failure_prefix) {
  CommandOutcome outcome;
  outcome.blocking_body_ = std::move(body);
  outcome.failure_prefix_ = std::move(failure_prefix);
  return outcome;
}

namespace {

// Answers `responder` with `outcome`, or hands the rest of the command to the blocking pool
// together with the responder.
void settle(AsyncRuntime& runtime, CommandOutcome outcome, CommandResponder responder);

struct BlockingStep {
  CommandResponder responder;
  std::string failure_prefix;
};

}  // namespace

// The dispatcher's one way into an outcome.
struct dispatch_detail::OutcomeAccess {
  static std::optional<CommandAnswer>& answer(CommandOutcome& outcome) { return outcome.answer_; }
  static std::move_only_function<CommandOutcome()>& body(CommandOutcome& outcome) { return outcome.blocking_body_; }
  static std::string& prefix(CommandOutcome& outcome) { return outcome.failure_prefix_; }
};

namespace {

void settle(AsyncRuntime& runtime, CommandOutcome outcome, CommandResponder responder) {
  if (auto& answer = dispatch_detail::OutcomeAccess::answer(outcome)) {
    if (answer->ok) {
      responder.resolve_json_text(std::move(answer->text));
    } else {
      responder.reject(std::move(answer->text));
    }
    return;
  }
  auto step = std::make_shared<BlockingStep>(BlockingStep{std::move(responder), std::move(dispatch_detail::OutcomeAccess::prefix(outcome))});
  runtime.spawn_blocking(
      [&runtime, step, body = std::move(dispatch_detail::OutcomeAccess::body(outcome))]() mutable {
        CommandOutcome next = body();
        settle(runtime, std::move(next), std::move(step->responder));
      },
      [step](std::string description) { step->responder.reject(step->failure_prefix + description); });
}

}  // namespace

Dispatcher::Dispatcher(AsyncRuntime& runtime) : runtime_(&runtime) {}

void Dispatcher::run(std::size_t index, CommandCall& call) const {
  const Slot& slot = slots_[index];
  if (slot.sync) {
    try {
      slot.sync(call);
    } catch (const std::exception& error) {
      // The call stays unanswered and is refused as dropped when it is released.
      dispatch_detail::log_handler_panic(call.command, error.what());
    } catch (...) {
      dispatch_detail::log_handler_panic(call.command, nullptr);
    }
    return;
  }
  AsyncRuntime& runtime = *runtime_;
  // Nobody keeps the task: it owns the call and answers it.
  runtime.spawn([&runtime, handler = slot.async, call = std::move(call)]() mutable {
    std::optional<CommandOutcome> outcome;
    try {
      outcome.emplace(handler(call));
    } catch (const std::exception& error) {
      dispatch_detail::log_handler_panic(call.command, error.what());
    } catch (...) {
      dispatch_detail::log_handler_panic(call.command, nullptr);
    }
    if (outcome) settle(runtime, std::move(*outcome), std::move(call.responder));
  });
}

bool Dispatcher::dispatch_invoke(CommandCall& call) const {
  auto index = find_command(call.command);
  if (!index || !slots_[*index].filled()) return false;
  run(*index, call);
  return true;
}

bool Dispatcher::dispatch_invoke(const framework::AppHandle& app, framework::Invoke& invoke) const {
  auto index = find_command(invoke.command);
  // Unmatched: the invoke goes back to the framework untouched, to be answered there.
  if (!index || !slots_[*index].filled()) return false;
  // The command's name is what a stall report says the interface thread was doing.
  const common::UiWorkGuard work = common::enter_ui_work_section(invoke.command);
  CommandCall call = CommandCall::from_invoke(app, invoke);
  run(*index, call);
  return true;
}

void Dispatcher::submit(CommandCall call) const {
  if (!dispatch_invoke(call)) call.responder.reject(framework::not_found_text(call.command));
}

framework::InvokeHandler Dispatcher::invoke_handler() const {
  return [this](const framework::AppHandle& app, framework::Invoke& invoke) { return dispatch_invoke(app, invoke); };
}

bool Dispatcher::is_registered(std::string_view name) const {
  auto index = find_command(name);
  return index && slots_[*index].filled();
}

std::size_t Dispatcher::registered_count() const {
  return static_cast<std::size_t>(std::count_if(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.filled(); }));
}

std::vector<std::string_view> Dispatcher::unregistered_commands() const {
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    if (!slots_[i].filled()) names.push_back(kCommandTable[i].name);
  }
  return names;
}

}  // namespace quillory::dispatch
