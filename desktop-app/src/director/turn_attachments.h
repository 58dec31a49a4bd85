#pragma once
// The files a user attaches to a director message: the inspection of the candidates (count,
// size, type, encoding), the records the attachment commands give back to the interface, and
// the copy of a sent message's attachments into an owner-only folder of the turn, so that the
// coordinator reads exactly the bytes the user saw.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "director/attachment_staging.h"
#include "director/attachments.h"
#include "path_policy/project_root.h"

namespace quillory::director {

inline constexpr std::string_view kAttachmentStagingFailed = "director_attachment_staging_failed";

struct AttachmentCandidate {
  std::string path;  // as the interface passed it
};

using InspectedAttachment = LoadedAttachment;

// load_director_attachments over the candidates' paths, its refusals as
// "director_attachment_" + the code.
[[nodiscard]] common::Result<std::vector<InspectedAttachment>> inspect_attachment_candidates(
    const std::vector<AttachmentCandidate>& candidates);

// Opens the folder `name` beneath the held root without following a link, creating it
// owner-only when missing; an existing one must prove itself an owner-only folder of this user.
// Errors: "staging_failed" (look-up or creation), "staging_failed:private_child:" + the check's
// detail (an existing folder that fails the check is never repaired).
[[nodiscard]] common::Result<path_policy::ProjectRoot> create_private_staging_directory(
    const path_policy::ProjectRoot& root, std::string_view name);

struct PendingAttachment {
  std::string path;
  std::string display_name;
  AttachmentKind kind = AttachmentKind::text;
  std::uint64_t byte_length = 0;
};

// With pictures not allowed, the first candidate with a picture's extension ends the check with
// "director_attachment_images_not_supported" before anything is read; otherwise the inspector's
// answer, one record per candidate.
[[nodiscard]] common::Result<std::vector<PendingAttachment>> attachment_images_allowed(
    const std::vector<AttachmentCandidate>& candidates, bool images_allowed);

// The JSON array of the records, keys `path`, `displayName`, `kind`, `byteLength` in that order.
[[nodiscard]] common::Result<std::string> write_pending_attachments(const std::vector<PendingAttachment>& attachments);

// "director_attachment_staging_failed", whatever the error it replaces said.
[[nodiscard]] common::ErrorText staging_failed_error(const common::ErrorText& error);

// Copies the candidates as "<i>-<name>" into "director-attachments-v1/<operation_id>" beneath
// the support root (absolute and canonical), each read back and compared. No candidates: an
// empty staging and nothing on disk. Inspector refusals pass unchanged; every other failure is
// "director_attachment_staging_failed". Files written before a failure stay.
[[nodiscard]] common::Result<TurnAttachmentStaging> stage_turn_attachments(
    std::string_view support_root, std::string_view operation_id, const std::vector<AttachmentCandidate>& candidates);

}  // namespace quillory::director
