#include "director/runtime_warm.h"

#include <fstream>
#include <iostream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "account/app_server_login.h"
#include "coding_agents/app_server.h"
#include "common/joined_worker.h"
#include "diagnostics/runtime_status.h"
#include "native/failure_reasons.h"
#include "native/product_event.h"
#include "platform/system_error.h"
#include "runtime/director_runtime.h"
#include "runtime/engine_pin.h"
#include "runtime/installed_folder.h"
#include "stage_host/hidden_child_run.h"

namespace quillory::director {

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t ms_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string kind_name(const std::error_code& error) {
  return std::string(platform::error_class_name(platform::error_class_of(error.value())));
}

struct EngineOutcome {
  common::Result<void> result;
  std::uint64_t ms = 0;
};

struct PreRun {
  std::vector<std::string> failures;
  std::optional<std::uint64_t> codex_initialize_ms;
  std::uint64_t ms = 0;
};

// Writes the Codex home and its configuration. "home_unwritable:<kind>".
common::Result<std::filesystem::path> write_codex_home(const std::filesystem::path& warm_folder) {
  const std::filesystem::path home = warm_folder / "codex-home";
  std::error_code error;
  std::filesystem::create_directories(home, error);
  if (error) return common::fail("home_unwritable:" + kind_name(error));
  std::ofstream out(home / "config.toml", std::ios::binary | std::ios::trunc);
  out << kWarmCodexConfig;
  out.close();
  if (!out) return common::fail("home_unwritable:" + std::string(platform::error_class_name(platform::ErrorClass::other)));
  return home;
}

common::Result<void> codex_step(const runtime::DirectorRuntimeProof& proof, const std::filesystem::path& support_folder,
                                const WarmUpSettings& settings) {
  const std::filesystem::path warm_folder = support_folder / kWarmFolderName;
  if (auto removed = remove_warm_folder(warm_folder); !removed) {
    std::cerr << ("director_engine_pre_run_leftover:" + removed.error().text() + "\n");
  }
  auto home = write_codex_home(warm_folder);
  if (!home) return std::unexpected(home.error());
  common::Result<void> outcome = common::ok();
  auto codex = runtime::process_argument_path(proof.codex_path);
  if (!codex) {
    outcome = std::unexpected(codex.error());
  } else {
    auto started = platform::ChildProcess::start(coding_agents::codex_app_server_command(*codex, home->string()));
    if (!started) {
      outcome = common::fail("spawn_failed:" + std::string(platform::error_class_name(started.error().kind())));
    } else {
      outcome = account::director_account_login_for_turn(*started, settings.codex_limit, nullptr);
      (void)started->signal_group(platform::ChildSignal::kill);
      (void)started->reap();
    }
  }
  auto removed = remove_warm_folder(warm_folder);
  if (!outcome) return outcome;
  return removed;
}

PreRun pre_run(const runtime::DirectorRuntimeProof& proof, const std::filesystem::path& support_folder,
               const WarmUpSettings& settings) {
  PreRun run;
  const auto start = Clock::now();
  if (auto held = runtime::executable_identity_held(proof); !held) {
    run.failures.push_back("revalidate:" + held.error().text());
    run.ms = ms_since(start);
    return run;
  }
  const auto codex_start = Clock::now();
  if (auto codex = codex_step(proof, support_folder, settings)) {
    run.codex_initialize_ms = ms_since(codex_start);
  } else {
    run.failures.push_back("codex_app_server:" + codex.error().text());
  }

  const std::string working_folder = support_folder.string();
  auto node_run = [&]() -> common::Result<void> {
    auto node = runtime::process_argument_path(proof.node_path);
    if (!node) return std::unexpected(node.error());
    auto coordinator = runtime::process_argument_path(proof.coordinator_path);
    if (!coordinator) return std::unexpected(coordinator.error());
    platform::ChildSpec command;
    command.program = *node;
    command.arguments = {*coordinator, "--warm"};
    command.environment = std::vector<std::string>{};
    if (auto cache = node_compile_cache_env(command, support_folder); !cache) return cache;
    return stage_host::run_hidden_child_bounded(std::move(command), working_folder, settings.command_limit);
  };
  if (auto node = node_run(); !node) run.failures.push_back("node:" + node.error().text());

  struct Tool {
    std::string_view label;
    std::string_view stem;
    std::vector<std::string> arguments;
  };
  const std::vector<Tool> tools = {{"code_mode_host", "codex-code-mode-host", {}}, {"rg", "rg", {"--version"}}};
  for (const Tool& tool : tools) {
    const runtime::PinnedExecutable* found = nullptr;
    for (const auto& [label, held] : proof.held_files) {
      if (std::filesystem::path(held.final_path).stem() == tool.stem) {
        found = &held;
        break;
      }
    }
    common::Result<void> outcome = common::fail("unbound");
    if (found != nullptr) {
      auto program = runtime::process_argument_path(found->final_path);
      if (!program) {
        outcome = std::unexpected(program.error());
      } else {
        platform::ChildSpec command;
        command.program = *program;
        command.arguments = tool.arguments;
        outcome = stage_host::run_hidden_child_bounded(std::move(command), working_folder, settings.command_limit);
      }
    }
    if (!outcome) run.failures.push_back(std::string(tool.label) + ":" + outcome.error().text());
  }
  run.ms = ms_since(start);
  return run;
}

}  // namespace

