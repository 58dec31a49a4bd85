#include "lib/worker_threads.h"

#include "platform/clock.h"
#include "platform/thread_priority.h"

namespace quillory::lib {

common::Result<void> spawn_worker(std::string name, std::move_only_function<void()> body) {
  auto shared = std::make_shared<std::move_only_function<void()>>(std::move(body));
  auto thread = common::spawn_named(std::move(name), [shared]() mutable {
    auto owned = std::move(*shared);
    shared.reset();
    owned();
  });
  if (!thread) return std::unexpected(thread.error());
  thread->detach();
  return {};
}

common::Result<void> spawn_blender_idle_reaper(std::function<void(std::chrono::seconds idle_limit)> close_idle_sessions,
                                               std::function<bool()> exiting) {
  return spawn_worker("quillory-blender-reaper", [close = std::move(close_idle_sessions), exiting = std::move(exiting)] {
    for (;;) {
      platform::clock().sleep_for(kBlenderReaperInterval);
      if (exiting()) return;
      close(kBlenderIdleLimit);
    }
  });
}

common::Result<void> spawn_installer_check_loop(std::shared_ptr<std::atomic<bool>> stop,
                                                std::function<void()> installer_check_pass) {
  return spawn_worker("quillory-installer-check", [stop = std::move(stop), pass = std::move(installer_check_pass)] {
    while (!stop->load()) {
      pass();
      platform::clock().sleep_for(kInstallerCheckInterval);
    }
  });
}

common::Result<void> run_tree_hash_slice(bool background, const std::function<common::Result<void>()>& work) {
  if (!background) return work();
  auto previous = platform::enter_thread_background_mode();
  // Leaves background mode on every way out, a throwing work included.
  struct Leave {
    const platform::SysResult<platform::ThreadPriorityState>& entered;
    ~Leave() {
      if (entered) (void)platform::leave_thread_background_mode(*entered);
    }
  } leave{previous};
  return work();
}

common::Result<void> spawn_account_answer(std::move_only_function<common::Result<std::string>()> request,
                                          common::OneshotSender<common::Result<std::string>> outcome) {
  return spawn_worker("quillory-account-answer", [request = std::move(request), outcome = std::move(outcome)]() mutable {
    outcome.send(request());
  });
}

bool partner_site_url_accepted(std::string_view url, std::optional<bool> decision,
                               const std::function<bool(std::string_view)>& url_allowed) {
  if (url.size() < 4 || url.substr(0, 4) != "http") return false;
  if (decision) return *decision;
  return url_allowed && url_allowed(url);
}

std::string repository_game_probe_path(std::string_view owner, std::string_view name) {
  std::string path = "/repos/";
  path.append(owner).append("/").append(name).append("/contents/project.godot");
  return path;
}

bool check_repository_is_game(std::string_view owner, std::string_view name,
                              const std::function<common::Result<void>(std::string_view path)>& github_request) {
  return github_request && github_request(repository_game_probe_path(owner, name)).has_value();
}

}  // namespace quillory::lib
