#include "runtime/installed_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "platform/fault_seam.h"
#include "platform/process_info.h"
#include "runtime/installed_folder.h"
#include "runtime/installed_inventory.h"
#include "installed_standin.h"
#include "support/mkdtemp_folder.h"

namespace quillory::runtime {
namespace {

namespace fs = std::filesystem;
using testing::StandIn;
using testing::write_file;

constexpr std::string_view kLabel = "windows_installed_resources";

std::string shell_bytes() { return test_support::read_text(*platform::canonicalize_path("/bin/sh")); }

class InstalledTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-tree-");
    stand_in_.emplace(folder_ / "install" / "davu662", shell_bytes());
    stand_in_->write_tree();
  }
  void TearDown() override { test_support::remove_temp_folder(folder_); }

  InstalledResourcesInventory inventory() const { return *read_installed_resources_inventory(stand_in_->documents()); }
  common::Result<VerifiedTree> verify(RuntimeLaunchCache* cache = nullptr) const {
    const auto inv = inventory();
    return verify_pinned_tree(root(), inv.entries, inv.tree_sha256, kLabel, std::chrono::nanoseconds(0), false, cache);
  }
  std::string root() const { return stand_in_->root.string(); }

  fs::path folder_;
  std::optional<StandIn> stand_in_;
  platform::ScopedFaults faults_;
};

TEST_F(InstalledTreeTest, AnUnchangedTreeIsProved) {
  auto verified = verify();
  ASSERT_TRUE(verified) << verified.error().text();
  EXPECT_EQ(verified->hashed, 4U);
  EXPECT_EQ(verified->tree.files.size(), 4U);
  EXPECT_EQ(verified->tree.directories.size(), 7U);  // blender, blender/deep, .../a, runtime, runtime/git, bin, share
}

TEST_F(InstalledTreeTest, ContractRefusalsComeBeforeTheDisk) {
  const auto inv = inventory();
  const std::string missing = (folder_ / "nowhere").string();
  const std::string code = "pinned_windows_installed_resources_tree_contract_invalid";
  std::string upper = inv.tree_sha256;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  auto doubled = inv.entries;
  doubled.push_back(doubled.front());
  auto dotted = inv.entries;
  dotted.front().path = "blender/../x";
  const struct {
    std::vector<TreeInventoryEntry> entries;
    std::string digest;
  } cases[] = {{inv.entries, upper},
               {{}, resource_tree_digest({})},
               {doubled, resource_tree_digest(doubled)},
               {dotted, resource_tree_digest(dotted)},
               {inv.entries, std::string(64, '0')}};
  for (const auto& c : cases) {
    EXPECT_EQ(verify_pinned_tree(missing, c.entries, c.digest, kLabel, {}, false, nullptr).error().text(), code);
  }
}

TEST_F(InstalledTreeTest, DifferencesAreNamed) {
  write_file(stand_in_->root / "runtime" / "extra.txt", "x");
  EXPECT_EQ(verify().error().text(),
            "pinned_windows_installed_resources_inventory_mismatch:found=5:expected=4:unexpected=runtime/extra.txt:"
            "missing=none");
  fs::remove(stand_in_->root / "runtime" / "extra.txt");
  fs::create_directories(stand_in_->root / "blender" / "empty");
  EXPECT_EQ(verify().error().text(),
            "pinned_windows_installed_resources_directory_inventory_mismatch:found=8:expected=7:"
            "unexpected=blender/empty:missing=none");
  fs::remove(stand_in_->root / "blender" / "empty");

  write_file(stand_in_->root / "blender" / "marker.txt", "MARKER");  // same size
  EXPECT_EQ(verify().error().text(), "pinned_windows_installed_resources_sha256_mismatch:blender/marker.txt");
  write_file(stand_in_->root / "blender" / "marker.txt", "marker, longer");
  EXPECT_EQ(verify().error().text(),
            "pinned_windows_installed_resources_file_identity_mismatch:blender/marker.txt bytes=14 pinned=6 "
            "volume=same");
}