common::Result<void> node_compile_cache_env(platform::ChildSpec& command, const std::filesystem::path& support_folder) {
  auto folder = runtime::process_argument_path((support_folder / kNodeCompileCacheFolder).string());
  if (!folder) return std::unexpected(folder.error());
  if (!command.environment) command.environment = std::vector<std::string>{};
  std::erase_if(*command.environment, [](const std::string& entry) { return entry.starts_with("NODE_COMPILE_CACHE="); });
  command.environment->push_back("NODE_COMPILE_CACHE=" + *folder);
  return common::ok();
}

common::Result<void> remove_warm_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    return common::fail("warm_folder_not_removed:" + kind_name(error));
  }
  return common::ok();
}

void warm_director_runtime(const std::filesystem::path& install_root, const std::filesystem::path& support_folder,
                           const std::filesystem::path& db_path) {
  WarmUpSettings settings;
  settings.documents = runtime::embedded_installed_documents();
  warm_director_runtime(install_root, support_folder, db_path, settings);
}

void warm_director_runtime(const std::filesystem::path& install_root, const std::filesystem::path& support_folder,
                           const std::filesystem::path& db_path, const WarmUpSettings& settings) {
  auto engine_warm = [install_root, support_folder, settings]() -> EngineOutcome {
    const auto start = Clock::now();
    common::Result<void> result = settings.engine_warm
                                      ? settings.engine_warm()
                                      : runtime::prepare_runtime_launch_cache(install_root, support_folder, settings.documents);
    diagnostics::set_engine_runtime_status(result);
    return EngineOutcome{std::move(result), ms_since(start)};
  };
  auto engine_worker = common::JoinedWorker<EngineOutcome>::start("quillory-godot-warm", engine_warm);

  const auto director_start = Clock::now();
  auto proof = runtime::director_runtime_proof_for_root(install_root, support_folder, settings.documents);
  const std::uint64_t director_ms = ms_since(director_start);
  const bool director_ready = proof.has_value();

  std::optional<PreRun> run;
  if (proof) run = pre_run(**proof, support_folder, settings);

  EngineOutcome engine{common::ok(), 0};
  if (engine_worker) {
    auto joined = engine_worker->join();
    if (joined) engine = std::move(*joined);
    else engine = EngineOutcome{common::fail("godot_warm_panicked"), 0};
  } else {
    std::cerr << ("godot_warm_unstarted:" + engine_worker.error().text() + "\n");
    engine = engine_warm();
  }
  diagnostics::set_engine_runtime_status(engine.result);
  if (!engine.result) std::cerr << ("godot_warm_failed:" + engine.result.error().text() + "\n");

  const std::string_view director_word = director_ready ? "ready" : "unavailable";
  const std::string_view engine_word = engine.result ? "ready" : "unavailable";
  const std::string_view pre_run_word = !run ? "skipped" : (run->failures.empty() ? "ran" : "failed");
  const std::uint64_t pre_run_ms = run ? run->ms : 0;
  std::cerr << ("director_runtime_warm:director_runtime:" + std::to_string(director_ms) + "ms:" +
                std::string(director_word) + ":godot_editor:" + std::to_string(engine.ms) + "ms:" +
                std::string(engine_word) + ":engine_pre_run:" + std::string(pre_run_word) + ":" +
                std::to_string(pre_run_ms) + "ms\n");

  nlohmann::json properties = {{"directorMs", director_ms}, {"director", director_word}, {"godotMs", engine.ms},
                               {"godot", engine_word},      {"enginePreRun", pre_run_word},
                               {"enginePreRunMs", pre_run_ms}};
  if (!engine.result) properties.update(diagnostics::engine_warm_failure_properties(engine.result.error().text()));
  if (run && run->codex_initialize_ms) properties["codexInitializeMs"] = *run->codex_initialize_ms;
  if (run && !run->failures.empty()) {
    properties["enginePreRunFailure"] = native::sanitize_event_text(run->failures.front());
    for (const std::string& failure : run->failures) std::cerr << ("director_engine_pre_run_failed:" + failure + "\n");
  }
  (void)native::emit_product_event(db_path, "desktop.runtime_warm", properties);
}

}  // namespace quillory::director
