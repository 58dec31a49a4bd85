#include "path_policy/small_list_operations.h"

#include "common/path_text.h"

namespace quillory::path_policy {

void append_folder_component_text(std::filesystem::path::const_iterator begin,
                                  std::filesystem::path::const_iterator end, std::string& text) {
  for (auto it = begin; it != end; ++it) {
    const std::string& name = it->native();
    if (name == "/") {
      text.push_back('\\');
    } else {
      text += common::lossy_utf8_text(name);
    }
    text.push_back('/');
  }
}

std::string patched_codex_artifact_id(std::string_view codex_version) {
  return "codex-patched-" + std::string(codex_version) + "-linux-x86_64";
}

std::vector<const nlohmann::json*> select_patched_codex_sources(const nlohmann::json& sources,
                                                                std::string_view artifact_id) {
  std::vector<const nlohmann::json*> selected;
  if (!sources.is_array()) return selected;
  for (const nlohmann::json& source : sources) {
    if (!source.is_object()) continue;
    auto id = source.find("id");
    if (id == source.end() || !id->is_string() || id->get_ref<const std::string&>() != artifact_id) continue;
    auto role = source.find("roleId");
    if (role == source.end() || !role->is_string() || role->get_ref<const std::string&>() != "runtime.codex") continue;
    selected.push_back(&source);
  }
  return selected;
}

std::vector<std::string_view> drain_survivor_words(std::optional<std::string_view> first_word,
                                                   const std::vector<std::string>& texts) {
  std::vector<std::string_view> words;
  words.reserve(texts.size() + (first_word ? 1 : 0));
  if (first_word) words.push_back(*first_word);
  for (const std::string& text : texts) words.emplace_back(text);
  return words;
}

}  // namespace quillory::path_policy