TEST_F(InstalledTreeTest, LinksAreRefusedNotFollowed) {
  fs::remove(stand_in_->root / "runtime" / "git" / "share" / "readme");
  write_file(folder_ / "elsewhere", "read me");
  fs::create_symlink(folder_ / "elsewhere", stand_in_->root / "runtime" / "git" / "share" / "readme");
  EXPECT_EQ(verify().error().text(), "pinned_windows_installed_resources_reparse_entry");
}

TEST_F(InstalledTreeTest, ASwapBetweenTheWalkAndTheRewalkIsRefused) {
  auto root_entry = open_pinned_entry(root(), EntryKindExpected::directory, EntryOpenMode::read_data, kLabel, {});
  ASSERT_TRUE(root_entry);
  auto tree = walk_pinned_tree(*root_entry, true, kLabel, {}, false);
  ASSERT_TRUE(tree) << tree.error().text();
  ASSERT_TRUE(reverify_pinned_tree(*tree, kLabel));
  write_file(folder_ / "swap", "read me");
  fs::rename(folder_ / "swap", stand_in_->root / "runtime" / "git" / "share" / "readme");
  auto refused = reverify_pinned_tree(*tree, kLabel);
  ASSERT_FALSE(refused);
  const std::string code(refused.error().code());
  EXPECT_TRUE(code.ends_with("_held_identity_changed") || code.ends_with("_path_identity_changed") ||
              code == "pinned_windows_installed_resources_inventory_changed")
      << code;
}

TEST_F(InstalledTreeTest, AnUnchangedRerunHashesNothingAndLeavesTheCacheFileAlone) {
  const fs::path cache_folder = folder_ / "support";
  const InstalledResourceFolder installed{root(), inventory()};
  auto first = verify_installed_tree_in_background(installed, {}, cache_folder.string(), std::string("install"));
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->hashed, 4U);
  EXPECT_EQ(first->files, 4U);
  const fs::path cache_file = cache_folder / std::string(kInstalledTreeCacheFileName);
  const auto written = fs::last_write_time(cache_file);
  const std::string bytes = test_support::read_text(cache_file);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto second = verify_installed_tree_in_background(installed, {}, cache_folder.string(), std::string("install"));
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(second->hashed, 0U);
  EXPECT_EQ(fs::last_write_time(cache_file), written);
  EXPECT_EQ(test_support::read_text(cache_file), bytes);
  // Another install's cache is not trusted, and is replaced.
  auto other = verify_installed_tree_in_background(installed, {}, cache_folder.string(), std::string("other"));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->hashed, 4U);
  EXPECT_NE(test_support::read_text(cache_file).find("\"installIdentity\":\"other\""), std::string::npos);
  // No identity: no cache, every file read.
  auto without = verify_installed_tree_in_background(installed, {}, cache_folder.string(),
                                                     common::fail("runtime_launch_cache_exe_unavailable"));
  ASSERT_TRUE(without);
  EXPECT_EQ(without->hashed, 4U);
}

TEST_F(InstalledTreeTest, TheFolderCheckPrunesStaleFiles) {
  write_file(stand_in_->root / "old" / "deeper" / "stale.dll", "stale");
  write_file(stand_in_->root / "blender" / "stale.txt", "stale");
  write_file(folder_ / "outside" / "kept.txt", "kept");
  fs::create_directories(stand_in_->root / "links");
  fs::create_directory_symlink(folder_ / "outside", stand_in_->root / "links" / "junction");
  auto outcome = verify_installed_resource_folder(root(), stand_in_->documents());
  ASSERT_TRUE(std::holds_alternative<FolderReady>(outcome)) << std::get<common::ErrorText>(outcome).text();
  EXPECT_FALSE(fs::exists(stand_in_->root / "old"));
  EXPECT_FALSE(fs::exists(stand_in_->root / "blender" / "stale.txt"));
  EXPECT_TRUE(fs::exists(stand_in_->root / "blender"));
  EXPECT_TRUE(fs::is_symlink(stand_in_->root / "links" / "junction"));
  EXPECT_TRUE(fs::exists(folder_ / "outside" / "kept.txt"));
}

