#include "path_policy/owner_security.h"

#include "path_policy/directory_flush.h"
#include "primitives_fixture.h"

namespace quillory::path_policy {
namespace {

using namespace primitives_testing;

class OwnerSecurity : public PrimitivesFolder {
 protected:
  platform::UniqueFd create(std::string_view name, std::uint32_t mode, bool directory) {
    auto descriptor = security_descriptor_from_mode(mode, directory);
    EXPECT_TRUE(descriptor) << error_of(descriptor);
    auto dir = open_folder("");
    auto created = create_owner_only_file_beneath(dir.get(), name, *descriptor, directory, true, "caller_code");
    EXPECT_TRUE(created) << error_of(created);
    return created ? std::move(*created) : platform::UniqueFd();
  }
};

TEST_F(OwnerSecurity, OwnerOnlyFilePassesTheFileChecksButNotTheFolderCheck) {
  auto file = create("private.json", 0600, false);
  EXPECT_EQ(mode_of(at("private.json")), 0600u);
  EXPECT_EQ(verify_lock_owner_security(file.get()), true);
  EXPECT_EQ(verify_private_owner_security_inst3(file.get()), false);
  EXPECT_EQ(verify_private_owner_security(file.get()), true);  // through its second, file check
  EXPECT_EQ(verify_private_owner_security_inst2(file.get(), 0644), false);
  EXPECT_EQ(read_handle_owner_security(file.get()), true);

  auto folder = create("private", 0700, true);
  EXPECT_EQ(mode_of(at("private")), 0700u);
  EXPECT_EQ(verify_private_owner_security_inst3(folder.get()), true);
  EXPECT_EQ(verify_private_owner_security(folder.get()), true);
  EXPECT_EQ(verify_lock_owner_security(folder.get()), false);
}

TEST_F(OwnerSecurity, AWiderOrDifferentModeIsRefused) {
  auto file = create("lock", 0600, false);
  for (auto mode : {0640u, 0604u, 0644u, 0400u, 04600u}) {
    fs::permissions(at("lock"), fs::perms(mode));
    EXPECT_EQ(verify_lock_owner_security(file.get()), false) << std::oct << mode;
  }
  auto descriptor = security_descriptor_from_mode(0600, false);
  auto other_owner = *descriptor;
  other_owner.owner_uid += 1;
  fs::permissions(at("lock"), fs::perms(0600));
  EXPECT_EQ(check_owner_security(file.get(), *descriptor), true);
  EXPECT_EQ(check_owner_security(file.get(), other_owner), false);
  auto unknown = *descriptor;
  unknown.mode = 0666;
  EXPECT_EQ(error_of(check_owner_security(file.get(), unknown)), "project_rooted_lock_security_descriptor_invalid");
}

TEST_F(OwnerSecurity, ReadFailuresStandOnAVolumeThatKeepsModes) {
  auto file = create("lock", 0600, false);
  // The first facts read is the security read; the volume read that settles it succeeds.
  platform::inject_fault(platform::FaultPoint::read_facts, platform::errors::access);
  EXPECT_EQ(error_of(verify_lock_owner_security(file.get())),
            "project_rooted_lock_security_read_failed:" + std::to_string(platform::errors::access));
  platform::inject_fault(platform::FaultPoint::read_facts, platform::errors::io, 2);
  EXPECT_EQ(error_of(read_handle_owner_security(file.get())),
            "project_volume_information_failed:" + platform::SystemError{platform::errors::io}.text());
}

TEST_F(OwnerSecurity, CreateRefusesExistingReservedAndOverlongNames) {
  write_file("taken", "old");
  auto dir = open_folder("");
  auto existing = create_owner_only_file_beneath(dir.get(), "taken", std::nullopt, false, true, "caller_code");
  EXPECT_EQ(error_of(existing), "caller_code:" + platform::SystemError{platform::errors::exists}.text());
  EXPECT_EQ(read_file("taken"), "old");

  for (const char* name : {"aux.log", "CON", "trailing.", "a:b"}) {
    auto reserved = create_owner_only_file_beneath(dir.get(), name, std::nullopt, false, true, "caller_code");
    EXPECT_EQ(error_of(reserved), "project_path_windows_component_invalid") << name;
  }
  auto too_long = create_owner_only_file_beneath(dir.get(), std::string(32768, 'x'), std::nullopt, false, true,
                                                 "caller_code");
  EXPECT_EQ(error_of(too_long), "project_rooted_lock_name_too_long");
  // 32767 units pass this check; the system then refuses the name itself.
  auto at_limit = create_owner_only_file_beneath(dir.get(), std::string(32767, 'x'), std::nullopt, false, true,
                                                 "caller_code");
  EXPECT_EQ(error_of(at_limit).rfind("caller_code:", 0), 0u) << error_of(at_limit);
  // A character outside the Basic Multilingual Plane counts two units.
  std::string wide;
  for (int i = 0; i < 16384; ++i) wide += "\xf0\x9f\x98\x80";
  EXPECT_EQ(error_of(create_owner_only_file_beneath(dir.get(), wide, std::nullopt, false, true, "caller_code")),
            "project_rooted_lock_name_too_long");
  EXPECT_EQ(names_in(""), std::vector<std::string>{"taken"});
}

}  // namespace
}  // namespace quillory::path_policy
