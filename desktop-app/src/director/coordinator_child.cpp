#include "director/coordinator_child.h"

#include <algorithm>
#include <csignal>
#include <mutex>

#include "common/text.h"
#include "director/director_lifecycle.h"
#include "director/runtime_warm.h"
#include "native/job_processes.h"
#include "platform/clock.h"
#include "platform/system_proxy.h"
#include "runtime/director_runtime.h"

extern char** environ;

namespace quillory::director {

namespace {

constexpr std::chrono::milliseconds kJobStopLimit{5000};
constexpr std::chrono::milliseconds kExitWait{5000};
constexpr std::chrono::milliseconds kExitPoll{10};

bool has_space(std::string_view text) {
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return true;
  }
  return false;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto next = text.find(at);
    pieces.push_back(text.substr(0, next));
    if (next == std::string_view::npos) return pieces;
    text.remove_prefix(next + 1);
  }
}

std::optional<std::string> variable(const CoordinatorEnvironmentSource& source, const std::string& name) {
  const auto found = source.variables.find(name);
  if (found == source.variables.end()) return std::nullopt;
  return found->second;
}

EnvironmentPairs proxy_from_session(const SystemProxyValues& values) {
  if (!values.enabled || !values.server) return {};
  const std::string_view server = common::trim_unicode_white_space(*values.server);
  std::optional<std::string> proxy;
  if (server.find('=') != std::string_view::npos) {
    proxy = select_scheme_proxy(server, "https");
    if (!proxy) proxy = select_scheme_proxy(server, "http");
    if (!proxy) return {};
  } else {
    proxy = std::string(server);
  }
  if (proxy->empty() || has_space(*proxy) || proxy->find(';') != std::string::npos) return {};
  if (proxy->find("://") == std::string::npos) proxy = "http://" + *proxy;

  std::vector<std::string> bypass{"localhost", "127.0.0.1", "::1"};
  const std::string bypass_text = values.bypass.value_or("");
  for (std::string_view piece : split(bypass_text, ';')) {
    piece = common::trim_unicode_white_space(piece);
    if (piece.empty() || ascii_equal_ignoring_case(piece, "<local>")) continue;
    std::string entry(piece);
    if (entry.starts_with("*.")) entry.erase(0, 1);
    if (has_space(entry) || entry.find(',') != std::string::npos) continue;
    if (std::find(bypass.begin(), bypass.end(), entry) != bypass.end()) continue;
    bypass.push_back(std::move(entry));
  }
  std::string joined;
  for (const std::string& entry : bypass) joined += (joined.empty() ? "" : ",") + entry;
  return {{"HTTPS_PROXY", *proxy}, {"HTTP_PROXY", *proxy}, {"NO_PROXY", joined}};
}

}  // namespace

CoordinatorEnvironmentSource current_coordinator_environment_source() {
  CoordinatorEnvironmentSource source;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    source.variables.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  if (auto session = platform::read_session_proxy_settings()) {
    source.system_proxy = SystemProxyValues{session->manual, session->server, session->bypass};
  }
  return source;
}

