#pragma once
// Two failures of opening the operation process journal that carry no detail: the system's
// own text is dropped, because the journal's reconciliation only tells them apart by code.

#include <string>
#include <string_view>

#include "common/error_text.h"

namespace quillory::stage_host {

inline constexpr std::string_view operation_process_journal_identity_changed_code =
    "operation_process_journal_identity_changed";
inline constexpr std::string_view operation_process_journal_unavailable_code = "operation_process_journal_unavailable";

// The journal's identity could not be read again after its content was read.
[[nodiscard]] inline common::ErrorText operation_process_journal_identity_changed() {
  return common::ErrorText(std::string(operation_process_journal_identity_changed_code));
}

// Seeking to the journal's start or reading it failed.
[[nodiscard]] inline common::ErrorText operation_process_journal_unavailable() {
  return common::ErrorText(std::string(operation_process_journal_unavailable_code));
}

}  // namespace quillory::stage_host
