// The installed director runtime: proved against the install documents once per install root,
// proved again when a held file changes, and the warm-up's registry of the same proofs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "director_standin.h"
#include "runtime/director_runtime.h"
#include "runtime/install_folder.h"
#include "support/mkdtemp_folder.h"

namespace quillory::runtime {
namespace {

namespace fs = std::filesystem;

class DirectorRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-director-runtime-");
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override { test_support::remove_temp_folder(folder_); }

  testing::DirectorStandIn standin(const std::string& name) {
    testing::DirectorStandIn made(folder_ / name, "#!/bin/sh\nexit 0\n");
    return made;
  }

  fs::path folder_;
};

TEST_F(DirectorRuntimeTest, ProofHoldsEveryFileAndIsKeptForItsRoot) {
  auto install = standin("kept");
  install.write();
  auto documents = install.documents();
  auto first = proved_director_runtime(install.tree.root, documents);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ((*first)->node_path, (install.tree.root / "node/node").string());
  EXPECT_EQ((*first)->codex_path, (install.tree.root / "codex/codex").string());
  EXPECT_EQ((*first)->coordinator_path, (install.tree.root / "coordinator/coordinator.mjs").string());
  ASSERT_EQ((*first)->held_files.size(), 5U);
  EXPECT_EQ((*first)->held_files.front().first, kNodeRuntimeLabel);
  EXPECT_EQ((*first)->held_files.back().first, kCoordinatorLabel);
  auto second = proved_director_runtime(install.tree.root, documents);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->get(), second->get());
  // The warm-up's look-up answers the same proof without making another.
  auto registered = director_runtime_proof_for_root(install.tree.root, folder_, documents);
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->get(), first->get());
}

TEST_F(DirectorRuntimeTest, ChangedHeldFileIsLoggedAndProvedAgain) {
  auto install = standin("changed");
  install.write();
  auto documents = install.documents();
  auto first = proved_director_runtime(install.tree.root, documents);
  ASSERT_TRUE(first) << first.error().text();
  fs::rename(install.tree.root / "codex", folder_ / "moved-codex");
  ::testing::internal::CaptureStderr();
  auto again = proved_director_runtime(install.tree.root, documents);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("director_runtime_proved_again_after:pinned_codex/codex_identity_changed:"), std::string::npos)
      << log;
  EXPECT_FALSE(again);
  fs::rename(folder_ / "moved-codex", install.tree.root / "codex");
  auto recovered = proved_director_runtime(install.tree.root, documents);
  ASSERT_TRUE(recovered) << recovered.error().text();
  EXPECT_NE(recovered->get(), first->get());
}

TEST_F(DirectorRuntimeTest, RefusalsOfTheCoordinatorContract) {
  auto install = standin("refused");
  install.write();
  auto documents = install.documents();
  testing::write_file(install.tree.root / "coordinator/coordinator.mjs", "a longer bundle than staged");
  auto wrong_bytes = prove_director_runtime(install.tree.root, documents, nullptr);
  ASSERT_FALSE(wrong_bytes);
  EXPECT_EQ(wrong_bytes.error().text(), "pinned_windows_director_coordinator_bytes_mismatch");

  auto two = standin("two-staged");
  two.tree.files.push_back({"runtime.coordinator", "coordinator/extra.mjs", "extra", "coordinator-src"});
  two.write();
  auto contract = prove_director_runtime(two.tree.root, two.documents(), nullptr);
  ASSERT_FALSE(contract);
  EXPECT_EQ(contract.error().text(), "pinned_windows_director_coordinator_contract_invalid");

  auto none = prove_director_runtime(two.tree.root, std::nullopt, nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "coordinator_lock_invalid:documents_not_embedded");
}

TEST_F(DirectorRuntimeTest, RegistryMakesAFailedProofAgainAndUsesTheCache) {
  auto install = standin("registry");
  auto documents = install.documents();
  auto missing = director_runtime_proof_for_root(install.tree.root, folder_, documents);
  EXPECT_FALSE(missing);
  install.write();
  auto made = director_runtime_proof_for_root(install.tree.root, folder_, documents);
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_TRUE(fs::exists(folder_ / kRuntimeLaunchCacheFileName));
}

TEST(ProcessArgumentPath, OnlyAbsolutePathsWithoutNul) {
  EXPECT_EQ(process_argument_path("/opt/q/node"), "/opt/q/node");
  for (std::string_view bad : {std::string_view(""), std::string_view("relative/node"), std::string_view("/a\0b", 4)}) {
    EXPECT_EQ(process_argument_path(bad).error().text(), "pinned_windows_process_argument_path_invalid");
  }
}

TEST(InstallFolder, IsBeneathThePrefixOfTheProgramsFolder) {
  EXPECT_EQ(install_root_for_executable("/opt/q/bin/quillory-desktop").value(), fs::path("/opt/q/lib/Quillory/davu662"));
  EXPECT_EQ(install_root_for_executable("/bin/quillory-desktop").value(), fs::path("/lib/Quillory/davu662"));
  EXPECT_EQ(install_root_for_executable("/quillory-desktop").error().text(), "install_prefix_unavailable");
}

}  // namespace
}  // namespace quillory::runtime
