#pragma once
// Which of a turn's reports name a project file: the reports' paths may carry the engine's
// "res://" prefix and backslashes; letter case must match.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillory::account {

// `reports` are (path text, label) pairs. A report names the file when its path, without every
// leading "res://" and with '/' for '\', equals the file's path in the same form or
// ends with "/" and it. The labels of the naming reports in list order, each once.
[[nodiscard]] std::vector<std::string> report_labels_for_path(
    std::string_view path, const std::vector<std::pair<std::string, std::string>>& reports);

}  // namespace quillory::account
