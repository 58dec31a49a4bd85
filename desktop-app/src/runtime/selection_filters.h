#pragma once
// Small fixed rules with which command bodies of many subsystems pick items out of lists,
// texts and folder entries. Each is a pure function of its input that keeps the input order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace quillory::runtime {

// The events whose "type" is the text "link" (playtest watch).
std::vector<nlohmann::json> select_link_events(const std::vector<nlohmann::json>& events);

// The lines of `text` (split at "\n", a "\r" before it removed) except those that begin with
// "QUILLORY_STAGE_ACTION:" or "QUILLORY_ASSET_ACTION:".
std::vector<std::string_view> strip_stage_action_lines(std::string_view text);

// One entry of the installed tree: its name (component id or role id) and its second text (the
// source's address).
struct InstalledTreeEntry {
  std::string name;
  std::string second;
  friend bool operator==(const InstalledTreeEntry&, const InstalledTreeEntry&) = default;
};
std::vector<InstalledTreeEntry> select_runtime_godot_entries(const std::vector<InstalledTreeEntry>& entries);
std::vector<InstalledTreeEntry> select_runtime_godot_entries_matching(const std::vector<InstalledTreeEntry>& entries,
                                                                      std::string_view expected);

// Archive entries of at least 4 bytes that end in ".pck".
std::vector<std::string> select_pck_entries(const std::vector<std::string>& entries);

// "package/package.json" and every entry below "package/vendor/".
std::vector<std::string> select_package_manifest_and_vendor(const std::vector<std::string>& entries);

// A pending invitation to a game repository: its id (when a non-negative integer) and invitee.
struct RepositoryInvitation {
  std::optional<std::uint64_t> id;
  nlohmann::json invitee;
};
// The values that carry an "invitee" object; others are skipped.
std::vector<RepositoryInvitation> collect_repository_invitations(const std::vector<nlohmann::json>& values);

// The post's "id" text when its "sourcePostId" is a non-empty text.
std::optional<std::string> source_post_id_of(const nlohmann::json& post);

// The "packId" texts, trimmed of white space, that are not empty.
std::vector<std::string> collect_pack_ids(const std::vector<nlohmann::json>& sessions);

// The texts of a website agent request's "copy" list; "bad_request: each id in copy is text."
// at the first element that is not a text.
common::Result<std::vector<std::string>> collect_copy_ids(const nlohmann::json& copy);

// Process ids of a job as 32-bit numbers; "windows_process_job_pid_invalid" at the first that
// does not fit.
common::Result<std::vector<std::uint32_t>> to_process_ids(const std::vector<std::uint64_t>& ids);

// For a file whose name (invalid UTF-8 replaced) ends in ".zip", the name without it.
std::optional<std::string> list_zip_stems(std::string_view entry_name, bool is_file);

}  // namespace quillory::runtime
