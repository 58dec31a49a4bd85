#include "runtime/record_writers.h"

#include <cstring>

namespace quillory::runtime {

namespace {

// The scalar value starting at text[index] and its length; invalid bytes count as one
// character of their own.
std::pair<std::uint32_t, std::size_t> next_scalar(std::string_view text, std::size_t index) {
  const auto lead = static_cast<unsigned char>(text[index]);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  if (index + length > text.size()) length = 1;
  std::uint32_t value = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t more = 1; more < length; ++more) {
    const auto next = static_cast<unsigned char>(text[index + more]);
    if ((next & 0xC0) != 0x80) return {lead, 1};
    value = (value << 6) | (next & 0x3F);
  }
  return {value, length};
}

}  // namespace

std::vector<std::string> gitattributes_lfs_lines(const std::optional<std::string>& first_line,
                                                 const std::vector<std::string>& patterns) {
  std::vector<std::string> lines;
  if (first_line) lines.push_back(*first_line);
  for (const auto& pattern : patterns) lines.push_back(pattern + " filter=lfs diff=lfs merge=lfs -text");
  return lines;
}

std::string clean_control_characters(std::string_view text, std::size_t max_chars) {
  std::string out;
  std::size_t index = 0;
  for (std::size_t taken = 0; taken < max_chars && index < text.size(); ++taken) {
    auto [value, length] = next_scalar(text, index);
    if (value < 0x20 || (value >= 0x7F && value <= 0x9F)) {
      out += ' ';
    } else {
      out.append(text.substr(index, length));
    }
    index += length;
  }
  return out;
}

std::string blender_end_reason_text(const BlenderEndReason& reason) {
  if (std::holds_alternative<BlenderTimedOut>(reason)) return "TimedOut";
  if (std::holds_alternative<BlenderStopped>(reason)) return "Stopped";
  if (std::holds_alternative<BlenderEnded>(reason)) return "Ended";
  return "StoppedByCreator { idle_secs: " + std::to_string(std::get<BlenderStoppedByCreator>(reason).idle_secs) + " }";
}

nlohmann::ordered_json write_steamworks_actions(const SteamworksActions& actions) {
  nlohmann::ordered_json out;
  out["adds"] = actions.adds;
  out["deletes"] = actions.deletes;
  out["purchases"] = actions.purchases;
  out["gifts"] = actions.gifts;
  return out;
}

nlohmann::ordered_json write_coordinator_asks_evidence(const CoordinatorAsksEvidence& evidence) {
  nlohmann::ordered_json out;
  out["shown"] = evidence.shown;
  out["permissions"] = evidence.permissions;
  out["questions"] = evidence.questions;
  out["permissionTools"] = evidence.permission_tools;
  out["alwaysAllowed"] = evidence.always_allowed;
  out["mostWaiting"] = evidence.most_waiting;
  if (evidence.longest_wait_ms) out["longestWaitMs"] = *evidence.longest_wait_ms;
  if (evidence.unanswered_at_end) out["unansweredAtEnd"] = *evidence.unanswered_at_end;
  return out;
}

nlohmann::ordered_json write_file_dialog_filters(const std::vector<FileDialogFilter>& filters) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& [name, extensions] : filters) out.push_back(nlohmann::ordered_json::array({name, extensions}));
  return out;
}

nlohmann::ordered_json write_probe_outcome(const std::optional<ProbeOutcome>& probe) {
  if (!probe) return nullptr;
  nlohmann::ordered_json out;
  out["ok"] = probe->ok;
  out["detail"] = probe->detail;
  return out;
}

nlohmann::ordered_json write_optional_failure(const std::optional<nlohmann::ordered_json>& failure) {
  return failure ? *failure : nlohmann::ordered_json(nullptr);
}

common::Result<void> check_artifact_range(std::uint64_t size, std::uint64_t offset, std::uint64_t count) {
  if (offset > UINT64_MAX - count || offset + count > size) return common::fail("release_export_artifact_range_invalid");
  return {};
}

common::Result<void> read_in_memory_artifact_range(std::span<const std::byte> held, std::uint64_t offset,
                                                   std::uint64_t count, std::span<std::byte> into) {
  if (auto checked = check_artifact_range(held.size(), offset, count); !checked) return checked;
  if (into.size() < count) return common::fail("release_export_artifact_range_invalid");
  if (count > 0) std::memcpy(into.data(), held.data() + offset, static_cast<std::size_t>(count));
  return {};
}

}  // namespace quillory::runtime
