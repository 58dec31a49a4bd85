#include "lib/startup_cleanup.h"

#include <cstdio>
#include <string>
#include <utility>

#include "common/thread.h"
#include "diagnostics/product_events.h"
#include "director/private_folders.h"
#include "native/failure_reasons.h"

namespace quillory::lib {

namespace {

constexpr std::string_view kThreadName = "quillory-startup-cleanup";
constexpr std::string_view kFailureEvent = "desktop.startup_recovery_failed";

void write_stderr_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fputs(text.c_str(), stderr);
}

struct MarkerSlot {
  std::mutex lock;
  std::function<void(std::string_view)> mark;
};

MarkerSlot& marker_slot() {
  static MarkerSlot slot;
  return slot;
}

class CleanupRun {
 public:
  CleanupRun(const StartupCleanupInputs& inputs, const StartupCleanupServices& services)
      : inputs_(inputs), services_(services) {}

  void mark(std::string_view name) const {
    if (services_.mark) {
      services_.mark(name);
    } else {
      write_stderr_line(name);
    }
  }

  void log(std::string_view line) const {
    if (services_.log_line) {
      services_.log_line(line);
    } else {
      write_stderr_line(line);
    }
  }

  // Writes the failure line and records it as the failure event.
  void failed(const std::string& line) const {
    log(line);
    if (!services_.track_product_event) return;
    nlohmann::json properties = services_.failure_event_properties ? services_.failure_event_properties(line)
                                                                   : nlohmann::json::object();
    services_.track_product_event(inputs_.db_path, kFailureEvent, properties);
  }

  void run() const {
    const auto& support = inputs_.support_folder;
    mark("startup_cleanup_started");

    if (services_.remove_served_turn_folders) {
      const auto counts = services_.remove_served_turn_folders(support);
      if (counts.removed != 0 || counts.left != 0) {
        log("served_turn_folders_removed:" + std::to_string(counts.removed) + ":left:" + std::to_string(counts.left));
      }
    }
    mark("served_turn_folders_removed");

    if (services_.prepare_local_asset_turn_scope) {
      if (auto done = services_.prepare_local_asset_turn_scope(support); !done) {
        failed("asset_turn_startup_scavenge_pending:" + done.error().text());
      }
    }
    mark("asset_turns_scavenged");

    if (services_.clear_attachment_staging) {
      if (auto done = services_.clear_attachment_staging(support); !done) {
        failed("attachment_staging_startup_scavenge_failed:" + done.error().text());
      }
    }
    mark("attachment_staging_cleared");

    if (services_.clear_asset_reference_staging) {
      if (auto done = services_.clear_asset_reference_staging(support); !done) {
        failed("asset_reference_staging_startup_scavenge_failed:" + done.error().text());
      }
    }
    mark("asset_reference_staging_cleared");

    if (services_.recover_release_exports) {
      auto set_aside = services_.recover_release_exports(support, inputs_.install_resources);
      if (!set_aside) {
        failed("export_startup_recovery_pending:" + set_aside.error().text());
      } else {
        for (const auto& operation : *set_aside) failed("export_operation_set_aside:" + operation);
      }
    }
    mark("export_recovered");
  }

 private:
  const StartupCleanupInputs& inputs_;
  const StartupCleanupServices& services_;
};

}  // namespace

void StartupCleanupGate::begin() {
  std::lock_guard guard(mutex_);
  running_ = true;
}

void StartupCleanupGate::finish() {
  // Woken under the lock: a waiter that returns may drop the gate, and nothing here touches it
  // after the unlock.
  std::lock_guard guard(mutex_);
  running_ = false;
  done_.notify_all();
}

void StartupCleanupGate::wait(const std::function<void(std::string_view)>& mark) {
  std::unique_lock lock(mutex_);
  if (!running_) return;
  if (mark) {
    mark("startup_cleanup_waited_on");
  } else {
    write_stderr_line("startup_cleanup_waited_on");
  }
  done_.wait(lock, [this] { return !running_; });
}

bool StartupCleanupGate::running() const {
  std::lock_guard guard(mutex_);
  return running_;
}

StartupCleanupGate& startup_cleanup_gate() {
  static StartupCleanupGate gate;
  return gate;
}

StartupCleanupServices default_startup_cleanup_services() {
  StartupCleanupServices services;
  services.remove_served_turn_folders = [](const std::filesystem::path& support) {
    return stage_host::remove_served_turn_folders(support);
  };
  services.clear_attachment_staging = [](const std::filesystem::path& support) {
    return director::cleanup_director_attachment_staging(support.string());
  };
  // The asset-turn scope, the asset-reference staging and the release-export recovery belong
  // to subsystems this build does not have yet: their steps write only their markers.
  services.track_product_event = [](const std::filesystem::path& db_path, std::string_view event,
                                    const nlohmann::json& properties) {
    (void)diagnostics::track_product_event(db_path, event, properties);
  };
  services.failure_event_properties = [](std::string_view failure) {
    return native::failure_event_properties(failure);
  };
  services.mark = [](std::string_view name) {
    std::function<void(std::string_view)> mark;
    {
      std::lock_guard guard(marker_slot().lock);
      mark = marker_slot().mark;
    }
    if (mark) {
      mark(name);
    } else {
      write_stderr_line(name);
    }
  };
  return services;
}

void run_startup_cleanup(const StartupCleanupInputs& inputs, const StartupCleanupServices& services) {
  CleanupRun(inputs, services).run();
}

common::Result<void> start_startup_cleanup(StartupCleanupGate& gate, StartupCleanupInputs inputs,
                                           StartupCleanupServices services) {
  gate.begin();
  auto thread = common::spawn_named(std::string(kThreadName), [&gate, inputs = std::move(inputs),
                                                               services = std::move(services)] {
    try {
      run_startup_cleanup(inputs, services);
    } catch (...) {
      // Waiters are released even when the clean-up fails by a fault; the thread's edge logs it.
      gate.finish();
      throw;
    }
    gate.finish();
    if (inputs.after_cleanup) inputs.after_cleanup();
  });
  if (!thread) {
    gate.finish();
    // spawn_named answers "thread_spawn_failed:<name>:<system error text>".
    const std::string& text = thread.error().text();
    const std::string prefix = "thread_spawn_failed:" + std::string(kThreadName) + ":";
    return common::fail("startup_cleanup_thread_failed",
                        text.starts_with(prefix) ? std::string_view(text).substr(prefix.size()) : text);
  }
  thread->detach();
  return {};
}

void wait_for_startup_cleanup() {
  std::function<void(std::string_view)> mark;
  {
    std::lock_guard guard(marker_slot().lock);
    mark = marker_slot().mark;
  }
  startup_cleanup_gate().wait(mark);
}

void set_startup_cleanup_marker(std::function<void(std::string_view name)> mark) {
  std::lock_guard guard(marker_slot().lock);
  if (!marker_slot().mark) marker_slot().mark = std::move(mark);
}

}  // namespace quillory::lib
