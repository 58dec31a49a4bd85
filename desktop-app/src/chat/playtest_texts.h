#pragma once
// Texts of the developer's side of a playtest: the survey document a director turn reads, its
// prompt, a reproduction's folder, a recording tick as a clock and a staged file's attachment
// JSON. Pure, except that the attachment reads the file's size; any thread.

#include <cstdint>
#include <filesystem>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace quillory::chat {

struct SurveyResult {
  std::string document;
  std::uint64_t testers = 0;
};

// A number as its JSON text; a string trimmed and quoted, none when blank; else none.
[[nodiscard]] std::optional<std::string> survey_answer_text(const nlohmann::json& answer);
// One other answer as "  - \"question\": answer\n"; none without a question or an answer text.
[[nodiscard]] std::optional<std::string> survey_other_answer_line(const nlohmann::json& answer_object);
// The lines of the answers in `survey` to questions other than `question`, in order.
[[nodiscard]] std::vector<std::string> survey_other_answers(const nlohmann::json& survey, std::string_view question);

[[nodiscard]] SurveyResult survey_answers_markdown(std::string_view title, std::string_view question,
                                                   const std::vector<nlohmann::json>& reports);
[[nodiscard]] std::string survey_turn_prompt(std::string_view title, std::string_view question, std::uint64_t testers);

// base/playtest-reproduce/<session>/<label>, the label "tick-N" or "error" when none is given.
[[nodiscard]] std::string playtest_reproduce_name(std::string_view base, std::string_view session_id,
                                                  std::optional<std::string_view> label,
                                                  std::optional<std::uint64_t> tick);
// "M:SS" of whole seconds; a rate of 0 counts as 1.
[[nodiscard]] std::string format_tick_clock(std::uint64_t ticks, std::uint64_t ticks_per_second);

// {byteLength, displayName, kind, path} of the file at the absolute `path`.
[[nodiscard]] common::Result<nlohmann::json> attachment_json_for_file(std::string_view path, std::string_view kind);

// The pack ids of the playtest links made in this chat, or in another chat of the same game
// folder (looked up in the state database when it opens), sorted by byte order. A missing or
// unreadable links file gives none.
[[nodiscard]] std::set<std::string> chat_playtest_links(const std::filesystem::path& links_folder,
                                                        const std::filesystem::path& state_database,
                                                        std::string_view project_path, std::string_view chat_id);

}  // namespace quillory::chat
