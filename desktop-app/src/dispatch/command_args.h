#pragma once
// Reading one argument of an interface call. JSON arguments are read by key from the call's
// arguments object; three kinds are taken from the call itself: a registered value (the key
// `state`), the application handle (`app`) and the calling window (`window`). Sync and async
// handlers read with the same readers. The argument's C++ type decides how it is read:
//
//   std::string                 text: a string                         (missing: fails)
//   std::optional<std::string>  optional text: missing or null is absent
//   bool / std::optional<bool>  flag / optional flag
//   std::uint64_t               count: an integer 0 .. 2^64-1; negative: invalid value
//   std::uint32_t               small count: an integer 0 .. 2^32-1
//   std::optional<std::int64_t> optional whole number: a signed 64-bit integer
//   double / std::optional<double>  number: any JSON number, integers converted
//   nlohmann::json              JSON value: anything, null included    (missing: fails)
//   std::optional<nlohmann::json>  optional JSON value: missing or null is absent
//   std::optional<std::vector<std::string>>  optional list of text
//   AppWindowScreen and the other enumerations, records, lists of them (dispatch/command_records.h)
//   std::shared_ptr<T>          the registered value of type T
//   framework::AppHandle        the application handle
//   framework::Window           the calling window
//
// A key counts as missing when the arguments are not a JSON object or lack the key; keys no
// reader asks for are ignored. When the arguments are a raw byte body, every JSON reader fails.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "framework/app.h"
#include "dispatch/command_call.h"
#include "dispatch/command_json.h"
#include "dispatch/command_records.h"
#include "dispatch/command_table.h"

namespace quillory::dispatch {

// ---- failure texts ----

// "invalid args `{key}` for command `{command}`: {detail}"
common::ErrorText argument_error(std::string_view command, std::string_view key, std::string_view detail);
// "command {command} missing required key {key}"
std::string missing_key_detail(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload_detail(std::string_view command, std::string_view key);
// "state not managed for field `{key}` on command `{command}`. ..." (not wrapped)
common::ErrorText state_not_managed_error(std::string_view command, std::string_view key);
// The calling web view is not its window's own web view (not wrapped).
common::ErrorText not_window_webview_error();

// ---- the forms by C++ type ----

namespace command_args_detail {
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The argument value of `key`: null when the arguments are not an object or lack the key.
const nlohmann::json* find_key(const nlohmann::json& arguments, std::string_view key);

common::Result<framework::AppHandle> read_app(const CommandCall& call);
common::Result<framework::Window> read_window(const CommandCall& call);
}  // namespace command_args_detail

// The form of a sync argument of C++ type T; nullopt for a type no sync command takes.
template <class T>
consteval std::optional<ArgForm> sync_arg_form() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, std::string>) return ArgForm::text;
  else if constexpr (std::is_same_v<U, std::optional<std::string>>) return ArgForm::optional_text;
  else if constexpr (std::is_same_v<U, bool>) return ArgForm::flag;
  else if constexpr (std::is_same_v<U, std::optional<bool>>) return ArgForm::optional_flag;
  else if constexpr (std::is_same_v<U, std::uint64_t>) return ArgForm::count;
  else if constexpr (std::is_same_v<U, std::uint32_t>) return ArgForm::small_count;
  else if constexpr (std::is_same_v<U, std::optional<std::int64_t>>) return ArgForm::optional_whole_number;
  else if constexpr (std::is_same_v<U, double>) return ArgForm::number;
  else if constexpr (std::is_same_v<U, std::optional<double>>) return ArgForm::optional_number;
  else if constexpr (std::is_same_v<U, nlohmann::json>) return ArgForm::json_value;
  else if constexpr (std::is_same_v<U, std::optional<nlohmann::json>>) return ArgForm::optional_json_value;
  else if constexpr (std::is_same_v<U, std::optional<std::vector<std::string>>>) return ArgForm::optional_text_list;
  else if constexpr (std::is_same_v<U, AppWindowScreen>) return ArgForm::screen_choice;
  else if constexpr (command_args_detail::IsSharedPtr<U>::value) return ArgForm::managed_state;
  else if constexpr (std::is_same_v<U, framework::AppHandle>) return ArgForm::app_handle;
  else if constexpr (std::is_same_v<U, framework::Window>) return ArgForm::calling_window;
  else return std::nullopt;
}

// ---- the reader ----

// Reads the argument `key` of `call` as a T (see the table above); the failure is the text the
// call is answered with.
template <class T>
common::Result<T> read_argument(const CommandCall& call, std::string_view key) {
  using namespace command_args_detail;
  if constexpr (IsSharedPtr<T>::value) {
    T value = call.managed_state<typename T::element_type>();
    if (!value) return std::unexpected(state_not_managed_error(call.command, key));
    return value;
  } else if constexpr (std::is_same_v<T, framework::AppHandle>) {
    return read_app(call);
  } else if constexpr (std::is_same_v<T, framework::Window>) {
    return read_window(call);
  } else {
    const nlohmann::json* arguments = call.body.json();
    if (arguments == nullptr) {
      return std::unexpected(argument_error(call.command, key, bytes_payload_detail(call.command, key)));
    }
    const nlohmann::json* value = find_key(*arguments, key);
    if (value == nullptr) {
      if constexpr (IsOptional<T>::value) {
        return T();
      } else {
        return std::unexpected(argument_error(call.command, key, missing_key_detail(call.command, key)));
      }
    }
    auto read = read_json<T>(*value);
    if (!read) return std::unexpected(argument_error(call.command, key, read.error().text()));
    return read;
  }
}

}  // namespace quillory::dispatch
