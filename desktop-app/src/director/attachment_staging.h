#pragma once
// The per-turn folder into which a turn's attachments were copied, held open for the turn,
// and its release when the turn lets its staging go.

#include <optional>
#include <string>
#include <vector>

#include "local_state/messages.h"
#include "path_policy/project_root.h"

namespace quillory::director {

// What one turn holds of its staged attachments. Releasing it (explicitly or by dropping it)
// gives the per-turn folder back; a moved-from staging holds nothing.
struct TurnAttachmentStaging {
  std::optional<path_policy::ProjectRoot> parent;  // the attachment staging folder
  std::optional<path_policy::ProjectRoot> folder;  // the turn's own folder beneath it
  std::optional<std::string> folder_name;          // that folder's name inside the parent
  std::vector<local_state::StagedAttachment> attachments;
  std::optional<std::string> turn_text;  // one more text the turn keeps with its staging

  TurnAttachmentStaging() = default;
  TurnAttachmentStaging(TurnAttachmentStaging&& other) noexcept;
  TurnAttachmentStaging& operator=(TurnAttachmentStaging&& other) noexcept;
  TurnAttachmentStaging(const TurnAttachmentStaging&) = delete;
  TurnAttachmentStaging& operator=(const TurnAttachmentStaging&) = delete;
  ~TurnAttachmentStaging();
};

// Empties the turn's folder (at most 8 entries, 20 MiB, one level) and removes it from the
// parent while it is still the folder that was held; closes both folders. Reports nothing:
// whatever stays is left for the start-up clean-up. A second release does nothing.
void release_turn_attachment_staging(TurnAttachmentStaging& staging);

}  // namespace quillory::director
