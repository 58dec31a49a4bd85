#pragma once
// A held game folder and the inputs of one stage host call, shared by the handler and
// dispatcher tests. Process-wide state the calls touch (the installed services, the run slot,
// pending crash notices) is put back after each test.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "path_policy/project_root.h"
#include "stage_host/app_tool_dispatcher.h"
#include "stage_host/project_path_locks.h"
#include "stage_host/stage_host_request_handler.h"
#include "stage_host/stage_host_services.h"
#include "support/mkdtemp_folder.h"

namespace quillory::stage_host {

class StageHostCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-stage-call-");
    ASSERT_FALSE(folder_.empty());
    auto root = path_policy::open_project_root(folder_.string());
    ASSERT_TRUE(root) << root.error().text();
    root_.emplace(std::move(*root));
    db_path_ = folder_ / "state.sqlite3";
    install_stage_host_services({});
  }
  void TearDown() override {
    install_stage_host_services({});
    {
      auto& table = project_path_lock_table();
      std::lock_guard lock(table.mutex);
      table.run_slot.reset();
      table.creator_took_run = false;
    }
    while (take_play_crash_notice("chat-1")) {
    }
    root_.reset();
    test_support::remove_temp_folder(folder_);
  }

  static turn_records::StageHostRequest request(std::string tool, std::string json = "{}") {
    turn_records::StageHostRequest r;
    r.schema_version = "quillory.localStageCapabilityHostRequest.v1";
    r.client_nonce = "0123456789abcdef0123456789abcdef";
    r.sequence = 1;
    r.request_id = "req-1";
    r.tool_name = std::move(tool);
    r.request_json = std::move(json);
    return r;
  }

  std::optional<StageHostAnswer> handle(const turn_records::StageHostRequest& r, AdmissionResult admission = {},
                         ExternalStageSession* session = nullptr) {
    return handle_stage_host_request(r, key_bytes(), *root_, engine_, folder_ / "support", db_path_, "chat-1",
                                     std::nullopt, nullptr, session, std::move(admission));
  }

  nlohmann::json dispatch(const turn_records::StageHostRequest& r, ExternalStageSession* session = nullptr) {
    return dispatch_app_tool(r, *root_, engine_, folder_ / "support", db_path_, "chat-1", std::nullopt, nullptr,
                             session);
  }

  std::span<const std::uint8_t> key_bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(key_.data()), key_.size()};
  }

  std::string key_ = std::string(32, '\x5a');
  std::filesystem::path engine_ = "/opt/engine/godot";
  std::filesystem::path folder_;
  std::filesystem::path db_path_;
  std::optional<path_policy::ProjectRoot> root_;
};

}  // namespace quillory::stage_host
