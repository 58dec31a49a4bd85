#include "diagnostics/runtime_status.h"

#include <atomic>
#include <mutex>

namespace quillory::diagnostics {

namespace {
// 0x100 marks "not stored yet"; a stored status fits in the low byte.
std::atomic<std::uint32_t> stored_status{0x100};
std::mutex error_mutex;
std::optional<std::string> stored_error;

bool code_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// The leading run of code characters of `text` (empty when it starts otherwise).
std::string_view leading_code(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && code_character(text[end])) ++end;
  return text.substr(0, end);
}
}  // namespace

void set_engine_runtime_status(std::uint8_t status) {
  {
    std::lock_guard guard(error_mutex);
    stored_error.reset();
  }
  stored_status.store(status);
}

void set_engine_runtime_status(const common::Result<void>& result) {
  {
    std::lock_guard guard(error_mutex);
    if (result) stored_error.reset();
    else stored_error = result.error().text();
  }
  stored_status.store(result ? kEngineRuntimeReady : kEngineRuntimeFailed);
}

std::optional<std::uint8_t> engine_runtime_status() {
  std::uint32_t value = stored_status.load();
  if (value > 0xFF) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

std::optional<std::string> engine_runtime_error() {
  std::lock_guard guard(error_mutex);
  return stored_error;
}

nlohmann::json engine_warm_failure_properties(std::string_view error) {
  nlohmann::json properties = nlohmann::json::object();
  const std::string_view reason = leading_code(error);
  properties["godotReason"] = reason.empty() ? "unspecified" : std::string(reason);
  if (reason.size() < error.size() && error[reason.size()] == ':') {
    const std::string_view detail = leading_code(error.substr(reason.size() + 1));
    if (!detail.empty()) properties["godotError"] = std::string(detail);
  }
  constexpr std::string_view kOsError = "(os error ";
  if (auto at = error.rfind(kOsError); at != std::string_view::npos && error.ends_with(')')) {
    const std::string_view number = error.substr(at + kOsError.size(), error.size() - at - kOsError.size() - 1);
    if (!number.empty() && number.size() <= 10 &&
        number.find_first_not_of("0123456789") == std::string_view::npos) {
      properties["godotOsError"] = std::stoll(std::string(number));
    }
  }
  return properties;
}

}  // namespace quillory::diagnostics