TEST_F(InstalledTreeTest, AFileThatCannotBeDeletedIsMovedAsideAndSweptLater) {
  write_file(stand_in_->root / "runtime" / "busy.exe", "busy");
  platform::inject_fault(platform::FaultPoint::remove, platform::errors::busy, 1, 0, "busy.exe");
  auto outcome = verify_installed_resource_folder(root(), stand_in_->documents());
  ASSERT_TRUE(std::holds_alternative<FolderReady>(outcome)) << std::get<common::ErrorText>(outcome).text();
  const fs::path retired = folder_ / "install-retired-files";
  ASSERT_TRUE(fs::is_directory(retired));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(retired)) names.push_back(entry.path().filename().string());
  ASSERT_EQ(names.size(), 1U);
  EXPECT_TRUE(names[0].ends_with("-0-runtime__busy.exe")) << names[0];
  EXPECT_FALSE(fs::exists(stand_in_->root / "runtime" / "busy.exe"));
  // The next check empties the retired-files folder.
  outcome = verify_installed_resource_folder(root(), stand_in_->documents());
  ASSERT_TRUE(std::holds_alternative<FolderReady>(outcome));
  EXPECT_FALSE(fs::exists(retired));
  // When moving aside fails too, the check fails and says both.
  write_file(stand_in_->root / "runtime" / "busy.exe", "busy");
  platform::inject_fault(platform::FaultPoint::remove, platform::errors::busy, 1, 0, "busy.exe");
  platform::inject_fault(platform::FaultPoint::rename, platform::errors::access, 1, 0, "busy.exe");
  outcome = verify_installed_resource_folder(root(), stand_in_->documents());
  ASSERT_TRUE(std::holds_alternative<common::ErrorText>(outcome));
  EXPECT_TRUE(std::get<common::ErrorText>(outcome).text().starts_with("installed_resource_prune_failed:runtime/busy.exe "));
}

TEST_F(InstalledTreeTest, AMissingMarkerMeansNotInstalled) {
  // The marker is the inventory's first file in path order.
  fs::remove(stand_in_->root / "blender" / "deep" / "a" / "b.txt");
  EXPECT_TRUE(std::holds_alternative<FolderMarkerMissing>(verify_installed_resource_folder(root(), stand_in_->documents())));
  EXPECT_EQ(check_installed_tree_at_startup(stand_in_->root, stand_in_->documents(), {}).error().text(),
            "pinned_windows_installed_resource_marker_missing");
}

TEST_F(InstalledTreeTest, StartUpProvesTheTreeOrSaysItHasNoDocuments) {
  EXPECT_TRUE(check_installed_tree_at_startup(stand_in_->root, stand_in_->documents(), std::chrono::seconds(30)));
  EXPECT_TRUE(check_installed_tree_at_startup(folder_ / "nowhere", std::nullopt, {}));
  write_file(stand_in_->root / "blender" / "deep" / "a" / "b.txt", "DEEP FILE");
  EXPECT_EQ(check_installed_tree_at_startup(stand_in_->root, stand_in_->documents(), {}).error().text(),
            "pinned_windows_installed_resources_sha256_mismatch:blender/deep/a/b.txt");
}

// One change to a document and the code it must give.
struct Mutation {
  std::string name;
  std::function<void(StandIn&)> change;
  std::string code;
};

