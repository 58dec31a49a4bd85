#include "path_policy/asset_references.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>

#include "common/json.h"
#include "path_policy/authority.h"
#include "path_policy/create_directory.h"
#include "path_policy/rooted_open.h"
#include "path_policy/rooted_read.h"
#include "path_policy/scan.h"

namespace quillory::path_policy {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kProvenanceLimit = 16384;
constexpr std::string_view kProvenanceInvalid = "local_asset_reference_provenance_invalid";
constexpr std::string_view kRightsLabel = "asset_reference_rights";

struct ReferencedAsset {
  std::uint64_t bytes = 0;
  bool present = false;
};

struct Provenance {
  std::string sha256;
  std::uint64_t bytes = 0;
  std::string project_path;
};

bool is_lower_hex_sha256(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

const std::string* text_member(const nlohmann::json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

std::optional<Provenance> decode_provenance(std::string_view file_name, std::string_view text,
                                            const AssetReferenceServices& services) {
  auto parsed = common::parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const std::string* schema = text_member(*parsed, "schemaVersion");
  const std::string* source_class = text_member(*parsed, "sourceClass");
  const std::string* reference_id = text_member(*parsed, "referenceId");
  const std::string* sha256 = text_member(*parsed, "sha256");
  const std::string* project_path = text_member(*parsed, "projectPath");
  auto bytes_member = parsed->find("bytes");
  if (!schema || !source_class || !reference_id || !sha256 || !project_path || bytes_member == parsed->end()) {
    return std::nullopt;
  }
  std::optional<std::uint64_t> bytes = common::json_u64(*bytes_member);
  if (!bytes || *schema != kSelectedAssetProvenanceSchema || !is_lower_hex_sha256(*sha256)) return std::nullopt;
  std::string_view source_folder;
  if (*source_class == "library") {
    source_folder = "assets/quillory/library";
  } else if (*source_class == "computer") {
    source_folder = "assets/quillory/computer";
  } else {
    return std::nullopt;
  }
  if (*reference_id != "asset_" + *sha256) return std::nullopt;
  if (!services.check_reference_project_path(*project_path)) return std::nullopt;
  if (!project_path->starts_with(std::string(source_folder) + "/")) return std::nullopt;
  if (file_name != *source_class + "-" + *sha256 + ".json") return std::nullopt;
  return Provenance{*sha256, *bytes, *project_path};
}

// Whether the open file holds the asset; hashing failures end the count.
common::Result<bool> holds_asset(const RootedReadStream& stream, const std::string& sha256,
                                 const AssetReferenceServices& services) {
  auto digest = services.hash_reference_file(stream.handle.get(), kRightsLabel);
  if (!digest) return std::unexpected(digest.error());
  return digest->sha256 == sha256 && digest->bytes == stream.size;
}

}  // namespace

common::Result<std::uint64_t> place_selected_asset_reference(const ProjectRoot& root,
                                                             const AssetReferenceServices& services) {
  std::optional<ProjectRoot> references;
  {
    auto product = project_rooted_open_child(root, ".quillory");
    if (!product) return std::unexpected(product.error());
    if (!*product) return 0;
    auto assets = project_rooted_open_child(**product, "assets");
    if (!assets) return std::unexpected(assets.error());
    if (!*assets) return 0;
    auto opened = project_rooted_open_child(**assets, "references");
    if (!opened) return std::unexpected(opened.error());
    if (!*opened) return 0;
    references = std::move(**opened);
  }
  auto entries = project_rooted_list_entries(*references, ScanLimits::unlimited());
  if (!entries) return std::unexpected(entries.error());
  std::vector<Provenance> records;
  std::map<std::string, ReferencedAsset> assets;
  for (const ListedEntry& entry : *entries) {
    std::string path = entry.relative_path;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (entry.is_directory || path.find('/') != std::string::npos) return common::fail(std::string(kProvenanceInvalid));
    auto bytes = project_rooted_read(*references, path, kProvenanceLimit);
    if (!bytes) return std::unexpected(bytes.error());
    std::optional<Provenance> record =
        decode_provenance(path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), services);
    if (!record) return common::fail(std::string(kProvenanceInvalid));
    auto [it, inserted] = assets.try_emplace(record->sha256, ReferencedAsset{record->bytes, false});
    if (!inserted && it->second.bytes != record->bytes) return common::fail(std::string(kProvenanceInvalid));
    records.push_back(std::move(*record));
  }
  if (records.empty()) return 0;
  for (const Provenance& record : records) {
    ReferencedAsset& asset = assets.at(record.sha256);
    if (asset.present) continue;
    auto stream = project_rooted_optional_stream_read_open(root, record.project_path);
    if (!stream) return common::fail(std::string(kProvenanceInvalid));
    if (!*stream || (*stream)->size != record.bytes) continue;
    auto held = holds_asset(**stream, record.sha256, services);
    if (!held) return std::unexpected(held.error());
    asset.present = *held;
  }
  auto missing = [&] {
    return static_cast<std::size_t>(
        std::count_if(assets.begin(), assets.end(), [](const auto& item) { return !item.second.present; }));
  };
  if (missing() > 0) {
    auto listing = project_rooted_scan_unlimited(root);
    if (!listing) return std::unexpected(listing.error());
    for (const ListedEntry& entry : *listing) {
      if (entry.is_directory) continue;
      std::string path = entry.relative_path;
      std::replace(path.begin(), path.end(), '\\', '/');
      if (path.starts_with(".quillory/") || path.starts_with(".godot/")) continue;
      auto stream = project_rooted_optional_stream_read_open(root, path);
      if (!stream) return std::unexpected(stream.error());
      if (!*stream) continue;
      const std::uint64_t size = (*stream)->size;
      bool size_wanted = std::any_of(assets.begin(), assets.end(), [&](const auto& item) {
        return !item.second.present && item.second.bytes == size;
      });
      if (!size_wanted) continue;
      auto digest = services.hash_reference_file((*stream)->handle.get(), kRightsLabel);
      if (!digest) return std::unexpected(digest.error());
      auto found = assets.find(digest->sha256);
      if (found != assets.end() && !found->second.present && found->second.bytes == size && digest->bytes == size) {
        found->second.present = true;
        if (missing() == 0) break;
      }
    }
  }
  return static_cast<std::uint64_t>(assets.size() - missing());
}

common::Result<ProjectRoot> open_asset_transaction_support_root(std::string_view transaction_folder) {
  fs::path folder = fs::path(transaction_folder).lexically_normal();
  if (!folder.has_filename() && folder.has_parent_path()) folder = folder.parent_path();
  fs::path parent = folder.parent_path();
  fs::path support = parent.parent_path();
  if (parent.empty() || support.empty() || parent == folder || support == parent) {
    return common::fail("local_asset_transaction_support_root_invalid");
  }
  auto authority = open_project_authority(support.string());
  if (!authority) return common::fail("local_asset_transaction_support_authority_invalid", authority.error().text());
  fs::path relative = folder.lexically_relative(support);
  auto parts = std::distance(relative.begin(), relative.end());
  if (relative.empty() || parts != 2 || *relative.begin() == "..") {
    return common::fail("local_asset_transaction_root_outside_support");
  }
  auto made = project_rooted_create_dir_all(*authority, relative.string());
  if (!made) return std::unexpected(made.error());
  auto opened = project_rooted_open_child(*authority, relative.string(), std::nullopt);
  if (!opened) return common::fail("local_asset_transaction_authority_invalid", opened.error().text());
  return std::move(*opened);
}

void fold_scrub_outcome(ScrubReport& report, const ScrubOutcome& outcome) {
  struct Rule {
    std::uint16_t flags;
    std::uint32_t bit;
  };
  static constexpr std::array<Rule, 9> kRules = {{{0x0001, 0x2000},
                                                  {0x0002 | 0x0004, 0x10000},
                                                  {0x0008, 0x8000},
                                                  {0x0010, 0x20000},
                                                  {0x0020, 0x80000},
                                                  {0x0040, 0x100000},
                                                  {0x0200, 0x200000},
                                                  {0x0400, 0x400000},
                                                  {0x0800, 0x800000}}};
  for (const Rule& rule : kRules) {
    if ((outcome.flags & rule.flags) == 0) continue;
    report.bits |= rule.bit;
    if (report.events < kScrubEventLimit) ++report.events;
  }
  if (!report.detail && outcome.detail) report.detail = outcome.detail;
}

nlohmann::ordered_json write_journal_library_retention_file(const JournalLibraryRetentionFile& file) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["projectPath"] = file.project_path;
  json["evidencePath"] = file.evidence_path;
  json["bytes"] = file.bytes;
  json["sha256"] = file.sha256;
  return json;
}

