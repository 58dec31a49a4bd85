#include "native/project_trash.h"

#include <chrono>
#include <string>

#include "platform/clock.h"
#include "platform/path_lookup.h"
#include "runtime/director_runtime.h"

namespace quillory::native {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds kInUseDeadline = 10s;
constexpr std::chrono::milliseconds kInUseWait = 500ms;
constexpr std::string_view kInUse = "project_folder_in_use";

common::Result<void> trash_once(std::string_view path, const TrashMove& move) {
  auto argument = runtime::process_argument_path(path);
  if (!argument) return std::unexpected(argument.error());
  auto moved = move(*argument);
  if (!moved) {
    switch (moved.error().kind) {
      case platform::TrashFailureKind::cancelled:
        return common::fail("project_delete_cancelled");
      case platform::TrashFailureKind::in_use:
        return common::fail(std::string(kInUse) + ": g_file_trash " + moved.error().text);
      case platform::TrashFailureKind::failed:
        return common::fail("project_delete_trash_failed: g_file_trash " + moved.error().text);
    }
  }
  // A move that reports success but leaves the folder, or part of it, must not read as done.
  if (platform::read_path_facts(*argument)) {
    return common::fail(std::string(kInUse) + ": part of the folder is still there");
  }
  return common::ok();
}

}  // namespace

common::Result<void> trash_project_folder(std::string_view path) {
  return trash_project_folder_with(path, [](std::string_view target) { return platform::move_to_trash(target); });
}

common::Result<void> trash_project_folder_with(std::string_view path, const TrashMove& move) {
  auto& clock = platform::clock();
  const auto deadline = clock.now() + kInUseDeadline;
  for (;;) {
    auto outcome = trash_once(path, move);
    if (outcome || !outcome.error().text().starts_with(kInUse)) return outcome;
    if (clock.now() >= deadline) return outcome;
    clock.sleep_for(kInUseWait);
  }
}

}  // namespace quillory::native
