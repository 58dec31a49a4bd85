// One list on both sides: every command name the interface's native layer calls is a name of
// the native command list, so the two sides cannot drift apart.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "dispatch/command_table.h"

namespace quillory::dispatch {
namespace {

namespace fs = std::filesystem;

// The names in `invoke('name'`, `invoke<Answer>("name"` and `.invoke('name'` calls of the
// interface's native layer (its sources, not its tests), with the file each came from.
std::set<std::pair<std::string, std::string>> interface_command_names(const fs::path& folder) {
  static const std::regex call(R"(\binvoke\s*(<[^()]*?>)?\s*\(\s*['"`]([A-Za-z0-9_]+)['"`])");
  std::set<std::pair<std::string, std::string>> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string file = entry.path().filename().string();
    if (!entry.is_regular_file() || !(file.ends_with(".ts") || file.ends_with(".tsx")) ||
        file.find(".test.") != std::string::npos) {
      continue;
    }
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (std::sregex_iterator at(source.begin(), source.end(), call), end; at != end; ++at) {
      names.emplace((*at)[2].str(), fs::relative(entry.path(), folder).string());
    }
  }
  return names;
}

TEST(InterfaceCommandNames, EveryNameTheInterfaceCallsIsInTheCommandList) {
  const fs::path folder = QUILLORY_INTERFACE_NATIVE_DIR;
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  const auto names = interface_command_names(folder);
  ASSERT_FALSE(names.empty()) << "no invoke('...') call found under " << folder;
  for (const auto& [name, file] : names) {
    EXPECT_TRUE(find_command(name).has_value())
        << "app/src/native/" << file << " calls the command `" << name
        << "`, which is not in desktop-app/src/dispatch/command_list.inc";
  }
}

}  // namespace
}  // namespace quillory::dispatch