nlohmann::ordered_json write_journal_library_retention(const JournalLibraryRetention& retention) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["addedAt"] = retention.added_at;
  json["provenance"] = retention.provenance;
  json["warnings"] = retention.warnings;
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const JournalLibraryRetentionFile& file : retention.files) files.push_back(write_journal_library_retention_file(file));
  json["files"] = std::move(files);
  return json;
}

namespace {

// The members in record order, from an object (exact member set) or an array (exact length).
common::Result<std::vector<const nlohmann::json*>> record_members(const nlohmann::json& value,
                                                                  const std::vector<const char*>& names) {
  std::vector<const nlohmann::json*> members(names.size(), nullptr);
  if (value.is_array()) {
    if (value.size() != names.size()) {
      return common::fail("journal_library_retention_array_length", std::to_string(names.size()));
    }
    for (std::size_t i = 0; i < names.size(); ++i) members[i] = &value[i];
    return members;
  }
  if (!value.is_object()) return common::fail("journal_library_retention_not_object");
  for (auto it = value.begin(); it != value.end(); ++it) {
    auto found = std::find_if(names.begin(), names.end(), [&](const char* name) { return it.key() == name; });
    if (found == names.end()) return common::fail("journal_library_retention_member_unknown", it.key());
    members[static_cast<std::size_t>(found - names.begin())] = &it.value();
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!members[i]) return common::fail("journal_library_retention_member_missing", names[i]);
  }
  return members;
}

