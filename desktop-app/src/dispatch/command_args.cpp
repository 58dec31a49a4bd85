#include "dispatch/command_args.h"


namespace quillory::dispatch {

common::ErrorText argument_error(std::string_view command, std::string_view key, std::string_view detail) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(detail);
  return common::ErrorText(std::move(text));
}

std::string missing_key_detail(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text.append(command).append(" missing required key ").append(key);
  return text;
}

std::string bytes_payload_detail(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text.append(command).append(" expected a value for key ").append(key).append(
      " but the IPC call used a bytes payload");
  return text;
}

common::ErrorText state_not_managed_error(std::string_view command, std::string_view key) {
  std::string text = "state not managed for field `";
  text.append(key).append("` on command `").append(command).append(
      "`. The state must be registered with the application before this command is used.");
  return common::ErrorText(std::move(text));
}

common::ErrorText not_window_webview_error() {
  return common::ErrorText("current web view is not the own web view of a window");
}

namespace command_args_detail {

const nlohmann::json* find_key(const nlohmann::json& arguments, std::string_view key) {
  if (!arguments.is_object()) return nullptr;
  auto found = arguments.find(key);
  return found == arguments.end() ? nullptr : &*found;
}

common::Result<framework::AppHandle> read_app(const CommandCall& call) {
  // Every call the framework delivers carries its application; only calls made without one
  // (tests, benchmarks) can lack it.
  if (!call.app) return common::fail("framework_not_running");
  return *call.app;
}

common::Result<framework::Window> read_window(const CommandCall& call) {
  // A window made with its one web view gives both the same label.
  if (call.webview_label != call.window_label) return std::unexpected(not_window_webview_error());
  if (!call.app) return common::fail("framework_not_running");
  auto window = call.app->get_window(call.window_label);
  if (!window) return common::fail("framework_window_missing", call.window_label);
  return *window;
}

}  // namespace command_args_detail

}  // namespace quillory::dispatch
