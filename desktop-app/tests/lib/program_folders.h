#pragma once
// Test support: the scratch folders a real start of the desktop program runs in (its own
// config, data and runtime folders, named to it through the XDG variables) and the files it
// writes there.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "framework/process_support.h"
#include "support/mkdtemp_folder.h"

namespace quillory::lib::testing {

inline const std::string kProgram = QUILLORY_DESKTOP_PROGRAM;
inline constexpr std::string_view kIdentifier = "com.quillory.desktop";

class ProgramFolderTest : public ::testing::Test {
 protected:
  // A new scratch folder named from `prefix`, holding the three folders; the runtime one is
  // closed to others, as the program asks of it.
  void make_program_folders(std::string_view prefix) {
    root_ = test_support::make_temp_folder(prefix);
    ASSERT_FALSE(root_.empty());
    for (const char* folder : {"config", "data", "runtime"}) std::filesystem::create_directories(root_ / folder);
    std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
  }
  void remove_program_folders() { test_support::remove_temp_folder(root_); }

  std::filesystem::path app_folder() const { return root_ / "config" / kIdentifier; }
  std::filesystem::path log_file() const { return app_folder() / "logs" / "stderr.log"; }

  std::map<std::string, std::string> environment() const {
    return {{"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
            {"QUILLORY_COLD_LAUNCH_PROBE", "1"}};
  }

  // A private X display for the program's windows; empty when there is none.
  static std::string display() {
    std::string why;
    auto found = framework::testing::private_display(&why);
    return found ? *found : std::string();
  }

  std::filesystem::path root_;
};

}  // namespace quillory::lib::testing
