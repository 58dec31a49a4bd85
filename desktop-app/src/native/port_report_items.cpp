#include "native/port_report_items.h"

#include <string_view>

namespace quillory::native {

namespace {

const std::string* string_member(const nlohmann::json& item, std::string_view name) {
  const auto found = item.find(name);
  return found != item.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::optional<std::string> port_item_line(const nlohmann::json& item) {
  if (!item.is_object()) return std::nullopt;
  const std::string* name = string_member(item, "unity_path");
  if (name == nullptr) name = string_member(item, "id");
  if (name == nullptr) return std::nullopt;
  const std::string* note = string_member(item, "note");
  return "- " + *name + ": " + (note != nullptr ? *note : std::string());
}

}  // namespace quillory::native
