#include "engine_agent/reason_code.h"

#include <algorithm>
#include <string_view>

#include "common/text.h"
#include "stage_host/stage_host_request_handler.h"

namespace quillory::engine_agent {

std::optional<std::string> reason_code(const nlohmann::json& result) {
  if (!result.is_object()) return std::nullopt;
  const auto outcome = result.find("outcome");
  if (outcome != result.end() && *outcome == "ok") return std::nullopt;
  const auto detail = result.find("detail");
  if (detail == result.end() || !detail->is_string()) return std::nullopt;
  const std::string_view text = detail->get_ref<const std::string&>();
  const auto leading = stage_host::leading_code(text);
  if (!leading) return std::nullopt;
  // The leading code stands after any white space the reader trimmed.
  const std::size_t start = text.find(*leading);
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(start + leading->size());
  if (!rest.starts_with(':')) return std::nullopt;
  rest.remove_prefix(1);
  const std::string_view second = rest.substr(0, rest.find(':'));
  if (second.size() < 3 || second.size() > 64 || second[0] < 'a' || second[0] > 'z') return std::nullopt;
  const bool plain = std::ranges::all_of(second, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
  return plain ? std::optional<std::string>(second) : std::nullopt;
}

}  // namespace quillory::engine_agent
