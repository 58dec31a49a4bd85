// The installed engine pinned from the install documents, and a chosen engine leased by path.

#include "runtime/engine_pin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/digest.h"
#include "platform/fault_seam.h"
#include "installed_standin.h"
#include "runtime_files.h"
#include "support/file_text.h"
#include "support/mkdtemp_folder.h"

namespace quillory::runtime {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEnginePath = "engine/Godot_mono";

// An ELF header of a 32-bit x86 program: machine 3.
std::string i386_elf() {
  std::string bytes(64, '\0');
  bytes[0] = 0x7f;
  bytes[1] = 'E';
  bytes[2] = 'L';
  bytes[3] = 'F';
  bytes[4] = 1;
  bytes[5] = 1;
  bytes[18] = 3;
  return bytes;
}

class EnginePinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-engine-pin-");
    ASSERT_FALSE(folder_.empty());
    engine_bytes_ = test_support::read_text("/bin/sh");
  }
  void TearDown() override { test_support::remove_temp_folder(folder_); }

  // An install at `root` whose documents describe the engine as `bytes`.
  InstalledDocuments install(const fs::path& root, const nlohmann::json& signed_files = nlohmann::json::array(),
                             std::uint32_t pe_machine = 0x8664) {
    testing::StandIn standin(root, "git bytes");
    standin.component_paths["runtime.godot"] = "engine";
    standin.sources.push_back({{"id", "godot-archive"}, {"roleId", "runtime.godot"}, {"kind", "archive"},
                               {"url", "https://example.invalid/godot"}, {"bytes", 99},
                               {"digests", {{"sha256", std::string(64, '3')}}}});
    standin.files.push_back({"runtime.godot", std::string(kEnginePath), engine_bytes_, "godot-archive"});
    standin.signed_files = signed_files;
    standin.write_tree();
    InstalledDocuments documents = standin.documents();
    const nlohmann::json role = {
        {"schemaVersion", kRoleSourceSchema},
        {"source",
         {{"url", "https://example.invalid/godot"},
          {"archive", {{"bytes", 99}, {"sha256", std::string(64, '3')}, {"sha512", std::string(128, '4')}}},
          {"members",
           {{{"path", "Godot_mono"},
             {"bytes", engine_bytes_.size()},
             {"sha256", common::sha256_hex(engine_bytes_)},
             {"architecture", "x86_64"},
             {"peMachine", pe_machine}}}}}},
        {"runtime",
         {{"installedRoot", "engine"},
          {"executableMember", "Godot_mono"},
          {"reportedVersion", kReportedEngineVersion},
          {"engineVersion", kEngineVersion}}}};
    documents.role_source = role.dump();
    return documents;
  }

  fs::path folder_;
  std::string engine_bytes_;
};

TEST_F(EnginePinTest, InstalledEngineAgreesWithTheDocuments) {
  const fs::path root = folder_ / "install";
  auto documents = install(root);
  auto pinned = pin_installed_godot(root, documents, nullptr);
  ASSERT_TRUE(pinned) << pinned.error().text();
  EXPECT_EQ(pinned->final_path, (root / kEnginePath).string());

  auto not_absolute = pin_installed_godot("relative/root", documents, nullptr);
  ASSERT_FALSE(not_absolute);
  EXPECT_EQ(not_absolute.error().code(), "pinned_windows_godot_executable_member_root_invalid");

  auto none = pin_installed_godot(root, std::nullopt, nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code(), "pinned_windows_godot_source_invalid");
}

TEST_F(EnginePinTest, ChangedByteSignedOverrideAndMachineMismatch) {
  const fs::path root = folder_ / "install";
  auto documents = install(root);
  std::string changed = engine_bytes_;
  changed[changed.size() / 2] ^= 1;
  testing::write_file(root / kEnginePath, changed);
  auto refused = pin_installed_godot(root, documents, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "pinned_windows_godot_executable_sha256_mismatch");

  // A file signed after staging passes with the signed size and digest.
  const std::string signed_bytes = engine_bytes_ + "signature";
  const nlohmann::json signed_files = {
      {{"installedPath", kEnginePath},
       {"acquired", {{"bytes", engine_bytes_.size()}, {"sha256", common::sha256_hex(engine_bytes_)}}},
       {"signed", {{"bytes", signed_bytes.size()}, {"sha256", common::sha256_hex(signed_bytes)}}}}};
  auto signed_documents = install(root, signed_files);
  EXPECT_FALSE(pin_installed_godot(root, signed_documents, nullptr));
  testing::write_file(root / kEnginePath, signed_bytes);
  auto passed = pin_installed_godot(root, signed_documents, nullptr);
  ASSERT_TRUE(passed) << passed.error().text();

  auto arm_documents = install(root, nlohmann::json::array(), 0xAA64);
  auto mismatch = pin_installed_godot(root, arm_documents, nullptr);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().text(), "pinned_windows_godot_executable_identity_mismatch");
}

