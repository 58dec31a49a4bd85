#include "dispatch/command_json.h"

#include <limits>

#include "common/json.h"

namespace quillory::dispatch {

namespace {

std::string quoted_text(std::string_view text) {
  // The JSON form of the text shows its escapes, and never fails on bad UTF-8.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
      return "string " + quoted_text(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    case nlohmann::json::value_t::binary:
      return "byte array";
    case nlohmann::json::value_t::discarded:
      break;
  }
  return "value";
}

common::ErrorText json_invalid_type(const nlohmann::json& found, std::string_view expected) {
  std::string text = "invalid type: " + describe_json_value(found);
  text.append(", expected ").append(expected);
  return common::ErrorText(std::move(text));
}

common::ErrorText json_invalid_value(const nlohmann::json& found, std::string_view expected) {
  std::string text = "invalid value: " + describe_json_value(found);
  text.append(", expected ").append(expected);
  return common::ErrorText(std::move(text));
}

common::ErrorText json_unknown_variant(std::string_view value, std::span<const std::string_view> allowed) {
  std::string text = "unknown variant `";
  text.append(value).append("`, expected ");
  if (allowed.size() == 2) {
    text.append("`").append(allowed[0]).append("` or `").append(allowed[1]).append("`");
  } else {
    if (allowed.size() > 2) text.append("one of ");
    for (std::size_t i = 0; i < allowed.size(); ++i) {
      if (i > 0) text.append(", ");
      text.append("`").append(allowed[i]).append("`");
    }
  }
  return common::ErrorText(std::move(text));
}

common::ErrorText json_missing_field(std::string_view key) {
  std::string text = "missing field `";
  text.append(key).append("`");
  return common::ErrorText(std::move(text));
}

common::ErrorText json_duplicate_field(std::string_view key) {
  std::string text = "duplicate field `";
  text.append(key).append("`");
  return common::ErrorText(std::move(text));
}

common::Result<nlohmann::json> parse_record_text(std::string_view text) {
  auto value = common::parse_json_strict(text);
  if (!value && value.error().code() == "json_duplicate_key") {
    const std::string& full = value.error().text();
    return std::unexpected(json_duplicate_field(std::string_view(full).substr(full.find(':') + 1)));
  }
  return value;
}

common::Result<std::string> JsonReader<std::string>::read(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(json_invalid_type(value, "a string"));
  return value.get<std::string>();
}

common::Result<bool> JsonReader<bool>::read(const nlohmann::json& value) {
  if (!value.is_boolean()) return std::unexpected(json_invalid_type(value, "a boolean"));
  return value.get<bool>();
}

common::Result<std::uint64_t> JsonReader<std::uint64_t>::read(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const std::int64_t signed_value = value.get<std::int64_t>();
    if (signed_value < 0) return std::unexpected(json_invalid_value(value, "u64"));
    return static_cast<std::uint64_t>(signed_value);
  }
  return std::unexpected(json_invalid_type(value, "u64"));
}

common::Result<std::uint32_t> JsonReader<std::uint32_t>::read(const nlohmann::json& value) {
  if (!value.is_number_integer()) return std::unexpected(json_invalid_type(value, "u32"));
  if (value.is_number_unsigned()) {
    const std::uint64_t wide = value.get<std::uint64_t>();
    if (wide > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(json_invalid_value(value, "u32"));
    return static_cast<std::uint32_t>(wide);
  }
  const std::int64_t signed_value = value.get<std::int64_t>();
  if (signed_value < 0 || signed_value > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(json_invalid_value(value, "u32"));
  }
  return static_cast<std::uint32_t>(signed_value);
}

common::Result<std::int64_t> JsonReader<std::int64_t>::read(const nlohmann::json& value) {
  if (!value.is_number_integer()) return std::unexpected(json_invalid_type(value, "i64"));
  if (value.is_number_unsigned()) {
    const std::uint64_t wide = value.get<std::uint64_t>();
    if (wide > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(json_invalid_value(value, "i64"));
    }
    return static_cast<std::int64_t>(wide);
  }
  return value.get<std::int64_t>();
}

common::Result<double> JsonReader<double>::read(const nlohmann::json& value) {
  if (value.is_number_float()) return value.get<double>();
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
  return std::unexpected(json_invalid_type(value, "f64"));
}

namespace command_json_detail {

common::Result<std::string_view> enum_variant_text(const nlohmann::json& value, std::string_view type_name) {
  if (value.is_string()) return std::string_view(value.get_ref<const std::string&>());
  if (value.is_object()) {
    if (value.size() != 1) return std::unexpected(json_invalid_value(value, "map with a single key"));
    auto only = value.begin();
    if (!only.value().is_null()) {
      return std::unexpected(json_invalid_type(only.value(), "unit variant"));
    }
    return std::string_view(only.key());
  }
  return std::unexpected(json_invalid_type(value, std::string("enum ").append(type_name)));
}

}  // namespace command_json_detail

}  // namespace quillory::dispatch