common::ErrorText invalid_member(const char* name) {
  return common::ErrorText("journal_library_retention_member_invalid", name);
}

}  // namespace

common::Result<JournalLibraryRetentionFile> read_journal_library_retention_file(const nlohmann::json& value) {
  auto members = record_members(value, {"projectPath", "evidencePath", "bytes", "sha256"});
  if (!members) return std::unexpected(members.error());
  const auto& m = *members;
  if (!m[0]->is_string()) return std::unexpected(invalid_member("projectPath"));
  if (!m[1]->is_string()) return std::unexpected(invalid_member("evidencePath"));
  std::optional<std::uint64_t> bytes = common::json_u64(*m[2]);
  if (!bytes) return std::unexpected(invalid_member("bytes"));
  if (!m[3]->is_string()) return std::unexpected(invalid_member("sha256"));
  return JournalLibraryRetentionFile{m[0]->get<std::string>(), m[1]->get<std::string>(), *bytes,
                                     m[3]->get<std::string>()};
}

common::Result<JournalLibraryRetention> read_journal_library_retention(const nlohmann::json& value) {
  auto members = record_members(value, {"addedAt", "provenance", "warnings", "files"});
  if (!members) return std::unexpected(members.error());
  const auto& m = *members;
  JournalLibraryRetention retention;
  if (!m[0]->is_string()) return std::unexpected(invalid_member("addedAt"));
  retention.added_at = m[0]->get<std::string>();
  if (!m[1]->is_object()) return std::unexpected(invalid_member("provenance"));
  retention.provenance = nlohmann::ordered_json(*m[1]);
  if (!m[2]->is_array()) return std::unexpected(invalid_member("warnings"));
  for (const nlohmann::json& warning : *m[2]) {
    if (!warning.is_string()) return std::unexpected(invalid_member("warnings"));
    retention.warnings.push_back(warning.get<std::string>());
  }
  if (!m[3]->is_array()) return std::unexpected(invalid_member("files"));
  for (const nlohmann::json& file : *m[3]) {
    auto read = read_journal_library_retention_file(file);
    if (!read) return std::unexpected(read.error());
    retention.files.push_back(std::move(*read));
  }
  return retention;
}

}  // namespace quillory::path_policy
