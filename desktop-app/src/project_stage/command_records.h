#pragma once
// The file-dialog ask as a record of the command family: the helper mode's own records, read
// and written by the field-list readers and writers (dispatch/command_json.h) where a command
// hands an ask on or reads one back.

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/record_reader.h"
#include "common/result.h"
#include "dispatch/command_json.h"
#include "project_stage/file_dialog_mode.h"

// A filter is read from, and written as, [name, [extension, ...]].
template <>
struct quillory::common::ValueReader<quillory::project_stage::FileDialogFilter> {
  static bool read(JsonPull& in, project_stage::FileDialogFilter& out);
};

namespace quillory::project_stage {
// Beside the type, where the record writers find it.
void to_json(nlohmann::ordered_json& out, const FileDialogFilter& filter);
}  // namespace quillory::project_stage

QUILLORY_RECORD(project_stage, FileDialogAsk, false)
    field("kind", &FileDialogAsk::kind),
    field("title", &FileDialogAsk::title, kOptional),
    field("defaultPath", &FileDialogAsk::default_path, kOptional),
    field("fileName", &FileDialogAsk::file_name, kOptional),
    field("filters", &FileDialogAsk::filters),
    field("canCreateDirectories", &FileDialogAsk::can_create_directories)
QUILLORY_RECORD_END
