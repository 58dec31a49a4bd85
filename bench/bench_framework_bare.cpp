// The yardstick for bench_framework: the same page and the same calls on WebKitGTK alone, with
// nothing of the framework (no checks, no envelopes, answers straight from the callback).
//
//   bench_framework_bare start|roundtrip DATA_FOLDER [CALLS]
// Prints "loaded" when the page's load event has reached native code; in roundtrip mode then
// "roundtrip <p50 us> <p99 us>" over the gaps between consecutive calls.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* kPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>bench</title>"
    "<script src=\"/bench.js\" defer></script></head><body></body></html>";

const char* kScript = R"JS(
const channel = window.webkit.messageHandlers.invoke;
const call = (cmd, args) => channel.postMessage({ cmd: cmd, args: args });
window.addEventListener('load', async () => {
  const mode = await call('loaded', {});
  if (mode !== 'roundtrip') return;
  const calls = await call('calls', {});
  for (let i = 0; i < calls; i++) await call('ping', { i: i });
  await call('done', {});
});
)JS";

using Clock = std::chrono::steady_clock;

struct Bench {
  std::string mode;
  long calls = 10000;
  std::vector<Clock::time_point> pings;
};

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  bool script = path != nullptr && std::strcmp(path, "/bench.js") == 0;
  const char* body = script ? kScript : kPage;
  GInputStream* stream = g_memory_input_stream_new_from_data(body, static_cast<gssize>(std::strlen(body)), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(std::strlen(body)));
  webkit_uri_scheme_response_set_content_type(response, script ? "text/javascript" : "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void reply(JSCValue* message, WebKitScriptMessageReply* answer, const char* json) {
  JSCValue* value = jsc_value_new_from_json(jsc_value_get_context(message), json);
  webkit_script_message_reply_return_value(answer, value);
  g_object_unref(value);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* answer, gpointer data) {
  auto& bench = *static_cast<Bench*>(data);
  JSCValue* command = jsc_value_object_get_property(message, "cmd");
  char* name = jsc_value_to_string(command);
  std::string cmd = name;
  g_free(name);
  g_object_unref(command);
  if (cmd == "ping") {
    bench.pings.push_back(Clock::now());
    reply(message, answer, "null");
  } else if (cmd == "loaded") {
    std::cout << "loaded" << std::endl;
    reply(message, answer, bench.mode == "roundtrip" ? "\"roundtrip\"" : "\"start\"");
    if (bench.mode != "roundtrip") gtk_main_quit();
  } else if (cmd == "calls") {
    reply(message, answer, std::to_string(bench.calls).c_str());
  } else {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < bench.pings.size(); ++i) {
      gaps.push_back(std::chrono::duration<double, std::micro>(bench.pings[i] - bench.pings[i - 1]).count());
    }
    std::sort(gaps.begin(), gaps.end());
    double p50 = gaps.empty() ? 0 : gaps[gaps.size() / 2];
    double p99 = gaps.empty() ? 0 : gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)];
    std::cout << "roundtrip " << p50 << " " << p99 << std::endl;
    reply(message, answer, "null");
    gtk_main_quit();
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || !gtk_init_check(&argc, &argv)) {
    std::cerr << "usage: bench_framework_bare start|roundtrip DATA_FOLDER [CALLS] (needs a display)\n";
    return 2;
  }
  Bench bench;
  bench.mode = argv[1];
  std::string data = argv[2];
  if (argc > 3) bench.calls = std::stol(argv[3]);

  std::string data_folder = data + "/data";
  std::string cache_folder = data + "/cache";
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_folder.c_str(), "base-cache-directory", cache_folder.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::invoke", G_CALLBACK(on_message), &bench);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "invoke", nullptr);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  gtk_widget_destroy(window);
  g_object_unref(content);
  g_object_unref(context);
  return 0;
}