TEST_F(EnginePinTest, ACacheHitReadsNothing) {
  const fs::path root = folder_ / "install";
  auto documents = install(root);
  const std::string cache_path = (folder_ / kRuntimeLaunchCacheFileName).string();
  {
    auto cache = load_runtime_launch_cache(cache_path, "install");
    ASSERT_TRUE(pin_installed_godot(root, documents, &cache));
    ASSERT_TRUE(save_runtime_launch_cache(cache));
  }
  auto cache = load_runtime_launch_cache(cache_path, "install");
  // Only the header read after the pin may read the file; a hash would need more reads.
  platform::inject_fault(platform::FaultPoint::read, platform::errors::io, 100, 1);
  auto hit = pin_installed_godot(root, documents, &cache);
  ASSERT_TRUE(hit) << hit.error().text();
  platform::inject_fault(platform::FaultPoint::read, platform::errors::io, 100, 1);
  EXPECT_FALSE(pin_installed_godot(root, documents, nullptr));
  platform::clear_faults();
}

TEST_F(EnginePinTest, OnePinPerRootAndAFailedPreparationChangesNothing) {
  const fs::path root = folder_ / "pinned-once";
  auto documents = install(root);
  auto first = pin_engine_executable(root, documents);
  ASSERT_TRUE(first) << first.error().text();
  auto second = pin_engine_executable(root, documents);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->get(), second->get());
  // The root is pinned: the preparation answers at once, without a cache file.
  ASSERT_TRUE(prepare_runtime_launch_cache(root, folder_, documents));
  EXPECT_FALSE(fs::exists(folder_ / kRuntimeLaunchCacheFileName));

  const fs::path broken = folder_ / "broken";
  auto broken_documents = install(broken);
  testing::write_file(broken / kEnginePath, "changed");
  testing::write_file(folder_ / kRuntimeLaunchCacheFileName, "as it was");
  EXPECT_FALSE(prepare_runtime_launch_cache(broken, folder_, broken_documents));
  EXPECT_EQ(test_support::read_text(folder_ / kRuntimeLaunchCacheFileName), "as it was");
  testing::write_file(broken / kEnginePath, engine_bytes_);
  ASSERT_TRUE(prepare_runtime_launch_cache(broken, folder_, broken_documents));
}

TEST_F(EnginePinTest, LeaseFollowsTheFileAndRefusesOtherMachines) {
  const fs::path engine = folder_ / "godot-dev";
  testing::write_file(engine, engine_bytes_);
  auto first = lease_engine_executable(engine);
  ASSERT_TRUE(first) << first.error().text();
  auto again = lease_engine_executable(engine);
  ASSERT_TRUE(again);
  EXPECT_EQ(first->get(), again->get());

  fs::last_write_time(engine, fs::last_write_time(engine) + std::chrono::seconds(5));
  auto touched = lease_engine_executable(engine);
  ASSERT_TRUE(touched) << touched.error().text();
  EXPECT_NE(first->get(), touched->get());
  EXPECT_EQ(engine_lease_count(engine), 1U);

  // A link to the engine leases the file it leads to, under that file's path.
  fs::create_symlink(engine, folder_ / "godot-link");
  auto linked = lease_engine_executable(folder_ / "godot-link");
  ASSERT_TRUE(linked) << linked.error().text();
  EXPECT_EQ((*linked)->final_path, engine.string());
  EXPECT_EQ(linked->get(), touched->get());
  EXPECT_EQ(engine_lease_count(folder_ / "godot-link"), 0U);

  const fs::path old_machine = folder_ / "godot-i386";
  testing::write_file(old_machine, i386_elf());
  auto refused = lease_engine_executable(old_machine);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "developer_godot_pe_machine_unsupported");
  EXPECT_EQ(engine_lease_count(old_machine), 0U);

  auto missing = lease_engine_executable(folder_ / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "developer_godot_unreadable");
  EXPECT_NE(missing.error().text().find("os error 2"), std::string::npos);
}

}  // namespace
}  // namespace quillory::runtime
