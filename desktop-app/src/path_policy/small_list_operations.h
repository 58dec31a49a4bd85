#pragma once
// Small single-pass list operations other subsystems call on their way to a file or message.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillory::path_policy {

// Appends each component of [begin, end) followed by "/": a name as lossy UTF-8 text, "." and
// ".." as they are, a root folder as a single backslash.
void append_folder_component_text(std::filesystem::path::const_iterator begin,
                                  std::filesystem::path::const_iterator end, std::string& text);

// The id of this platform's patched Codex artifact for a pinned Codex version:
// "codex-patched-" + version + "-linux-x86_64".
[[nodiscard]] std::string patched_codex_artifact_id(std::string_view codex_version);

// Every source of the installed-resources inventory (a list of objects, in order) whose "id" is
// exactly `artifact_id` and whose "roleId" is "runtime.codex".
[[nodiscard]] std::vector<const nlohmann::json*> select_patched_codex_sources(const nlohmann::json& sources,
                                                                              std::string_view artifact_id);

// The first word when given, then each text in order.
[[nodiscard]] std::vector<std::string_view> drain_survivor_words(std::optional<std::string_view> first_word,
                                                                 const std::vector<std::string>& texts);

}  // namespace quillory::path_policy
