#pragma once
// Anchors of the asset provenance records that director turns publish into game projects,
// kept outside the project so later transactions and recovery can check what they find, and
// the secret key with which the asset transactions authenticate their journals.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "local_state/connection.h"
#include "path_policy/identity.h"

namespace quillory::local_state {

struct AssetProvenanceAnchor {
  path_policy::FilesystemIdentity project_filesystem_identity;
  std::string project_identity;
  std::string acquisition_id;
  std::string provenance_path;
  std::string provenance_sha256;
  std::string manifest_sha256;
  std::string receipt_body_sha256;
  friend bool operator==(const AssetProvenanceAnchor&, const AssetProvenanceAnchor&) = default;
};

using AssetJournalKey = std::array<std::uint8_t, 32>;

// Records the anchor with the current time; a second anchor of the same acquisition or
// provenance path in one project and folder fails like any other database error, as
// "local_asset_provenance_anchor_insert_failed:<message>".
[[nodiscard]] common::Result<void> insert_asset_provenance_anchor(LocalStateConnection& connection,
                                                                  const AssetProvenanceAnchor& anchor);
// The project's anchors on that folder, by acquisition id.
[[nodiscard]] common::Result<std::vector<AssetProvenanceAnchor>> read_asset_provenance_anchor(
    LocalStateConnection& connection, std::string_view project_identity,
    const path_policy::FilesystemIdentity& project_filesystem_identity);
// Deletes the row equal to the anchor in every column; gives whether exactly one went.
[[nodiscard]] common::Result<bool> delete_asset_provenance_anchor(LocalStateConnection& connection,
                                                                  const AssetProvenanceAnchor& anchor);

// The asset journal key: created once from the system's random source and stored only in the
// owner-only state database. The key never appears in an error text.
// "local_asset_journal_key_invalid" for a stored value that is not 32 bytes in unpadded
// URL-safe Base64.
[[nodiscard]] common::Result<AssetJournalKey> load_asset_journal_key(LocalStateConnection& connection);

}  // namespace quillory::local_state
