#include "turn_undo/records.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/json.h"
#include "common/text.h"
#include "path_policy/project_root.h"
#include "path_policy/rooted_read.h"

namespace quillory::turn_undo {

namespace {

using Json = nlohmann::ordered_json;

// The bytes of one file of the store, read beneath its folder; none on any failure.
std::optional<std::string> read_store_file(const std::filesystem::path& path) {
  auto folder = path_policy::open_project_root(path.parent_path().string());
  if (!folder) return std::nullopt;
  auto bytes = path_policy::project_rooted_read_to_end(*folder, path.filename().string());
  if (!bytes) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

template <class R>
std::optional<R> read_store_record(const std::filesystem::path& path) {
  auto text = read_store_file(path);
  if (!text) return std::nullopt;
  auto record = common::read_record_text<R>(*text);
  if (!record || record->schema != kTurnUndoSchema) return std::nullopt;
  return std::move(*record);
}

Json entry_json(const Entry& entry) {
  Json out = Json::object();
  out["sha256"] = entry.sha256;
  out["bytes"] = entry.bytes;
  out["modifiedNs"] = entry.modified_ns;
  out["kept"] = entry.kept;
  return out;
}

Json optional_entry_json(const std::optional<Entry>& entry) { return entry ? entry_json(*entry) : Json(nullptr); }

Json optional_text_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// A text that is not valid UTF-8 cannot be written as JSON.
common::Result<std::string> compact(const Json& value) {
  try {
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& error) {
    return common::fail("turn_undo_record_failed", error.what());
  }
}

}  // namespace

common::ReadResult<TurnUndoSnapshot> read_turn_undo_snapshot(std::string_view text) {
  return common::read_record_text<TurnUndoSnapshot>(text);
}

std::optional<TurnUndoSnapshot> read_turn_snapshot(const std::filesystem::path& path) {
  return read_store_record<TurnUndoSnapshot>(path);
}

std::optional<TurnChanges> read_turn_record(const std::filesystem::path& path) {
  return read_store_record<TurnChanges>(path);
}

std::optional<Undone> read_undone_record(const std::filesystem::path& path) { return read_store_record<Undone>(path); }

std::optional<Reverted> read_reverted_record(const std::filesystem::path& path) {
  return read_store_record<Reverted>(path);
}

common::Result<std::string> snapshot_text(const TurnUndoSnapshot& snapshot) {
  // Written directly: a snapshot holds every file of a game, and building a document of it
  // first costs more than the whole unchanged capture. The text is the compact form a
  // document would give, members in this order.
  std::string out;
  out.reserve(96 + snapshot.files.size() * 160);
  const auto add_text = [&out](std::string_view text) -> common::Result<void> {
    const bool ascii = std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii && !common::is_valid_utf8(text)) return common::fail("turn_undo_record_failed", "text is not valid UTF-8");
    common::append_json_string(out, text);
    return common::ok();
  };
  out.append("{\"schema\":");
  if (auto added = add_text(snapshot.schema); !added) return std::unexpected(added.error());
  out.append(",\"takenAtUnixMs\":").append(std::to_string(snapshot.taken_at_unix_ms));
  if (snapshot.turn) {
    out.append(",\"turn\":");
    if (auto added = add_text(*snapshot.turn); !added) return std::unexpected(added.error());
  }
  out.append(",\"files\":{");
  bool first = true;
  for (const auto& [path, entry] : snapshot.files) {
    if (!first) out.push_back(',');
    first = false;
    if (auto added = add_text(path); !added) return std::unexpected(added.error());
    out.append(":{\"sha256\":");
    if (auto added = add_text(entry.sha256); !added) return std::unexpected(added.error());
    out.append(",\"bytes\":").append(std::to_string(entry.bytes));
    out.append(",\"modifiedNs\":").append(std::to_string(entry.modified_ns));
    out.append(",\"kept\":").append(entry.kept ? "true" : "false").push_back('}');
  }
  out.append("}}");
  return out;
}

common::Result<std::string> turn_changes_text(const TurnChanges& record) {
  Json out = Json::object();
  out["schema"] = record.schema;
  out["turn"] = record.turn;
  out["takenAtUnixMs"] = record.taken_at_unix_ms;
  Json changes = Json::array();
  for (const Change& change : record.changes) {
    Json item = Json::object();
    item["path"] = change.path;
    item["before"] = optional_entry_json(change.before);
    item["after"] = optional_entry_json(change.after);
    if (change.lines) {
      item["lines"] = Json{{"added", change.lines->added}, {"removed", change.lines->removed}};
    } else {
      item["lines"] = nullptr;
    }
    if (!change.by.empty()) item["by"] = change.by;
    if (!change.over.empty()) item["over"] = change.over;
    changes.push_back(std::move(item));
  }
  out["changes"] = std::move(changes);
  return compact(out);
}

common::Result<std::string> undone_text(const Undone& record) {
  Json out = Json::object();
  out["schema"] = record.schema;
  out["restored"] = record.restored;
  out["setAside"] = record.set_aside;
  out["folder"] = optional_text_json(record.folder);
  return compact(out);
}

common::Result<std::string> reverted_text(const Reverted& record) {
  Json out = Json::object();
  out["schema"] = record.schema;
  out["folder"] = optional_text_json(record.folder);
  Json files = Json::array();
  for (const RevertedFile& file : record.files) {
    files.push_back(Json{{"path", file.path}, {"setAside", file.set_aside}, {"left", optional_text_json(file.left)}});
  }
  out["files"] = std::move(files);
  return compact(out);
}

}  // namespace quillory::turn_undo
