#pragma once
// Pieces the local asset transactions use inside a game project: the count of selected library
// and computer assets the project still holds, the held folder of one transaction beneath the
// support folder, the scrub report's folding, and the library retention record of a journal.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "path_policy/project_file_services.h"
#include "path_policy/project_root.h"

namespace quillory::path_policy {

inline constexpr std::string_view kSelectedAssetReferencesFolder = ".quillory/assets/references";
inline constexpr std::string_view kSelectedAssetProvenanceSchema = "quillory.selected-asset-provenance.v1";

// The number of distinct referenced assets present in the project: at the recorded path, or
// (moved) anywhere outside ".quillory/" and ".godot/". Errors:
// "local_asset_reference_provenance_invalid", "asset_reference_rights_read_failed:" + detail,
// and the guarded services' texts.
[[nodiscard]] common::Result<std::uint64_t> place_selected_asset_reference(const ProjectRoot& root,
                                                                           const AssetReferenceServices& services);

// Creates (if needed) and holds the transaction folder two levels below the support root, the
// folder two levels above it. Errors: "local_asset_transaction_support_root_invalid",
// "local_asset_transaction_support_authority_invalid:" + detail,
// "local_asset_transaction_root_outside_support", the folder creation's texts,
// "local_asset_transaction_authority_invalid:" + detail.
[[nodiscard]] common::Result<ProjectRoot> open_asset_transaction_support_root(std::string_view transaction_folder);

struct ScrubReport {
  std::optional<std::string> detail;
  std::uint32_t bits = 0;
  std::uint16_t events = 0;
};

struct ScrubOutcome {
  std::uint16_t flags = 0;
  std::optional<std::string> detail;
};

inline constexpr std::uint16_t kScrubEventLimit = 9999;

// Sets the report bit of each outcome flag, counting one event per bit (up to 9999), and keeps
// the first detail met.
void fold_scrub_outcome(ScrubReport& report, const ScrubOutcome& outcome);

// One file an asset transaction keeps in the asset library.
struct JournalLibraryRetentionFile {
  std::string project_path;
  std::string evidence_path;
  std::uint64_t bytes = 0;
  std::string sha256;
  friend bool operator==(const JournalLibraryRetentionFile&, const JournalLibraryRetentionFile&) = default;
};

// Which files of a transaction the asset library keeps. The provenance is the asset library's
// own record, carried here as the JSON object it wrote.
struct JournalLibraryRetention {
  std::string added_at;
  nlohmann::ordered_json provenance;
  std::vector<std::string> warnings;
  std::vector<JournalLibraryRetentionFile> files;
};

// {"projectPath", "evidencePath", "bytes", "sha256"} in this order; the journal's writer lays
// it out compact or indented with the rest of the journal.
[[nodiscard]] nlohmann::ordered_json write_journal_library_retention_file(const JournalLibraryRetentionFile& file);
[[nodiscard]] nlohmann::ordered_json write_journal_library_retention(const JournalLibraryRetention& retention);

// Reads an object with exactly the record's members, or an array of its values in order. The
// journal text must have been parsed with duplicate keys refused (common::parse_json_strict).
// Errors: "journal_library_retention_member_unknown:<name>", "..._member_missing:<name>",
// "..._member_invalid:<name>", "..._array_length:<expected count>", "..._not_object".
[[nodiscard]] common::Result<JournalLibraryRetentionFile> read_journal_library_retention_file(
    const nlohmann::json& value);
[[nodiscard]] common::Result<JournalLibraryRetention> read_journal_library_retention(const nlohmann::json& value);

}  // namespace quillory::path_policy
