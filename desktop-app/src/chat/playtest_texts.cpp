#include "chat/playtest_texts.h"

#include <array>
#include <cstdio>

#include "coding_agents/playtest_link_owner.h"
#include "common/json.h"
#include "common/path_text.h"
#include "common/text.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
#include "path_policy/project_root.h"
#include "playtest_upload/playtest_links.h"
#include "platform/file_facts.h"

namespace quillory::chat {
namespace {


std::string_view trim(std::string_view text) { return common::trim_unicode_white_space(text); }

std::optional<std::string> trimmed_text(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return std::string(trim(found->get_ref<const std::string&>()));
}

std::string testers_word(std::uint64_t count) { return count == 1 ? "tester" : "testers"; }

// Letters, digits, '-' and '_' kept; any other character, a multi-byte one included, one '_'.
std::string sanitised(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                      byte == '-' || byte == '_';
    out += keep ? static_cast<char>(byte) : '_';
    std::size_t length = 1;
    if (byte >= 0xF0) length = 4;
    else if (byte >= 0xE0) length = 3;
    else if (byte >= 0xC0) length = 2;
    at += std::min(length, text.size() - at);
  }
  return out;
}

}  // namespace

std::optional<std::string> survey_answer_text(const nlohmann::json& answer) {
  if (answer.is_number()) return answer.dump();
  if (!answer.is_string()) return std::nullopt;
  const auto text = trim(answer.get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return "\"" + std::string(text) + "\"";
}

std::optional<std::string> survey_other_answer_line(const nlohmann::json& answer_object) {
  const auto question = trimmed_text(answer_object, "text");
  if (!question || question->empty() || !answer_object.contains("answer")) return std::nullopt;
  const auto answer = survey_answer_text(answer_object.at("answer"));
  if (!answer) return std::nullopt;
  return "  - \"" + *question + "\": " + *answer + "\n";
}

std::vector<std::string> survey_other_answers(const nlohmann::json& survey, std::string_view question) {
  std::vector<std::string> lines;
  if (!survey.is_array()) return lines;
  for (const auto& object : survey) {
    const auto text = trimmed_text(object, "text");
    if (text && *text == question) continue;
    if (auto line = survey_other_answer_line(object)) lines.push_back(std::move(*line));
  }
  return lines;
}

SurveyResult survey_answers_markdown(std::string_view title, std::string_view question,
                                     const std::vector<nlohmann::json>& reports) {
  std::string entries;
  std::uint64_t count = 0;
  bool scale_seen = false;
  std::array<std::uint64_t, 5> ratings{};
  for (const auto& report : reports) {
    if (!report.is_object()) continue;
    const auto survey = report.find("survey");
    if (survey == report.end() || !survey->is_array() || survey->empty()) continue;
    const nlohmann::json* match = nullptr;
    for (const auto& object : *survey) {
      const auto text = trimmed_text(object, "text");
      if (text && !text->empty() && *text == question) {
        match = &object;
        break;
      }
    }
    if (match == nullptr || !match->contains("answer")) continue;
    const auto& answer = match->at("answer");
    const auto answer_text = survey_answer_text(answer);
    if (!answer_text) continue;
    if (trimmed_text(*match, "kind") == "scale") {
      scale_seen = true;
      if (const auto rating = common::json_u64(answer); rating && *rating >= 1 && *rating <= 5) ++ratings[*rating - 1];
    }
    auto name = trimmed_text(report, "tester").value_or("");
    if (name.empty()) name = "A tester";
    ++count;
    entries += "- " + name + ": " + *answer_text + "\n";
    const auto others = survey_other_answers(*survey, question);
    if (!others.empty()) {
      entries += "  Their other answers:\n";
      for (const auto& line : others) entries += "  " + line;
    }
  }
  std::string document = "# Playtest survey: " + std::string(title) + "\n\nAfter playtesting " + std::string(title) +
                         ", testers were asked:\n\n> " + std::string(question) + "\n\n";
  document += std::to_string(count) + " " + testers_word(count) + " answered it.\n";
  std::uint64_t counted = 0;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < ratings.size(); ++i) {
    counted += ratings[i];
    sum += ratings[i] * (i + 1);
  }
  if (scale_seen && counted > 0) {
    document += "Ratings from 1 (not at all) to 5 (very): ";
    for (std::size_t i = 0; i < ratings.size(); ++i)
      document += (i == 0 ? "" : ", ") + std::to_string(i + 1) + " x" + std::to_string(ratings[i]);
    std::array<char, 32> average{};
    std::snprintf(average.data(), average.size(), "%.1f", static_cast<double>(sum) / static_cast<double>(counted));
    document += ". Average " + std::string(average.data()) + ".\n";
  }
  document += "\n## Each tester's answer\n\n" + entries;
  return {std::move(document), count};
}

std::string survey_turn_prompt(std::string_view title, std::string_view question, std::uint64_t testers) {
  return std::to_string(testers) + " " + testers_word(testers) + " answered \"" +
         std::string(common::first_scalar_values(question, 160)) + "\" after playtesting " + std::string(title) +
         ". Their answers are attached as playtest-survey.md. Find what most of them are telling me, say it in one "
         "line with how many said it, and propose the design change that answers it. Wait for my go before you build "
         "it.";
}

std::string playtest_reproduce_name(std::string_view base, std::string_view session_id,
                                    std::optional<std::string_view> label, std::optional<std::uint64_t> tick) {
  std::string leaf = label ? sanitised(*label) : tick ? "tick-" + std::to_string(*tick) : std::string("error");
  std::string out(base);
  if (!out.empty() && out.back() != '/') out += '/';
  return out + "playtest-reproduce/" + sanitised(session_id) + "/" + leaf;
}

std::string format_tick_clock(std::uint64_t ticks, std::uint64_t ticks_per_second) {
  const std::uint64_t seconds = ticks / (ticks_per_second == 0 ? 1 : ticks_per_second);
  const auto rest = seconds % 60;
  return std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

common::Result<nlohmann::json> attachment_json_for_file(std::string_view path, std::string_view kind) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(path.substr(0, slash));
  const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  auto root = path_policy::open_project_root(folder);
  if (!root) return common::fail("playtest_fix_stage_failed", root.error().text());
  auto facts = platform::read_file_facts_beneath(root->handle(), name);
  if (!facts) return common::fail("playtest_fix_stage_failed", facts.error().text());
  return nlohmann::json{{"byteLength", facts->size},
                        {"displayName", common::lossy_utf8_text(name)},
                        {"kind", std::string(kind)},
                        {"path", common::lossy_utf8_text(path)}};
}

std::set<std::string> chat_playtest_links(const std::filesystem::path& links_folder,
                                          const std::filesystem::path& state_database, std::string_view project_path,
                                          std::string_view chat_id) {
  auto connection = local_state::open_local_state_db(state_database);
  coding_agents::ChatFolderLookup folder_of_chat;
  if (connection) {
    folder_of_chat = [&connection](std::string_view link_chat) -> std::optional<std::string> {
      auto chat = local_state::get_chat(*connection, link_chat);
      if (!chat || !*chat) return std::nullopt;
      return (*chat)->folder_path;
    };
  }
  std::set<std::string> packs;
  for (const auto& [pack_id, link_chat] : playtest_upload::read_playtest_links(links_folder)) {
    if (coding_agents::link_belongs_to_chat(link_chat, chat_id, project_path, folder_of_chat)) packs.insert(pack_id);
  }
  return packs;
}

}  // namespace quillory::chat
