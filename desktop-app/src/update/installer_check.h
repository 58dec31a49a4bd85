#pragma once
// The program doubles as a tool of its installer: "--quillory-installer-check [result path]"
// checks the installed resource folder beside the executable, "--quillory-installer-link
// <previous install> <result path>" links a previous install's identical files into it. Each
// writes its result file and ends with its exit code, before any window, state or log exists.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::update {

inline constexpr std::string_view kInstallerCheckOption = "--quillory-installer-check";
inline constexpr std::string_view kInstallerLinkOption = "--quillory-installer-link";
inline constexpr std::string_view kInstalledResourceFolderName = "davu662";

// Check exit codes: 0 verified, 2 verification failed, 3 no installed resources, 4 the folder
// cannot be located. Link: 0 done, 4 any failure before linking.
inline constexpr int kInstallerCheckVerified = 0;
inline constexpr int kInstallerCheckFailed = 2;
inline constexpr int kInstallerCheckTreeMissing = 3;
inline constexpr int kInstallerCheckUnlocated = 4;

// nullopt when the first argument is neither option; otherwise the mode's exit code.
std::optional<int> installer_check_mode();
std::optional<int> installer_check_mode_for(const std::vector<std::string>& arguments);

// The result file's text for an outcome text: prefixes dropped, inventory mismatches condensed
// to their counts, at most 120 characters of [A-Za-z0-9-./:=_] ("\" as "/", others as "_").
std::string installer_check_summary(std::string_view text);

}  // namespace quillory::update
