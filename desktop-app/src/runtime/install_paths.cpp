#include "runtime/install_paths.h"

#include <algorithm>
#include <thread>

#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "platform/process_info.h"
#include "platform/process.h"

namespace quillory::runtime {

namespace {

bool retryable(const platform::SystemError& error) {
  const platform::ErrorClass kind = error.kind();
  return kind == platform::ErrorClass::transient || kind == platform::ErrorClass::access_denied;
}

std::unexpected<common::ErrorText> with_detail(std::string_view code, const platform::SystemError& error) {
  return common::fail(std::string(code) + "." + os_error_code_text(error));
}

// Facts of the entry itself (a final link is described, not followed).
platform::SysResult<platform::FileFacts> entry_facts(const std::filesystem::path& path) {
  auto parent = platform::open_absolute_directory(path.parent_path().string());
  if (!parent) return std::unexpected(parent.error());
  return platform::read_file_facts_beneath(parent->get(), path.filename().string());
}

bool plain_folder(const platform::FileFacts& facts) { return facts.type == platform::FileType::directory; }

platform::SysResult<std::string> resolve(const std::string& path, std::chrono::milliseconds window) {
  return retry_transient<std::string>([&] { return platform::canonicalize_path(path); }, window);
}

platform::SysResult<platform::FileFacts> facts(const std::filesystem::path& path, std::chrono::milliseconds window) {
  return retry_transient<platform::FileFacts>([&] { return entry_facts(path); }, window);
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

std::string os_error_code_text(const platform::SystemError& error) { return "os_" + std::to_string(error.code); }

template <class T>
platform::SysResult<T> retry_transient(const std::function<platform::SysResult<T>()>& step,
                                       std::chrono::milliseconds window) {
  const auto start = std::chrono::steady_clock::now();
  std::chrono::milliseconds wait{20};
  for (;;) {
    auto outcome = step();
    if (outcome || !retryable(outcome.error())) return outcome;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed >= window) return outcome;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(window - elapsed);
    std::this_thread::sleep_for(std::min(wait, left));
    wait = std::min(wait * 2, std::chrono::milliseconds{500});
  }
}

template platform::SysResult<std::string> retry_transient<std::string>(
    const std::function<platform::SysResult<std::string>()>&, std::chrono::milliseconds);
template platform::SysResult<platform::FileFacts> retry_transient<platform::FileFacts>(
    const std::function<platform::SysResult<platform::FileFacts>()>&, std::chrono::milliseconds);

common::Result<NsisInstallLayout> resolve_nsis_install_layout(std::chrono::milliseconds window) {
  if (!platform::environment_value("XDG_DATA_HOME")) return common::fail("windows_local_app_data_unavailable");
  auto executable = platform::current_executable_path();
  if (!executable) return common::fail("windows_nsis_current_executable_unavailable");
  return resolve_install_layout_for(*executable, window);
}

common::Result<NsisInstallLayout> resolve_install_layout_for(const std::string& executable_path,
                                                            std::chrono::milliseconds window) {
  auto local = platform::environment_value("XDG_DATA_HOME");
  if (!local) return common::fail("windows_local_app_data_unavailable");
  auto parent = resolve(*local, window);
  if (!parent) return with_detail("windows_nsis_install_parent_unavailable", parent.error());
  const std::filesystem::path install_parent(*parent);
  auto parent_facts = facts(install_parent, window);
  if (!parent_facts) return with_detail("windows_nsis_install_parent_unavailable", parent_facts.error());
  if (!plain_folder(*parent_facts)) return common::fail("windows_nsis_install_parent_invalid");

  auto resolved = resolve(executable_path, window);
  if (!resolved) return with_detail("windows_nsis_main_executable_unavailable", resolved.error());
  const std::filesystem::path main_executable(*resolved);
  if (main_executable.filename() != kMainExecutableName) return common::fail("windows_nsis_main_executable_invalid");
  // The executable sits in the prefix's "bin" folder; the prefix is the install folder.
  const std::filesystem::path bin = main_executable.parent_path();
  if (bin.empty() || bin == bin.root_path() || bin.filename() != "bin") {
    return common::fail("windows_nsis_installed_root_unavailable");
  }
  const std::filesystem::path installed_root = bin.parent_path();
  if (installed_root.empty() || installed_root == installed_root.root_path()) {
    return common::fail("windows_nsis_installed_root_unavailable");
  }
  const std::string name = installed_root.filename().string();
  if (name.empty()) return common::fail("windows_nsis_installed_root_invalid");
  const std::filesystem::path above = installed_root.parent_path();
  if (above.empty()) return common::fail("windows_nsis_install_parent_unavailable");
  if (!same_path(above, install_parent)) return common::fail("windows_nsis_install_parent_invalid");
  auto root_facts = facts(installed_root, window);
  if (!root_facts) return with_detail("windows_nsis_installed_root_unavailable", root_facts.error());
  if (!plain_folder(*root_facts)) return common::fail("windows_nsis_installed_root_invalid");

  auto executable_facts = facts(main_executable, window);
  if (!executable_facts) return with_detail("windows_nsis_main_executable_unavailable", executable_facts.error());
  if (executable_facts->type != platform::FileType::regular || executable_facts->link_count == 0) {
    return common::fail("windows_nsis_main_executable_invalid");
  }
  return NsisInstallLayout{install_parent, installed_root, name, main_executable};
}

common::Result<std::filesystem::path> resolve_support_root(std::chrono::milliseconds window) {
  auto roaming = platform::environment_value("XDG_CONFIG_HOME");
  if (!roaming) return common::fail("windows_roaming_app_data_unavailable");
  const std::string path = (std::filesystem::path(*roaming) / kSupportRootName).string();
  auto resolved = resolve(path, window);
  if (!resolved) return with_detail("windows_support_root_unavailable", resolved.error());
  const std::filesystem::path root(*resolved);
  auto root_facts = facts(root, window);
  if (!root_facts) return with_detail("windows_support_root_unavailable", root_facts.error());
  if (!plain_folder(*root_facts)) return common::fail("windows_support_root_invalid");
  return root;
}

}  // namespace quillory::runtime
