#pragma once
// Standard error of the desktop program goes to a rotating log in the user's application
// folder: <config home>/<identifier>/logs/stderr.log, with one older copy stderr.1.log. A
// console, a pipe that a parent reads or a file chosen by whoever started the program keeps
// the output instead.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::lib {

inline constexpr std::uint64_t kStderrLogRotateBytes = 1'048'576;
inline constexpr std::string_view kStderrLogName = "stderr.log";
inline constexpr std::string_view kStderrOlderLogName = "stderr.1.log";

// The identifier named by the stored configuration documents: the platform document's
// non-empty "identifier" text, else the base document's; nullopt when neither has one.
std::optional<std::string> configured_identifier();

enum class StderrLogOutcome {
  redirected,
  no_identifier,
  no_application_data,
  kept_console,
  kept_pipe,
  kept_chosen_file,
  failed,
};

// Points standard error at the log when the rules allow it; every failure is silent and
// leaves standard error as it was.
void redirect_stderr_to_log();

// The same decision and work for an explicit application-data root (nullopt: none) and
// identifier, answering what happened.
StderrLogOutcome redirect_stderr_to_log_under(const std::optional<std::string>& application_data_root,
                                              const std::optional<std::string>& identifier);

// Renames a log above kStderrLogRotateBytes in `logs_folder` to stderr.1.log (replacing the old
// copy) unless another running copy still appends to it. Failures change nothing.
void rotate_stderr_log(const std::filesystem::path& logs_folder);

}  // namespace quillory::lib
