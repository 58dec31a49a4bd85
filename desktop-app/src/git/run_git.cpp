#include "git/run_git.h"

#include "platform/bounded_child_run.h"

namespace quillory::git {

namespace {

std::string first_line(std::string_view text) {
  std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

common::Result<std::string> run_git(std::string_view folder, const std::vector<std::string>& arguments,
                                    std::chrono::milliseconds limit) {
  platform::BoundedChildRun run;
  run.program = "git";
  run.arguments = arguments;
  run.working_folder = std::string(folder);
  run.limit = limit;
  auto ended = platform::run_child_bounded(run);
  if (!ended) return common::fail("git_not_started", ended.error().text());
  if (ended->timed_out) return common::fail("git_timed_out", arguments.empty() ? "" : arguments.front());
  if (ended->exit_code != 0 || ended->signalled) {
    return common::fail("git_failed", std::to_string(ended->exit_code) + ":" + first_line(ended->error_output));
  }
  return std::move(ended->output);
}

common::Result<void> refresh_project_godot_index(std::string_view project_path) {
  auto refreshed = run_git(project_path, {"update-index", "-q", "--really-refresh"});
  if (!refreshed) return common::fail(refreshed.error().wrapped("project_godot_index_not_refreshed"));
  return common::ok();
}

}  // namespace quillory::git