std::optional<std::string> select_scheme_proxy(std::string_view text, std::string_view scheme) {
  for (const std::string_view piece : split(text, ';')) {
    const auto equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    if (!ascii_equal_ignoring_case(common::trim_unicode_white_space(piece.substr(0, equals)), scheme)) continue;
    const std::string_view value = common::trim_unicode_white_space(piece.substr(equals + 1));
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

EnvironmentPairs read_system_proxy_settings(const CoordinatorEnvironmentSource& source) {
  EnvironmentPairs kept;
  for (const char* name : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "NO_PROXY"}) {
    std::string lower(name);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    auto value = variable(source, name);
    if (!value) value = variable(source, lower);
    if (!value) continue;
    const std::string_view trimmed = common::trim_unicode_white_space(*value);
    if (!trimmed.empty()) kept.emplace_back(name, std::string(trimmed));
  }
  const auto names_proxy = [](const EnvironmentPairs& pairs) {
    return std::any_of(pairs.begin(), pairs.end(), [](const auto& pair) { return pair.first != "NO_PROXY"; });
  };
  if (!names_proxy(kept)) kept = source.system_proxy ? proxy_from_session(*source.system_proxy) : EnvironmentPairs{};
  if (names_proxy(kept)) kept.emplace_back("NODE_USE_ENV_PROXY", "1");
  return kept;
}

common::Result<void> build_coordinator_environment(platform::ChildSpec& command,
                                                   const std::filesystem::path& support_folder,
                                                   const std::filesystem::path& project_root,
                                                   const CoordinatorEnvironmentSource& source) {
  command.environment = std::vector<std::string>{};
  if (auto cache = node_compile_cache_env(command, support_folder); !cache) return cache;
  const std::filesystem::path home = project_root / kDirectorHomeRelative;

  const auto app_path = variable(source, "PATH");
  if (!app_path || app_path->empty()) return common::fail("local_director_windows_path_missing");
  std::string path = *app_path;
  if (source.git_program_folder) {
    auto folder = runtime::process_argument_path(source.git_program_folder->string());
    if (!folder) return std::unexpected(folder.error());
    // A ":" cannot be written inside a PATH entry.
    if (folder->find(':') != std::string::npos) {
      return common::fail("local_director_windows_path_invalid:path segment contains `:`");
    }
    path = *folder + ":" + *app_path;
  }
  std::optional<std::string> git_root;
  if (source.git_root) {
    auto root = runtime::process_argument_path(source.git_root->string());
    if (!root) return std::unexpected(root.error());
    git_root = std::move(*root);
  }
  std::optional<std::string> temporary = variable(source, "TMPDIR");
  if (temporary && !std::filesystem::path(*temporary).is_absolute()) {
    return common::fail("local_director_windows_temp_missing");
  }

  auto& environment = *command.environment;
  if (git_root) environment.push_back("QUILLORY_BUNDLED_GIT_ROOT=" + *git_root);
  environment.push_back("PATH=" + path);
  environment.push_back("HOME=" + home.string());
  environment.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
  environment.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
  environment.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
  if (temporary) environment.push_back("TMPDIR=" + *temporary);
  environment.push_back("NODE_USE_SYSTEM_CA=1");
  for (const auto& [name, value] : read_system_proxy_settings(source)) environment.push_back(name + "=" + value);
  return common::ok();
}

std::mutex& child_spawn_lock() {
  static std::mutex lock;
  return lock;
}

common::Result<runtime::ProvedChild> spawn_coordinator_child(const platform::ChildSpec& command,
                                                             const std::optional<std::string>& runtime_path) {
  std::lock_guard guard(child_spawn_lock());
  auto started = native::spawn_child_in_job(command, runtime_path);
  if (!started) return common::fail("local_director_spawn_failed:" + started.error().text());
  return started;
}

common::Result<void> prove_coordinator_job_cleanup(std::uint32_t pid, CoordinatorChild& child) {
  std::lock_guard guard(child.mutex);
  if (!child.process) return common::fail("local_director_windows_job_authority_missing");
  platform::ChildProcess& process = *child.process;
  if (process.pid() != pid) return common::fail("local_director_windows_job_authority_changed");
  auto stopped = native::stop_job_child(process, kJobStopLimit);
  if (!stopped) return common::fail("local_director_windows_job_cleanup_failed:" + stopped.error().text());

  const auto deadline = platform::clock().now() + kExitWait;
  while (!child.exit_code) {
    auto end = process.try_reap();
    if (!end) return common::fail("local_director_wait_failed:" + end.error().text());
    if (*end) {
      const bool killed_here = stopped->terminated && (*end)->signalled && (*end)->exit_code == 128 + SIGKILL;
      child.exit_code = killed_here ? 1u : static_cast<std::uint32_t>((*end)->exit_code);
      break;
    }
    if (platform::clock().now() >= deadline) break;
    platform::clock().sleep_for(kExitPoll);
  }
  if (!child.exit_code) return common::fail("local_director_direct_child_ownership_unproven");
  return common::ok();
}

void fill_coordinator_process_record(CoordinatorChild& child, stage_host::CoordinatorProcessRecord& record) {
  std::shared_ptr<platform::ChildProcess> process;
  {
    std::lock_guard guard(child.mutex);
    process = child.process;
  }
  std::lock_guard guard(record.lock);
  record.child = process;
  record.job = process;  // the coordinator leads its job's group
  record.exit_status = process ? process->end() : std::nullopt;
}

common::Result<void> settle_stopped_coordinator(std::uint32_t pid, CoordinatorChild& child) {
  if (auto proved = prove_coordinator_job_cleanup(pid, child); !proved) return proved;
  if (auto written = join_stdin_writer(child); !written) {
    std::lock_guard guard(child.mutex);
    if (!child.stdin_slot.closed) return written;
  }
  CoordinatorEnvelopeStream late_lines{"", ""};
  if (auto read = join_child_pipe_readers(child, late_lines, nullptr, {}); !read) {
    std::lock_guard guard(child.mutex);
    if (!child.stdout_slot.closed) return read;
  }
  std::lock_guard guard(child.mutex);
  auto drained = drain_child_pipe(child.pipe_readers, kPipeDrainAfterExit);
  if (!drained && !child.pipe_readers.empty()) return std::unexpected(std::move(drained.error()));
  return common::ok();
}

std::string fail_turn_coordinator(DirectorLifecycle& lifecycle, std::uint32_t pid, const std::filesystem::path& db_path,
                                  const std::filesystem::path& support_folder,
                                  const std::optional<std::filesystem::path>& job_root, const std::string& error) {
  SharedCoordinatorChild child;
  {
    std::lock_guard guard(lifecycle.mutex);
    const auto found = lifecycle.state.children.find(pid);
    if (found != lifecycle.state.children.end()) child = found->second;
  }
  std::string ended = error;
  if (child) {
    if (auto settled = settle_stopped_coordinator(pid, *child); !settled) {
      ended += ":" + settled.error().text();
    } else {
      std::lock_guard guard(lifecycle.mutex);
      const auto found = lifecycle.state.children.find(pid);
      if (found != lifecycle.state.children.end() && found->second == child) {
        lifecycle.state.children.erase(found);
        lifecycle.state.child_chats.erase(pid);
      }
    }
  }
  if (!job_root) return ended;
  if (!child) return ended + ":local_director_process_ownership_missing";
  stage_host::CoordinatorProcessRecord record;
  fill_coordinator_process_record(*child, record);
  if (auto reaped = stage_host::reap_operation_processes(db_path, support_folder, *job_root, pid, record); !reaped) {
    return ended + ":" + reaped.error().text();
  }
  return ended;
}

}  // namespace quillory::director
