#include "turn_records/message_view.h"

#include "assets/message_reference_json.h"
#include "common/json.h"
#include "common/path_text.h"

namespace quillory::turn_records {
namespace {

// A string member in the text form, escaped by the pinned writer.
void append_member(std::string& out, std::string_view key, std::string_view text, bool first = false) {
  if (!first) out.push_back(',');
  out.push_back('"');
  out.append(key);
  out.append("\":");
  out.append(common::write_json_compact(nlohmann::ordered_json(std::string(text))));
}

void append_key(std::string& out, std::string_view key) {
  out.append(",\"");
  out.append(key);
  out.append("\":");
}

// The stored note or tip, its keys in ascending byte order at every level.
std::string sorted_object_text(const nlohmann::json& value) { return common::write_json_sorted_compact(value); }

// A copy whose every string (keys included) is valid UTF-8, so that the value can always be
// written out.
nlohmann::json clean_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return common::lossy_utf8_text(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& element : value) out.push_back(clean_value(element));
      return out;
    }
    case nlohmann::json::value_t::object: {
      nlohmann::json out = nlohmann::json::object();
      for (const auto& [key, member] : value.items()) out[common::lossy_utf8_text(key)] = clean_value(member);
      return out;
    }
    default:
      return value;
  }
}

std::string clean(std::string_view text) { return common::lossy_utf8_text(text); }

}  // namespace

void write_message_attachment_json(std::string& out, const local_state::MessageAttachment& attachment) {
  out.push_back('{');
  append_member(out, "kind", attachment.kind, true);
  append_member(out, "displayName", attachment.display_name);
  append_key(out, "byteLength");
  out.append(std::to_string(attachment.byte_length));
  if (attachment.sha256) append_member(out, "sha256", *attachment.sha256);
  out.push_back('}');
}

nlohmann::json message_attachment_to_json_value(const local_state::MessageAttachment& attachment) {
  nlohmann::json object = nlohmann::json::object();
  object["kind"] = clean(attachment.kind);
  object["displayName"] = clean(attachment.display_name);
  object["byteLength"] = attachment.byte_length;
  if (attachment.sha256) object["sha256"] = clean(*attachment.sha256);
  return object;
}

void write_message_turn_json(std::string& out, const local_state::MessageTurn& turn) {
  out.push_back('{');
  append_member(out, "startedAt", turn.started_at, true);
  append_member(out, "settledAt", turn.settled_at);
  if (turn.ran_on) append_member(out, "ranOn", *turn.ran_on);
  if (turn.effort) append_member(out, "effort", *turn.effort);
  if (turn.ask) out.append(",\"ask\":true");
  out.push_back('}');
}

nlohmann::json message_turn_to_json_value(const local_state::MessageTurn& turn) {
  nlohmann::json object = nlohmann::json::object();
  object["startedAt"] = clean(turn.started_at);
  object["settledAt"] = clean(turn.settled_at);
  if (turn.ran_on) object["ranOn"] = clean(*turn.ran_on);
  if (turn.effort) object["effort"] = clean(*turn.effort);
  if (turn.ask) object["ask"] = true;
  return object;
}

void write_message_row_json(std::string& out, const local_state::MessageRow& row) {
  out.push_back('{');
  append_member(out, "id", row.id, true);
  append_member(out, "chatId", row.chat_id);
  append_member(out, "role", row.role);
  append_member(out, "content", row.content);
  append_member(out, "createdAt", row.created_at);
  append_key(out, "revision");
  out.append(std::to_string(row.revision));
  if (row.attachments && !row.attachments->empty()) {
    append_key(out, "attachments");
    out.push_back('[');
    for (std::size_t i = 0; i < row.attachments->size(); ++i) {
      if (i) out.push_back(',');
      write_message_attachment_json(out, (*row.attachments)[i]);
    }
    out.push_back(']');
  }
  if (row.asset_references && !row.asset_references->empty()) {
    append_key(out, "assetReferences");
    out.push_back('[');
    for (std::size_t i = 0; i < row.asset_references->size(); ++i) {
      if (i) out.push_back(',');
      assets::write_message_asset_reference_json(out, (*row.asset_references)[i]);
    }
    out.push_back(']');
  }
  if (row.turn) {
    append_key(out, "turn");
    write_message_turn_json(out, *row.turn);
  }
  if (row.note) {
    append_key(out, "note");
    out.append(sorted_object_text(*row.note));
  }
  if (row.tip) {
    append_key(out, "tip");
    out.append(sorted_object_text(*row.tip));
  }
  out.push_back('}');
}

nlohmann::json message_row_to_json_value(const local_state::MessageRow& row) {
  nlohmann::json object = nlohmann::json::object();
  object["id"] = clean(row.id);
  object["chatId"] = clean(row.chat_id);
  object["role"] = clean(row.role);
  object["content"] = clean(row.content);
  object["createdAt"] = clean(row.created_at);
  object["revision"] = row.revision;
  if (row.attachments && !row.attachments->empty()) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& attachment : *row.attachments) list.push_back(message_attachment_to_json_value(attachment));
    object["attachments"] = std::move(list);
  }
  if (row.asset_references && !row.asset_references->empty()) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& reference : *row.asset_references) {
      list.push_back(assets::message_asset_reference_to_json_value(reference));
    }
    object["assetReferences"] = std::move(list);
  }
  if (row.turn) object["turn"] = message_turn_to_json_value(*row.turn);
  if (row.note) object["note"] = clean_value(*row.note);
  if (row.tip) object["tip"] = clean_value(*row.tip);
  return object;
}

void write_message_rows_json(std::string& out, std::span<const local_state::MessageRow> rows) {
  out.push_back('[');
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out.push_back(',');
    write_message_row_json(out, rows[i]);
  }
  out.push_back(']');
}

nlohmann::json message_rows_to_json_value(std::span<const local_state::MessageRow> rows) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& row : rows) list.push_back(message_row_to_json_value(row));
  return list;
}

}  // namespace quillory::turn_records
