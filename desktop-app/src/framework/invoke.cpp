// The page -> native path: every call is checked (key, origin, labels) before anything runs,
// and answered exactly once on the main thread.

#include <glib.h>

#include "common/digest.h"
#include "framework/detail/app_core.h"

namespace quillory::framework {

namespace detail {

namespace {

void send_now(ReplySlot& slot, const std::string& envelope) {
  if (slot.reply == nullptr) return;
  reply_on_main(slot.reply, slot.context, envelope);
  slot.reply = nullptr;
  slot.context = nullptr;
}

void deliver(const std::shared_ptr<ReplySlot>& slot, std::string envelope) {
  auto owner = slot->core.lock();
  if (owner && owner->on_main_thread()) {
    send_now(*slot, envelope);
    return;
  }
  if (owner) owner->post([slot, envelope = std::move(envelope)] { send_now(*slot, envelope); });
}

// The program's own origin, or a scheme the program serves itself.
bool is_local_page(const AppCore& core, const ViewState& state) {
  if (state.committed_app_origin) return true;
  for (const auto& [scheme, handler] : core.protocols) {
    if (state.committed_origin.size() > scheme.size() + 3 && state.committed_origin.starts_with(scheme) &&
        std::string_view(state.committed_origin).substr(scheme.size(), 3) == "://") {
      return true;
    }
  }
  return false;
}

}  // namespace

void reply_on_main(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& envelope) {
  JSCValue* value = jsc_value_new_from_json(context, envelope.c_str());
  JSCException* exception = jsc_context_get_exception(context);
  if (value == nullptr || exception != nullptr) {
    jsc_context_clear_exception(context);
    webkit_script_message_reply_return_error_message(reply, "ipc_answer_invalid");
  } else {
    webkit_script_message_reply_return_value(reply, value);
  }
  if (value != nullptr) g_object_unref(value);
  webkit_script_message_reply_unref(reply);
  g_object_unref(context);
}

ReplySlot::~ReplySlot() {
  if (reply == nullptr) return;
  WebKitScriptMessageReply* pending = reply;
  JSCContext* pending_context = context;
  std::string envelope = answer_error_envelope("ipc_answer_dropped");
  bool unanswered = !answered.load();
  auto finish = [pending, pending_context, envelope, unanswered] {
    if (unanswered) {
      reply_on_main(pending, pending_context, envelope);
    } else {
      webkit_script_message_reply_unref(pending);
      g_object_unref(pending_context);
    }
  };
  auto owner = core.lock();
  if (owner && owner->on_main_thread()) {
    finish();
  } else if (owner) {
    owner->post(finish);
  }
}

void AppCore::handle_script_message(ViewState& state, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto slot = std::make_shared<ReplySlot>();
  slot->core = weak_from_this();
  slot->reply = webkit_script_message_reply_ref(reply);
  slot->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  try {
    check_and_run_call(state, value, slot);
  } catch (...) {
    // Whatever a handler threw, the page gets an answer and the program goes on.
    log_panic("script_message", std::current_exception());
    make_responder(slot).reject("ipc_invoke_panicked");
  }
}

void AppCore::check_and_run_call(ViewState& state, JSCValue* value, const std::shared_ptr<ReplySlot>& slot) {
  InvokeResponder responder = make_responder(slot);

  char* text = jsc_value_to_json(value, 0);
  std::string json = text != nullptr ? text : "";
  g_free(text);
  // A value that cannot be written as JSON leaves its exception behind.
  if (JSCContext* context = jsc_value_get_context(value); jsc_context_get_exception(context) != nullptr) {
    jsc_context_clear_exception(context);
  }
  auto message = parse_invoke_message(json);
  if (!message) {
    log_line("ipc_invoke_refused:label=" + state.label + ":" + message.error().text());
    responder.reject(message.error().text());
    return;
  }
  const std::string& command = message->command;
  slot->command = command;

  // Only the program's own pages in a top frame were given the key. The key itself never goes
  // to the log.
  if (!common::constant_time_equal(message->key, invoke_key)) {
    log_line("ipc_invoke_refused:label=" + state.label + ":reason=key:origin=" +
             log_safe_text(state.committed_origin) + ":command=" + log_safe_text(command));
    responder.reject(not_allowed_text(command));
    return;
  }

  CallOrigin origin;
  origin.url = state.committed_url;
  if (auto operation = parse_operation_name(command)) {
    origin.local = is_local_page(*this, state);
    auto rules = context.authority->resolve(command, state.label, state.label, origin);
    if (!rules) {
      responder.reject(not_allowed_text(command));
      return;
    }
    const nlohmann::json* args = message->body.json();
    static const nlohmann::json empty = nlohmann::json::object();
    run_operation(state, *operation, args != nullptr ? *args : empty, std::move(responder));
    return;
  }

  // The program's own commands: only its own origin counts as local here.
  origin.local = view_is_app_page(state);
  std::vector<ResolvedOperationRule> acl;
  if (context.authority->checks_own_commands()) {
    auto rules = context.authority->resolve_own_command(state.label, state.label, origin);
    if (!rules) {
      log_line("ipc_invoke_refused:label=" + state.label + ":reason=acl:origin=" +
               log_safe_text(state.committed_origin) + ":command=" + log_safe_text(command));
      responder.reject(not_allowed_text(command));
      return;
    }
    acl = std::move(*rules);
  }
  if (!invoke_handler) {
    responder.reject(not_found_text(command));
    return;
  }
  Invoke invoke;
  invoke.command = command;
  invoke.body = std::move(message->body);
  invoke.window_label = state.label;
  invoke.webview_label = state.label;
  invoke.page_url = state.committed_url;
  invoke.acl = std::move(acl);
  invoke.responder = std::move(responder);
  bool matched = invoke_handler(handle(), invoke);
  if (!matched && !invoke.responder.answered()) invoke.responder.reject(not_found_text(invoke.command));
}

}  // namespace detail

InvokeResponder::~InvokeResponder() = default;

bool InvokeResponder::answered() const { return !slot_ || slot_->answered.load(); }

void InvokeResponder::resolve(const nlohmann::json& value) {
  resolve_json_text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void InvokeResponder::resolve_json_text(std::string json_text) {
  if (!slot_ || slot_->answered.exchange(true)) return;
  detail::deliver(slot_, answer_ok_envelope(json_text));
  slot_.reset();
}

void InvokeResponder::reject(std::string text) {
  if (!slot_ || slot_->answered.exchange(true)) return;
  detail::deliver(slot_, answer_error_envelope(text));
  slot_.reset();
}

}  // namespace quillory::framework
