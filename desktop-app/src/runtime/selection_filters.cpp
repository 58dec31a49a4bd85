#include "runtime/selection_filters.h"

#include <algorithm>
#include <limits>

#include "common/text.h"

namespace quillory::runtime {

namespace {

constexpr std::string_view kRuntimeGodot = "runtime.godot";

std::string lossy_utf8(std::string_view bytes) {
  if (common::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  std::size_t index = 0;
  while (index < bytes.size()) {
    // The longest valid sequence starting here is at most 4 bytes.
    std::size_t taken = 0;
    for (std::size_t length = std::min<std::size_t>(4, bytes.size() - index); length >= 1; --length) {
      if (common::is_valid_utf8(bytes.substr(index, length))) {
        taken = length;
        break;
      }
    }
    if (taken == 0) {
      out += "\xEF\xBF\xBD";
      ++index;
    } else {
      out.append(bytes.substr(index, taken));
      index += taken;
    }
  }
  return out;
}

}  // namespace

std::vector<nlohmann::json> select_link_events(const std::vector<nlohmann::json>& events) {
  std::vector<nlohmann::json> kept;
  for (const auto& event : events) {
    if (!event.is_object()) continue;
    auto type = event.find("type");
    if (type != event.end() && type->is_string() && type->get_ref<const std::string&>() == "link") kept.push_back(event);
  }
  return kept;
}

std::vector<std::string_view> strip_stage_action_lines(std::string_view text) {
  std::vector<std::string_view> kept;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("QUILLORY_STAGE_ACTION:") || line.starts_with("QUILLORY_ASSET_ACTION:")) continue;
    kept.push_back(line);
  }
  return kept;
}

std::vector<InstalledTreeEntry> select_runtime_godot_entries(const std::vector<InstalledTreeEntry>& entries) {
  std::vector<InstalledTreeEntry> kept;
  for (const auto& entry : entries) {
    if (entry.name == kRuntimeGodot) kept.push_back(entry);
  }
  return kept;
}

std::vector<InstalledTreeEntry> select_runtime_godot_entries_matching(const std::vector<InstalledTreeEntry>& entries,
                                                                      std::string_view expected) {
  std::vector<InstalledTreeEntry> kept;
  for (const auto& entry : entries) {
    if (entry.name == kRuntimeGodot && entry.second == expected) kept.push_back(entry);
  }
  return kept;
}

std::vector<std::string> select_pck_entries(const std::vector<std::string>& entries) {
  std::vector<std::string> kept;
  for (const auto& entry : entries) {
    if (entry.size() >= 4 && entry.ends_with(".pck")) kept.push_back(entry);
  }
  return kept;
}

std::vector<std::string> select_package_manifest_and_vendor(const std::vector<std::string>& entries) {
  std::vector<std::string> kept;
  for (const auto& entry : entries) {
    if (entry == "package/package.json" || entry.starts_with("package/vendor/")) kept.push_back(entry);
  }
  return kept;
}

std::vector<RepositoryInvitation> collect_repository_invitations(const std::vector<nlohmann::json>& values) {
  std::vector<RepositoryInvitation> kept;
  for (const auto& value : values) {
    if (!value.is_object()) continue;
    auto invitee = value.find("invitee");
    if (invitee == value.end() || !invitee->is_object()) continue;
    RepositoryInvitation invitation;
    auto id = value.find("id");
    if (id != value.end() && id->is_number_unsigned()) {
      invitation.id = id->get<std::uint64_t>();
    } else if (id != value.end() && id->is_number_integer() && id->get<std::int64_t>() >= 0) {
      invitation.id = static_cast<std::uint64_t>(id->get<std::int64_t>());
    }
    invitation.invitee = *invitee;
    kept.push_back(std::move(invitation));
  }
  return kept;
}

std::optional<std::string> source_post_id_of(const nlohmann::json& post) {
  if (!post.is_object()) return std::nullopt;
  auto source = post.find("sourcePostId");
  if (source == post.end() || !source->is_string() || source->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  auto id = post.find("id");
  if (id == post.end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

std::vector<std::string> collect_pack_ids(const std::vector<nlohmann::json>& sessions) {
  std::vector<std::string> kept;
  for (const auto& session : sessions) {
    if (!session.is_object()) continue;
    auto pack = session.find("packId");
    if (pack == session.end() || !pack->is_string()) continue;
    std::string_view trimmed = common::trim_unicode_white_space(pack->get_ref<const std::string&>());
    if (!trimmed.empty()) kept.emplace_back(trimmed);
  }
  return kept;
}

common::Result<std::vector<std::string>> collect_copy_ids(const nlohmann::json& copy) {
  std::vector<std::string> ids;
  if (!copy.is_array()) return ids;
  for (const auto& item : copy) {
    if (!item.is_string()) return common::fail("bad_request: each id in copy is text.");
    ids.push_back(item.get<std::string>());
  }
  return ids;
}

common::Result<std::vector<std::uint32_t>> to_process_ids(const std::vector<std::uint64_t>& ids) {
  std::vector<std::uint32_t> out;
  out.reserve(ids.size());
  for (std::uint64_t id : ids) {
    if (id > std::numeric_limits<std::uint32_t>::max()) return common::fail("windows_process_job_pid_invalid");
    out.push_back(static_cast<std::uint32_t>(id));
  }
  return out;
}

std::optional<std::string> list_zip_stems(std::string_view entry_name, bool is_file) {
  if (!is_file) return std::nullopt;
  std::string name = lossy_utf8(entry_name);
  if (!name.ends_with(".zip")) return std::nullopt;
  name.resize(name.size() - 4);
  return name;
}

}  // namespace quillory::runtime