TEST_F(InstalledTreeTest, DocumentMutationsAreRefusedWithTheirCodes) {
  const std::string authority = "pinned_windows_installed_resource_authority_invalid";
  const std::vector<Mutation> mutations = {
      {"extra keys are ignored", [](StandIn& s) { s.sources[0]["unknown"] = 1; }, ""},
      {"export payloads may go unreferenced",
       [](StandIn& s) {
         s.sources.push_back({{"id", "payloads"}, {"roleId", "x"}, {"kind", "godot-export-payloads"}, {"url", "u"},
                              {"digests", {{"sha256", std::string(64, '3')}}}});
       },
       ""},
      {"other sources may not",
       [](StandIn& s) {
         s.sources.push_back({{"id", "spare"}, {"roleId", "x"}, {"kind", "node"}, {"url", "u"},
                              {"digests", {{"sha256", std::string(64, '3')}}}});
       },
       "pinned_windows_installed_resource_source_unreferenced"},
      {"duplicate source", [](StandIn& s) { s.sources.push_back(s.sources[0]); },
       "pinned_windows_installed_resource_source_invalid"},
      {"unknown source",
       [](StandIn& s) { s.files[0].source = "nobody"; }, "pinned_windows_installed_resource_file_invalid"},
      {"file outside its component", [](StandIn& s) { s.files[1].component = "runtime.git"; },
       "pinned_windows_installed_resource_component_invalid"},
      {"role naming no component",
       [](StandIn& s) {
         s.files.push_back({"resource.nothing", "nothing/x", "x", "repo"});
       },
       "pinned_windows_installed_resource_inventory_invalid"},
      {"bad json", [](StandIn& s) { s.sources[0]["digests"] = "x"; }, "pinned_windows_resource_lock_invalid"},
      {"a source's one digest may be sha512",
       [](StandIn& s) { s.sources[0]["digests"] = {{"sha512", std::string(128, '5')}}; }, ""},
      {"a source names a digest",
       [](StandIn& s) { s.sources[0]["digests"] = nlohmann::json::object(); }, "pinned_windows_resource_lock_invalid"},
  };
  for (const auto& mutation : mutations) {
    StandIn changed = *stand_in_;
    mutation.change(changed);
    auto read = read_installed_resources_inventory(changed.documents());
    if (mutation.code.empty()) {
      EXPECT_TRUE(read) << mutation.name << ": " << read.error().text();
    } else {
      ASSERT_FALSE(read) << mutation.name;
      EXPECT_EQ(read.error().code(), mutation.code) << mutation.name << ": " << read.error().text();
    }
  }
  auto docs = stand_in_->documents();
  docs.staging_evidence.replace(docs.staging_evidence.find("x86_64-pc-windows-msvc"), 22, "x86_64-pc-windows-gnu!");
  EXPECT_EQ(read_installed_resources_inventory(docs).error().text(), authority);
}

TEST_F(InstalledTreeTest, SignedResourcesReplaceTheStagedIdentityAndRefuseUnknownKeys) {
  const std::string git = stand_in_->files[2].content;
  const std::string signed_bytes = git + "signature";
  auto with_signed = [&](nlohmann::json entry) {
    StandIn changed = *stand_in_;
    changed.signed_files.push_back(std::move(entry));
    return read_installed_resources_inventory(changed.documents());
  };
  nlohmann::json good = {{"installedPath", "runtime/git/bin/git"},
                         {"acquired", {{"bytes", git.size()}, {"sha256", common::sha256_hex(git)}}},
                         {"signed", {{"bytes", signed_bytes.size()}, {"sha256", common::sha256_hex(signed_bytes)}}}};
  auto read = with_signed(good);
  ASSERT_TRUE(read) << read.error().text();
  auto entry = std::find_if(read->entries.begin(), read->entries.end(),
                            [](const auto& e) { return e.path == "runtime/git/bin/git"; });
  EXPECT_EQ(entry->bytes, signed_bytes.size());
  nlohmann::json same_size = good;
  same_size["signed"]["bytes"] = git.size();
  nlohmann::json same_digest = good;
  same_digest["signed"]["sha256"] = common::sha256_hex(git);
  nlohmann::json extra = good;
  extra["signed"]["note"] = "x";
  for (const auto& bad : {same_size, same_digest}) {
    EXPECT_EQ(with_signed(bad).error().text(), "pinned_windows_signed_resources_invalid:runtime/git/bin/git");
  }
  auto unknown = with_signed(extra);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code(), "pinned_windows_signed_resources_invalid");
  EXPECT_NE(unknown.error().text().find("unknown field `note`"), std::string::npos) << unknown.error().text();
  // Another schema is refused without detail, whatever its entries hold.
  auto docs = stand_in_->documents();
  docs.signed_resources = R"({"files":[{"surprise":1}],"schemaVersion":"other"})";
  EXPECT_EQ(read_installed_resources_inventory(docs).error().text(), "pinned_windows_signed_resources_invalid");
}

