#include "director/turn_facts.h"

#include "common/digest.h"
#include "common/text.h"
#include "outreach/excerpt.h"

namespace quillory::director {

namespace {

constexpr std::size_t kModelKeyMaxBytes = 128;

bool model_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == ':' || c == '_';
}

}  // namespace

std::string game_identity_tag(const path_policy::FilesystemIdentity& identity) {
  return common::sha256_hex("quillory-game:" + path_policy::format_filesystem_identity(identity)).substr(0, 16);
}

nlohmann::json merge_turn_retry_facts(nlohmann::json properties, const std::optional<TurnRetryFacts>& facts) {
  if (!facts || (facts->binding_retries == 0 && !facts->auto_retried) || !properties.is_object()) return properties;
  if (facts->auto_retried) properties["autoRetried"] = true;
  if (facts->binding_retries != 0) {
    properties["bindingRetry"] = facts->binding_retries;
    if (facts->shape) {
      if (auto excerpt = outreach::one_line_excerpt(*facts->shape); excerpt && !excerpt->empty()) {
        properties["bindingRetryShape"] = *excerpt;
      }
    }
  }
  return properties;
}

std::optional<std::string> valid_model_key(std::string_view text) {
  const std::string_view key = common::trim_unicode_white_space(text);
  if (key.empty() || key.size() > kModelKeyMaxBytes) return std::nullopt;
  for (char c : key) {
    if (!model_key_char(c)) return std::nullopt;
  }
  return std::string(key);
}

}  // namespace quillory::director
