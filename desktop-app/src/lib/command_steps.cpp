#include "lib/command_steps.h"

#include <atomic>

namespace quillory::lib {

namespace {

std::atomic<bool> first_conversation_flag{false};

}  // namespace

nlohmann::ordered_json write_required_update_fetch_answer(const RequiredUpdateFetchAnswer& answer) {
  nlohmann::ordered_json out;
  out["state"] = answer.state;
  out["totalBytes"] = answer.total_bytes ? nlohmann::ordered_json(*answer.total_bytes) : nlohmann::ordered_json(nullptr);
  out["fetchedBytes"] =
      answer.fetched_bytes ? nlohmann::ordered_json(*answer.fetched_bytes) : nlohmann::ordered_json(nullptr);
  out["reason"] = answer.reason ? nlohmann::ordered_json(*answer.reason) : nlohmann::ordered_json(nullptr);
  return out;
}

void note_first_conversation_event(std::string_view event_name) {
  if (event_name == "desktop.first_conversation_shown") first_conversation_flag.store(true, std::memory_order_relaxed);
}

bool first_conversation_shown() { return first_conversation_flag.load(std::memory_order_relaxed); }

void on_model_download_notice_clicked(const framework::AppHandle& app, const std::string& download_id) {
  if (auto window = app.get_window("main")) {
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
  }
  nlohmann::json payload;
  payload["downloadId"] = download_id;
  (void)app.emit("local-models:open", payload);
}

std::string_view turn_notice_action(const std::optional<std::string>& activation_arguments) {
  return activation_arguments && *activation_arguments == "play" ? "play" : "body";
}

}  // namespace quillory::lib