TEST_F(InstalledTreeTest, RoleTreesComeFromTheirComponent) {
  auto resources = parse_installed_resources(stand_in_->documents().installed_resources);
  auto evidence = parse_staging_evidence(stand_in_->documents().staging_evidence);
  ASSERT_TRUE(resources && evidence);
  auto git = verify_runtime_role_tree(*resources, *evidence, "runtime.git", "git");
  ASSERT_TRUE(git) << git.error().text();
  EXPECT_EQ(git->size(), 2U);
  EXPECT_EQ(git->front().installed_path, "runtime/git/bin/git");
  EXPECT_TRUE(component_staged_files(*resources, *evidence, "runtime.git", "git"));
  EXPECT_EQ(verify_runtime_role_tree(*resources, *evidence, "runtime.none", "none").error().text(),
            "pinned_windows_none_component_invalid");
  auto moved = *evidence;
  moved.files[3].installed_path = "runtime/other/readme";
  EXPECT_EQ(verify_runtime_role_tree(*resources, moved, "runtime.git", "git").error().text(),
            "pinned_windows_git_source_binding_invalid");
  auto resized = *evidence;
  resized.files[3].bytes += 1;
  EXPECT_EQ(verify_runtime_role_tree(*resources, resized, "runtime.git", "git").error().text(),
            "pinned_windows_git_tree_mismatch");
  auto unbound = *evidence;
  unbound.files[3].source_id = "nobody";
  EXPECT_EQ(component_staged_files(*resources, unbound, "runtime.git", "git").error().text(),
            "pinned_windows_git_source_binding_invalid");
}

TEST_F(InstalledTreeTest, StagedGitIsPinnedOnceAndASwapIsRefused) {
  const std::string cache = (folder_ / "support").string();
  auto first = pin_staged_git_executable(root(), cache, stand_in_->documents());
  ASSERT_TRUE(first) << first.error().text();
  auto second = pin_staged_git_executable(root(), cache, stand_in_->documents());
  ASSERT_TRUE(second);
  EXPECT_EQ(first->get(), second->get());
  EXPECT_NE(test_support::read_text(folder_ / "support" / std::string(kRuntimeLaunchCacheFileName))
                .find("runtime.git/executable"),
            std::string::npos);
  write_file(folder_ / "swap", stand_in_->files[2].content);
  fs::rename(folder_ / "swap", stand_in_->root / "runtime" / "git" / "bin" / "git");
  auto refused = pin_staged_git_executable(root(), cache, stand_in_->documents());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().code() == "pinned_windows_executable_held_identity_changed" ||
              refused.error().code() == "pinned_windows_executable_path_identity_changed")
      << refused.error().text();
}

TEST_F(InstalledTreeTest, StagedGitMustBeAnX8664BuildFromMingit) {
  StandIn other_machine = *stand_in_;
  std::string arm(64, '\0');
  arm.replace(0, 4, "\x7f" "ELF");
  arm[5] = 1;
  arm[18] = static_cast<char>(183);
  other_machine.files[2].content = arm;
  other_machine.root = folder_ / "arm" / "davu662";
  other_machine.write_tree();
  EXPECT_EQ(pin_staged_git_executable(other_machine.root.string(), "", other_machine.documents()).error().text(),
            "pinned_windows_git_pe_machine_mismatch");
  StandIn wrong_source = *stand_in_;
  wrong_source.sources[1]["kind"] = "local-build";
  wrong_source.root = folder_ / "wrong" / "davu662";
  EXPECT_EQ(pin_staged_git_executable(wrong_source.root.string(), "", wrong_source.documents()).error().text(),
            "pinned_windows_git_executable_missing");
}

