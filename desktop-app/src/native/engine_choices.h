#pragma once
// Which engine executable a game folder uses: the user's choices kept in the state database's
// settings row "godot_engine_choices" (a JSON object from a folder's path key to the chosen
// executable's path text). The question is asked by engine launchers all over the program,
// from any thread and without a connection of their own, so the state database's path is
// recorded once at start-up.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "local_state/connection.h"

namespace quillory::native {

inline constexpr std::string_view kEngineChoicesKey = "godot_engine_choices";

// The text under which a folder's choice is stored: the folder's final path (links resolved)
// when it can be resolved, else the path as given. Linux names are case-sensitive, so no case
// is folded.
[[nodiscard]] std::string normalized_path_key(const std::filesystem::path& path);

// The stored choices; a missing row or one of another shape reads as none. A database failure
// is "godot_engines_unreadable:<error>".
[[nodiscard]] common::Result<std::map<std::string, std::string>> read_engine_choices(
    local_state::LocalStateConnection& connection);

// The engine chosen for the folder as stored (not checked to exist); none on any failure.
[[nodiscard]] std::optional<std::filesystem::path> lookup_project_engine_choice(
    local_state::LocalStateConnection& connection, const std::filesystem::path& folder);

// The same through a connection of its own to the recorded state database; none before the
// path is recorded or when the database cannot be opened.
[[nodiscard]] std::optional<std::filesystem::path> project_engine_choice(const std::filesystem::path& folder);

// The first path recorded stays for the process.
void remember_state_database_path(const std::filesystem::path& db_path);
[[nodiscard]] std::optional<std::filesystem::path> recorded_state_database_path();

// Tests only: forgets the recorded path.
void forget_state_database_path_for_tests();

}  // namespace quillory::native
