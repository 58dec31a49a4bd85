#pragma once
// The project additions record ".quillory/added.json": what the program added to a game made
// elsewhere (paths, settings it changed with their earlier values, managed blocks), so that it
// can be taken out again.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "path_policy/project_root.h"

namespace quillory::native {

inline constexpr std::string_view kProjectAdditionsPath = ".quillory/added.json";
inline constexpr std::string_view kProjectAdditionsSchema = "quillory.projectAdditions.v1";

// The record as JSON; none when it is missing, unreadable, not JSON or of another schema.
[[nodiscard]] std::optional<nlohmann::json> read_project_additions(const path_policy::ProjectRoot& root);

// True when the project carries a readable record of this schema.
[[nodiscard]] bool has_project_additions_record(const path_policy::ProjectRoot& root);

// Rewrites the record with the schema and exactly these three lists, keeping any other members
// of the stored record. Errors: "project_additions_serialize_failed:" + detail, the write's.
[[nodiscard]] common::Result<void> record_project_additions(const path_policy::ProjectRoot& root,
                                                            const nlohmann::json& paths,
                                                            const nlohmann::json& settings,
                                                            const nlohmann::json& blocks);

// Adds {"file": ".git/config", section, key, before (null when none)} to the record's
// "settings" unless an entry for that file, section and key is there; nothing without a record.
[[nodiscard]] common::Result<void> project_additions_inventory(const path_policy::ProjectRoot& root,
                                                               std::string_view section, std::string_view key,
                                                               const std::optional<std::string>& before);

}  // namespace quillory::native