TEST(InventoryText, DifferenceTextAndNamedBlobs) {
  EXPECT_EQ(inventory_difference_text({"a", "c"}, {"a", "b"}), "found=2:expected=2:unexpected=c:missing=b");
  EXPECT_EQ(inventory_difference_text({}, {}), "found=0:expected=0:unexpected=none:missing=none");
  common::Sha256Stream one;
  hash_named_blob(one, "name", "abc");
  common::Sha256Stream two;
  two.update(std::string_view("name\x03\0\0\0\0\0\0\0abc", 15));
  EXPECT_EQ(one.finish(), two.finish());
  EXPECT_EQ(kResourceTreeDomainTag.size(), 34U);
  EXPECT_EQ(kResourceTreeDomainTag.back(), '\0');
}

TEST(InventoryText, ExcludedPathGlobs) {
  const struct {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {
      {"GodotSharp/**/*.pdb", "GodotSharp/a.pdb", true},
      {"GodotSharp/**/*.pdb", "GodotSharp/x/y/a.pdb", true},
      {"GodotSharp/**/*.pdb", "GodotSharp/x/a.dll", false},
      {"GodotSharp/**/*.pdb", "Other/a.pdb", false},
      {"GodotSharp/Tools/*/*.resources.dll", "GodotSharp/Tools/de/x.resources.dll", true},
      {"GodotSharp/Tools/*/*.resources.dll", "GodotSharp/Tools/de/fr/x.resources.dll", false},
      {"GodotSharp/Tools/*/*.resources.dll", "GodotSharp/Tools/x.resources.dll", false},
      {"a/*b*c*/d", "a/xbyc/d", true},
      {"a/*b*c*/d", "a/xcyb/d", false},
      {"a/b", "a/b", true},
      {"a/b", "a/b/c", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(match_relative_path_glob(split_slash_path(c.pattern), split_slash_path(c.path)), c.matches)
        << c.pattern << " " << c.path;
  }
}

TEST(InventoryText, OtherDocumentsReadTheirFields) {
  auto coordinator = parse_coordinator_lock(
      R"({"schemaVersion":"quillory.duzi672.windowsCoordinator.v1","target":{},"entrypoint":{"path":"src/main.ts","bytes":5,"sha256":"x"},)"
      R"("bundle":{"installedPath":"coordinator/localDesktopCoordinator.mjs","bytes":7,"sha256":"y"},"extra":1})");
  ASSERT_TRUE(coordinator) << coordinator.error().text();
  EXPECT_EQ(coordinator->bundle.path, "coordinator/localDesktopCoordinator.mjs");
  EXPECT_EQ(coordinator->entrypoint.path, "src/main.ts");
  EXPECT_EQ(coordinator->entrypoint.bytes, 5U);
  auto node = parse_node_runtime(
      R"({"schemaVersion":"quillory.duzi672.windowsNodeRuntime.v1","release":{"version":"24.18.0"},)"
      R"("archive":{"url":"u","bytes":1,"sha256":"s","member":{"path":"node-v24.18.0-win-x64/node.exe","bytes":2,"sha256":"t"}},)"
      R"("staging":{"installedPath":"runtime/node/bin/node.exe","sourcePath":"b"}})");
  ASSERT_TRUE(node) << node.error().text();
  EXPECT_EQ(node->installed_path, "runtime/node/bin/node.exe");
  EXPECT_EQ(node->version, "24.18.0");
  EXPECT_EQ(node->member.path, "node-v24.18.0-win-x64/node.exe");
  EXPECT_EQ(node->member.sha256, "t");
  const nlohmann::json role_document = nlohmann::json::parse(
      R"({"schemaVersion":"quillory.duzi672.windowsRoleSource.v1","roleId":"runtime.godot","source":{"url":"u",)"
      R"("archive":{"cachePath":"c","bytes":1,"sha256":"s","sha512":"t","sha512SourceUrl":"v"},"archiveRoot":"G",)"
      R"("excludedPaths":["GodotSharp/**/*.pdb"],"members":[{"path":"G.exe","bytes":3,"sha256":"s","peMachine":34404,"architecture":"x86_64"}]},)"
      R"("runtime":{"installedRoot":"engine/godot/editor","executableMember":"G.exe","reportedVersion":"r","engineVersion":"e"}})");
  auto role = parse_role_source(role_document.dump());
  ASSERT_TRUE(role) << role.error().text();
  EXPECT_EQ(role->members.front().pe_machine, 34404U);
  EXPECT_EQ(role->excluded_paths, std::vector<std::string>{"GodotSharp/**/*.pdb"});
  EXPECT_EQ(role->archive_sha512, "t");
  EXPECT_EQ(role->archive_root, "G");
  EXPECT_EQ(role->engine_version, "e");
  const struct {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    bool reads;
  } role_cases[] = {
      {"largest machine", [](nlohmann::json& d) { d["source"]["members"][0]["peMachine"] = 0xffff; }, true},
      {"machine beyond 16 bits", [](nlohmann::json& d) { d["source"]["members"][0]["peMachine"] = 0x10000; }, false},
      {"optional keys absent",
       [](nlohmann::json& d) {
         d["source"].erase("archiveRoot");
         d["source"].erase("excludedPaths");
         d["source"]["members"][0].erase("peMachine");
         d["source"]["members"][0].erase("architecture");
       },
       true},
      {"excluded path not text", [](nlohmann::json& d) { d["source"]["excludedPaths"].push_back(1); }, false},
      {"null architecture", [](nlohmann::json& d) { d["source"]["members"][0]["architecture"] = nullptr; }, false},
      {"archive digest missing", [](nlohmann::json& d) { d["source"]["archive"].erase("sha512"); }, false},
  };
  for (const auto& c : role_cases) {
    nlohmann::json changed = role_document;
    c.change(changed);
    auto read = parse_role_source(changed.dump());
    EXPECT_EQ(read.has_value(), c.reads) << c.name << ": " << (read ? "read" : read.error().text());
  }
}

TEST(InventoryText, TheResourceLockRefusesUnknownKeysInEveryRecord) {
  const nlohmann::json lock = nlohmann::json::parse(
      R"({"schemaVersion":"quillory.davu662.installedResources.v1","platform":"darwin","architecture":"arm64",)"
      R"("treeHashAlgorithm":"t","trustStatus":{"staticDependencyNoticeStatus":"complete","blockers":[]},)"
      R"("coordinatorInputLock":{"installedPath":"a","sourcePath":"b","bytes":1,"sha256":"s"},)"
      R"("coordinatorBundle":{"installedPath":"a","bytes":1,"sha256":"s","version":"1"},)"
      R"("components":[{"id":"c","kind":"file","installedPath":"p","bytes":1,"sha256":"s",)"
      R"("sourceArchive":{"algorithm":"sha256"},"executables":[{"relativePath":"x"}]}],)"
      R"("licenses":[{"id":"l","spdx":"MIT"}],"minimumMacOS":"15.0"})");
  auto read = parse_resource_lock(lock.dump());
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_EQ(read->components.size(), 1U);
  EXPECT_EQ(read->components.front().sha256, "s");
  for (const char* at : {"", "/trustStatus", "/coordinatorInputLock", "/coordinatorBundle", "/components/0",
                         "/components/0/sourceArchive", "/components/0/executables/0", "/licenses/0"}) {
    nlohmann::json changed = lock;
    changed[nlohmann::json::json_pointer(at)]["surprise"] = 1;
    auto refused = parse_resource_lock(changed.dump());
    ASSERT_FALSE(refused) << at;
    EXPECT_TRUE(refused.error().text().starts_with("unknown field `surprise`")) << at << ": " << refused.error().text();
  }
}

}  // namespace
}  // namespace quillory::runtime
