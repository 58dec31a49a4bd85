#include "director/turn_notices.h"

#include <iostream>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json.h"
#include "director/turn_chat_write.h"
#include "diagnostics/product_events.h"
#include "local_state/connection.h"
#include "local_state/messages.h"
#include "native/failure_reasons.h"

namespace quillory::director {

namespace {

void log_not_recorded(std::string_view error) {
  std::cerr << ("director_thread_continuity_not_recorded:" + std::string(error) + "\n");
}

void record_thread_event(const std::filesystem::path& state_database, std::string_view event,
                         const ThreadContinuityFacts& facts, std::string_view code) {
  const nlohmann::json extra = {{"engine", facts.engine.value_or("unknown")}, {"code", std::string(code)}};
  diagnostics::track_product_event(state_database, event, native::product_event_with_reason(code, extra));
}

}  // namespace

std::string provider_retry_notice(std::string_view status) {
  const nlohmann::json record = {
      {"call", "engine_retry"},
      {"detail", "The AI provider didn't answer. Trying again\u2026"},
      {"status", std::string(status)},
      {"tool", "engine_retry"},
  };
  return "QUILLORY_ACTION:" + common::write_json_sorted_compact(record);
}

void post_thread_continuity_notices(const std::filesystem::path& state_database, std::string_view chat_id,
                                    const SharedOperationControl& control, const ThreadContinuityFacts& facts) {
  std::vector<std::string> notices;
  const std::string start = facts.thread_start.value_or("");
  if ((start == "binding_missing" || start == "new") && facts.chat_has_assistant_messages) {
    notices.emplace_back(facts.seeded_from_messages
                             ? "This reply started a new conversation from the chat's messages, so Quillory may not "
                               "recall the details of earlier work."
                             : "This reply started without the chat's earlier conversation, so Quillory may not know "
                               "what was said before it.");
  }
  if (start == "resume_failed") {
    record_thread_event(state_database, "desktop.director_thread_resume_failed", facts,
                        facts.resume_code.value_or("resume_failed"));
    notices.emplace_back(facts.seeded_from_messages && facts.chat_has_assistant_messages
                             ? "Quillory could not continue this chat's earlier conversation, so this reply started "
                               "from the chat's messages."
                             : "Quillory could not continue this chat's earlier conversation, so this reply started "
                               "without it.");
  }
  if (facts.save_code) {
    record_thread_event(state_database, "desktop.director_thread_save_failed", facts, *facts.save_code);
    notices.emplace_back(
        "Quillory could not keep this conversation for the chat, so your next message starts without it.");
  }
  if (notices.empty()) return;

  for (const auto& notice : notices) {
    auto posted = write_turn_chat(control, state_database, [&](local_state::LocalStateConnection& connection) {
      return local_state::insert_chat_message(connection, chat_id, "system", notice);
    });
    if (!posted) {
      log_not_recorded(kDirectorCancelled);
    } else if (!*posted) {
      log_not_recorded(posted->error().text());
    }
  }
}

}  // namespace quillory::director
