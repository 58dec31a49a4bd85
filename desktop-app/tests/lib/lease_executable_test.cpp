#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "common/digest.h"
#include "git/executable_checks.h"
#include "lib/executable_lease.h"
#include "native/detached_executable.h"
#include "platform/process.h"
#include "support/child_process.h"
#include "support/file_text.h"
#include "support/mkdtemp_folder.h"

namespace quillory::lib {
namespace {

namespace fs = std::filesystem;

using test_support::read_text;

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// key=value lines of the probe's report.
std::map<std::string, std::string> read_report(const fs::path& path) {
  std::map<std::string, std::string> report;
  std::istringstream lines(read_text(path));
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) report[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return report;
}

class LeaseProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-lease-");
    ASSERT_FALSE(folder_.empty());
    probe_ = folder_ / "quillory-lease-probe";
    fs::copy_file(QUILLORY_LEASE_PROBE, probe_);
  }
  void TearDown() override { test_support::remove_temp_folder(folder_); }

  std::map<std::string, std::string> run(const std::vector<std::string>& action) {
    const fs::path report = folder_ / "report.txt";
    std::vector<std::string> arguments{report.string()};
    arguments.insert(arguments.end(), action.begin(), action.end());
    auto child = test_support::ChildProcess::spawn(probe_.string(), arguments, {});
    EXPECT_GT(child.pid(), 0);
    EXPECT_EQ(child.wait(), 0);
    return read_report(report);
  }

  fs::path folder_;
  fs::path probe_;
};

TEST_F(LeaseProbe, AcquiresTheRunningCopyAndVerifiesIt) {
  auto report = run({"verify"});
  EXPECT_EQ(report["acquire"], "ok");
  EXPECT_EQ(report["canonical"], fs::canonical(probe_).string());
  EXPECT_EQ(report["digest"], common::sha256_hex(read_text(probe_)));
  EXPECT_TRUE(report["architecture"] == "x86_64" || report["architecture"] == "arm64");
  EXPECT_EQ(report["verify"], "ok");
}

TEST_F(LeaseProbe, ExecutableReplacedByRenameFailsVerification) {
  const fs::path replacement = folder_ / "replacement";
  fs::copy_file(probe_, replacement);
  auto report = run({"replace", replacement.string()});
  ASSERT_EQ(report["acquire"], "ok");
  ASSERT_EQ(report["renamed"], "ok");
  EXPECT_EQ(report["verify"], "native_current_process_executable_lease_changed");
}

TEST_F(LeaseProbe, TouchedExecutableFailsVerification) {
  auto report = run({"touch"});
  ASSERT_EQ(report["acquire"], "ok");
  EXPECT_EQ(report["verify"], "native_current_process_executable_lease_changed");
}

TEST_F(LeaseProbe, PoisonedLeaseAnswersPoisoned) {
  auto report = run({"poison"});
  ASSERT_EQ(report["acquire"], "ok");
  EXPECT_EQ(report["verify"], "native_current_process_executable_lease_poisoned");
}

TEST_F(LeaseProbe, UpdateAuthorityCarriesTheOwnProcess) {
  auto report = run({"authority"});
  ASSERT_EQ(report["authority"], "ok");
  EXPECT_EQ(report["pid"], report["identity_pid"]);
  EXPECT_EQ(report["start"].size(), 16U);
  EXPECT_EQ(report["start"].find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(ExecutableLease, MainModuleRecordIsStableAndNamesTheExecutable) {
  auto first = read_current_main_module();
  ASSERT_TRUE(first) << first.error().text();
  auto second = read_current_main_module();
  ASSERT_TRUE(second);
  EXPECT_TRUE(main_modules_equal(*first, *second));
  EXPECT_EQ(first->mapped_name, *platform::current_executable_path());
  EXPECT_GE(first->entry_point, first->image_base);
  EXPECT_LT(first->entry_point, first->image_base + first->image_size);
  CurrentMainModule moved = *first;
  moved.entry_point += 1;
  EXPECT_FALSE(main_modules_equal(*first, moved));
}

TEST(ExecutableLease, MappedPathCheck) {
  const std::string self = *platform::current_executable_path();
  auto held = native::open_detached_executable(self);
  ASSERT_TRUE(held) << held.error().text();
  EXPECT_TRUE(check_mapped_path_matches_held(self, held->get(), self));
  // Other text for the same file passes on identity.
  const fs::path path(self);
  const std::string other_text = path.parent_path().string() + "/./" + path.filename().string();
  EXPECT_TRUE(check_mapped_path_matches_held(other_text, held->get(), self));

  auto folder = test_support::make_temp_folder("quillory-lease-mapped-");
  write_bytes(folder / "other", "not the program");
  auto mismatch = check_mapped_path_matches_held((folder / "other").string(), held->get(), self);
  ASSERT_FALSE(mismatch);
  EXPECT_TRUE(mismatch.error().text().starts_with(
      "native_current_process_mapped_path_mismatch same_file=no mapped_opens=yes names_resolve=differ mapped_device="))
      << mismatch.error().text();
  auto missing = check_mapped_path_matches_held((folder / "gone").string(), held->get(), self);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find(" mapped_opens=no names_resolve=unavailable "), std::string::npos);
  test_support::remove_temp_folder(folder);
}

class ExecutableFiles : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = test_support::make_temp_folder("quillory-lease-files-"); }
  void TearDown() override { test_support::remove_temp_folder(folder_); }

  // An ELF header (64-bit, little endian) with `machine`, padded to `size` bytes.
  std::string elf(std::uint16_t machine, std::size_t size = 128) {
    std::string bytes(size, '\0');
    bytes.replace(0, 6, std::string("\x7F" "ELF\x02\x01", 6));
    bytes[18] = static_cast<char>(machine & 0xFF);
    bytes[19] = static_cast<char>(machine >> 8);
    return bytes;
  }

  common::Result<std::uint16_t> machine_of(std::string_view name, std::string_view bytes) {
    write_bytes(folder_ / std::string(name), bytes);
    auto held = native::open_detached_executable((folder_ / std::string(name)).string());
    if (!held) return std::unexpected(held.error());
    return read_executable_pe_machine(held->get());
  }

  fs::path folder_;
};

