#include "platform/termination_signals.h"

#include <glib-unix.h>

#include <csignal>
#include <memory>
#include <utility>

namespace quillory::platform {

namespace {

struct SignalWatch {
  std::string_view name;
  std::shared_ptr<std::function<void(std::string_view)>> handler;
};

gboolean on_signal(gpointer data) {
  auto* watch = static_cast<SignalWatch*>(data);
  if (*watch->handler) (*watch->handler)(watch->name);
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool deliver_termination_signals_on_main_loop(std::function<void(std::string_view signal_name)> handler) {
  auto shared = std::make_shared<std::function<void(std::string_view)>>(std::move(handler));
  const std::pair<int, std::string_view> signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  bool all = true;
  for (const auto& [number, name] : signals) {
    // The watch lives as long as its source, which is never removed: the process ends first.
    auto* watch = new SignalWatch{name, shared};
    if (g_unix_signal_add_full(G_PRIORITY_HIGH, number, on_signal, watch,
                               [](gpointer data) { delete static_cast<SignalWatch*>(data); }) == 0) {
      all = false;
    }
  }
  return all;
}

}  // namespace quillory::platform
