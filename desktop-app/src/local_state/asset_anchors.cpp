#include "local_state/asset_anchors.h"

#include <cstddef>
#include <span>

#include "common/base64.h"
#include "common/time_text.h"
#include "local_state/chats.h"
#include "local_state/detail/query.h"
#include "platform/random.h"

namespace quillory::local_state {

namespace {

constexpr std::string_view kAssetJournalKeySetting = "asset_journal_hmac_key_v1";

// The stored text must be exactly what the writer makes of 32 bytes; nothing of it is echoed.
common::Result<AssetJournalKey> decode_journal_key(std::string_view stored) {
  auto bytes = common::base64url_decode_no_pad(stored);
  if (!bytes || bytes->size() != AssetJournalKey{}.size()) {
    return common::fail("local_asset_journal_key_invalid");
  }
  AssetJournalKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

}  // namespace

common::Result<void> insert_asset_provenance_anchor(LocalStateConnection& connection,
                                                    const AssetProvenanceAnchor& anchor) {
  auto inserted = detail::execute_raw(
      connection,
      "INSERT INTO asset_provenance_anchors(project_identity,project_filesystem_identity,"
      "acquisition_id,provenance_path,provenance_sha256,manifest_sha256,receipt_body_sha256,created_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)",
      anchor.project_identity, path_policy::format_filesystem_identity(anchor.project_filesystem_identity),
      anchor.acquisition_id, anchor.provenance_path, anchor.provenance_sha256, anchor.manifest_sha256,
      anchor.receipt_body_sha256, common::utc_now_text());
  if (!inserted) return common::fail("local_asset_provenance_anchor_insert_failed", inserted.error().message);
  return {};
}

common::Result<std::vector<AssetProvenanceAnchor>> read_asset_provenance_anchor(
    LocalStateConnection& connection, std::string_view project_identity,
    const path_policy::FilesystemIdentity& project_filesystem_identity) {
  auto statement = detail::prepare_bound(
      connection,
      "SELECT project_filesystem_identity,project_identity,acquisition_id,provenance_path,"
      "provenance_sha256,manifest_sha256,receipt_body_sha256 FROM asset_provenance_anchors "
      "WHERE project_identity=?1 AND project_filesystem_identity=?2 ORDER BY acquisition_id",
      project_identity, path_policy::format_filesystem_identity(project_filesystem_identity));
  if (!statement) return std::unexpected(std::move(statement.error()));
  std::vector<AssetProvenanceAnchor> anchors;
  while (true) {
    auto row = (*statement)->step();
    if (!row) return std::unexpected(map_local_database_error(row.error()));
    if (!*row) return anchors;
    auto identity = read_identity_column(**statement, 0);
    if (!identity) return std::unexpected(std::move(identity.error()));
    anchors.push_back({*identity, (*statement)->column_text(1), (*statement)->column_text(2),
                       (*statement)->column_text(3), (*statement)->column_text(4),
                       (*statement)->column_text(5), (*statement)->column_text(6)});
  }
}

common::Result<bool> delete_asset_provenance_anchor(LocalStateConnection& connection,
                                                    const AssetProvenanceAnchor& anchor) {
  auto deleted = detail::execute(
      connection,
      "DELETE FROM asset_provenance_anchors WHERE project_identity=?1 AND project_filesystem_identity=?2 "
      "AND acquisition_id=?3 AND provenance_path=?4 AND provenance_sha256=?5 AND manifest_sha256=?6 "
      "AND receipt_body_sha256=?7",
      anchor.project_identity, path_policy::format_filesystem_identity(anchor.project_filesystem_identity),
      anchor.acquisition_id, anchor.provenance_path, anchor.provenance_sha256, anchor.manifest_sha256,
      anchor.receipt_body_sha256);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return *deleted == 1;
}

common::Result<AssetJournalKey> load_asset_journal_key(LocalStateConnection& connection) {
  constexpr std::string_view read_sql = "SELECT value FROM settings WHERE key=?1";
  auto stored = detail::query_text(connection, read_sql, kAssetJournalKeySetting);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (*stored) return decode_journal_key(**stored);

  AssetJournalKey fresh{};
  if (auto filled = platform::fill_random(std::as_writable_bytes(std::span(fresh))); !filled) {
    return common::fail("local_asset_journal_key_random_failed", filled.error().text());
  }
  // Two first uses at once: the first insert wins and both return what is stored.
  auto inserted = detail::execute(connection, "INSERT OR IGNORE INTO settings(key,value) VALUES (?1,?2)",
                                  kAssetJournalKeySetting, common::base64url_encode_no_pad(fresh));
  fresh.fill(0);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  stored = detail::query_text(connection, read_sql, kAssetJournalKeySetting);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored)
    return common::fail("local_database_failed", "the asset journal key is missing after its insert");
  return decode_journal_key(**stored);
}

}  // namespace quillory::local_state
