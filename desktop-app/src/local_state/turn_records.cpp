#include "local_state/turn_records.h"

#include <cstdio>
#include <cstdlib>

#include "common/json.h"
#include "common/text.h"

namespace quillory::local_state {

namespace detail {
extern const std::string_view kDirectorFailureMessagesJson;
}

namespace {

bool is_non_blank_string(const nlohmann::json& object, const char* member) {
  auto it = object.find(member);
  return it != object.end() && it->is_string() &&
         !common::trim_unicode_white_space(it->get_ref<const std::string&>()).empty();
}

bool is_valid_record(const nlohmann::json& value, const char* heading) {
  return value.is_object() && is_non_blank_string(value, heading) && is_non_blank_string(value, "body");
}

std::optional<std::string> normalize(const std::optional<nlohmann::json>& value, const char* heading) {
  if (!value || !is_valid_record(*value, heading)) return std::nullopt;
  return common::write_json_sorted_compact(*value);
}

std::optional<nlohmann::json> read_record(std::string_view stored, const char* heading) {
  auto parsed = common::parse_json_strict(stored);
  if (!parsed || !is_valid_record(*parsed, heading)) return std::nullopt;
  return std::move(*parsed);
}

const nlohmann::json* find_sentence(std::string_view code) {
  for (const auto& [section, codes] : director_failure_messages().items()) {
    auto it = codes.find(code);
    if (it != codes.end() && it->is_string()) return &*it;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> normalize_turn_tip(const std::optional<nlohmann::json>& value) {
  return normalize(value, "headline");
}
std::optional<std::string> normalize_turn_note(const std::optional<nlohmann::json>& value) {
  return normalize(value, "title");
}
std::optional<nlohmann::json> read_turn_tip(std::string_view stored) { return read_record(stored, "headline"); }
std::optional<nlohmann::json> read_turn_note(std::string_view stored) { return read_record(stored, "title"); }

const nlohmann::json& director_failure_messages() {
  static const nlohmann::json catalogue = [] {
    auto parsed = common::parse_json_strict(detail::kDirectorFailureMessagesJson);
    bool valid = parsed && parsed->is_object();
    if (valid) {
      for (const auto& section : parsed->items()) {
        if (!section.value().is_object()) valid = false;
        for (const auto& entry : section.value().items()) {
          if (!entry.value().is_string()) valid = false;
        }
      }
    }
    if (!valid) {
      std::fputs("director-failure-messages.json maps sections of public codes to sentences\n", stderr);
      std::abort();
    }
    return std::move(*parsed);
  }();
  return catalogue;
}

std::optional<std::string> connected_account_failure_code(std::string_view code) {
  constexpr std::string_view prefix = "local_director_";
  const std::string_view trimmed = common::trim_unicode_white_space(code);
  if (trimmed.size() < prefix.size() || !trimmed.starts_with(prefix)) return std::nullopt;
  std::string candidate = "local_director_connected_account_";
  candidate += trimmed.substr(prefix.size());
  const auto& catalogue = director_failure_messages();
  auto section = catalogue.find("directorConnectedAccount");
  if (section == catalogue.end() || !section->contains(candidate)) return std::nullopt;
  return candidate;
}

std::string director_failure_sentence(std::string_view code, bool check_message_length,
                                      std::size_t trimmed_message_bytes) {
  const std::string_view trimmed = common::trim_unicode_white_space(code);
  if (trimmed == "director_message_invalid" && check_message_length &&
      trimmed_message_bytes > kDirectorMessageMaxBytes) {
    return "That message is too long — try shortening it.";
  }
  const std::string_view public_code = trimmed.substr(0, trimmed.find_first_of(":;"));
  if (const nlohmann::json* sentence = find_sentence(public_code)) return sentence->get<std::string>();
  return director_failure_messages().at("director").at("local_director_unavailable").get<std::string>();
}

}  // namespace quillory::local_state
