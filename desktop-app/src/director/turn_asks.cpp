#include "director/turn_asks.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "director/turn_chat_write.h"
#include "local_state/messages.h"

namespace quillory::director {
namespace {

std::mutex hook_mutex;
std::shared_ptr<const AskPostedHook> ask_hook;

void call_ask_posted_hook() {
  std::shared_ptr<const AskPostedHook> hook;
  {
    std::lock_guard guard(hook_mutex);
    hook = ask_hook;
  }
  if (hook && *hook) (*hook)();
}

void log_not_posted(const common::ErrorText& error) {
  std::fprintf(stderr, "director_ask_not_posted:%s\n", error.text().c_str());
}

}  // namespace

void install_ask_posted_hook(AskPostedHook hook) {
  std::lock_guard guard(hook_mutex);
  if (!ask_hook) ask_hook = std::make_shared<const AskPostedHook>(std::move(hook));
}

void handle_coordinator_ask(TurnOutputState& state, const AskEvent& ask) {
  const std::string content = turn_records::format_coordinator_ask_message(ask.request_id, ask.questions);

  if (const auto known = state.ask_messages.find(ask.request_id); known != state.ask_messages.end()) {
    const auto written = write_turn_chat(state, [&](local_state::LocalStateConnection& connection) {
      return local_state::update_system_message_content(connection, state.chat_id, known->second, content);
    });
    if (!written) return;
    if (!*written) {
      log_not_posted(written->error());
      return;
    }
    ++state.changes;
    return;
  }

  const auto inserted = write_turn_chat(state, [&](local_state::LocalStateConnection& connection) {
    return local_state::insert_chat_message(connection, state.chat_id, "system", content);
  });
  if (!inserted) return;
  if (!*inserted) {
    log_not_posted(inserted->error());
    return;
  }
  state.ask_messages.insert_or_assign(ask.request_id, (*inserted)->id);
  call_ask_posted_hook();
  ++state.changes;
}

void reset_ask_posted_hook_for_tests() {
  std::lock_guard guard(hook_mutex);
  ask_hook.reset();
}

}  // namespace quillory::director
