#include "director/child_checks.h"

#include "dotnet/dotnet_root.h"
#include "native/engine_choices.h"
#include "runtime/pinned.h"

namespace quillory::director {

void apply_game_dotnet_environment(platform::ChildSpec&, const std::filesystem::path& engine_executable,
                                   const std::filesystem::path& game_folder) {
  // No root can be resolved yet, so there is never an environment to apply.
  (void)dotnet::resolve_engine_dotnet_root(engine_executable, game_folder);
}

common::Result<runtime::SharedEngine> pin_game_engine_executable(const std::filesystem::path& install_root,
                                                                 const std::filesystem::path& game_folder) {
  if (const auto choice = native::project_engine_choice(game_folder)) return runtime::lease_engine_executable(*choice);
  return runtime::pin_engine_executable(install_root);
}

common::Result<void> verify_spawned_executable(int pidfd, const runtime::NativeProcessIdentity& child,
                                               const std::filesystem::path& executable) {
  auto pinned = runtime::open_pinned_executable(executable.string());
  if (!pinned) return std::unexpected(pinned.error());
  auto started = runtime::read_process_start_identity_held(pidfd, child.process_id);
  if (!started) return std::unexpected(started.error());
  if (*started != child.start_identity) return common::fail("native_process_start_identity_changed");
  return runtime::check_process_executable_identity(*pinned, pidfd, child.process_id);
}

}  // namespace quillory::director