TEST_F(ExecutableFiles, MachineFieldTable) {
  EXPECT_EQ(*machine_of("x64", elf(native::kMachineX86_64)), native::kMachineX86_64);
  EXPECT_EQ(*machine_of("a64", elf(native::kMachineArm64)), native::kMachineArm64);
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } refused[] = {
      {"pe", "MZ" + std::string(126, '\0'), "native_detached_process_executable_pe_invalid"},
      {"short", std::string("\x7F" "ELF\x02\x01", 6), "native_detached_process_executable_pe_read_failed"},
      {"badclass", std::string("\x7F" "ELF\x07\x01", 6) + std::string(122, '\0'),
       "native_detached_process_executable_pe_invalid"},
  };
  for (const auto& row : refused) {
    auto machine = machine_of(row.name, row.bytes);
    ASSERT_FALSE(machine) << row.name;
    EXPECT_EQ(machine.error().text(), row.error) << row.name;
  }
  EXPECT_EQ(native::executable_machine_name(40).error().text(), "native_detached_process_executable_machine_invalid");
  EXPECT_EQ(*native::executable_machine_name(native::kMachineArm64), "arm64");
}

TEST_F(ExecutableFiles, OpenRefusesFoldersLinksAndEmptyFiles) {
  fs::create_directory(folder_ / "dir");
  write_bytes(folder_ / "real", elf(native::kMachineX86_64));
  fs::create_symlink(folder_ / "real", folder_ / "link");
  write_bytes(folder_ / "empty", "");
  EXPECT_EQ(native::open_detached_executable((folder_ / "dir").string()).error().text(),
            "native_detached_process_executable_identity_invalid");
  EXPECT_EQ(native::open_detached_executable((folder_ / "link").string()).error().text(),
            "native_detached_process_executable_identity_invalid");
  EXPECT_EQ(native::open_detached_executable((folder_ / "missing").string()).error().text(),
            "native_detached_process_executable_open_failed");
  auto empty = native::open_detached_executable((folder_ / "empty").string());
  ASSERT_TRUE(empty);
  EXPECT_EQ(native::hash_detached_executable(empty->get()).error().text(),
            "native_detached_process_executable_identity_invalid");
  EXPECT_EQ(git::read_checked_file_identity(empty->get()).error().text(),
            "native_detached_process_executable_identity_invalid");

  auto real = native::open_detached_executable((folder_ / "real").string());
  ASSERT_TRUE(real);
  EXPECT_EQ(*native::hash_detached_executable(real->get()), common::sha256_hex(elf(native::kMachineX86_64)));
}

TEST(ExecutableLease, PathDigestIsOverUtf16Units) {
  // "a" as UTF-16LE is the bytes 61 00; "é" is e9 00; U+1F600 is the surrogate pair 3d d8 00 de.
  EXPECT_EQ(git::utf16_sha256_hex("a"), common::sha256_hex(std::string("a\0", 2)));
  EXPECT_EQ(git::utf16_sha256_hex("\xC3\xA9"), common::sha256_hex(std::string("\xE9\0", 2)));
  EXPECT_EQ(git::utf16_sha256_hex("\xF0\x9F\x98\x80"), common::sha256_hex(std::string("\x3D\xD8\x00\xDE", 4)));
}

TEST(ExecutableLease, DeviceClassIsLettersOfTheFileSystem) {
  const std::string cls = nt_path_device_class(fs::temp_directory_path().string());
  EXPECT_FALSE(cls.empty());
  EXPECT_LE(cls.size(), 20u);
  EXPECT_EQ(cls.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
  EXPECT_EQ(nt_path_device_class("relative/path"), "other");
}

}  // namespace
}  // namespace quillory::lib
