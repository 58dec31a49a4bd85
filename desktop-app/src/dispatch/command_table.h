#pragma once
// The fixed table of interface commands, generated from dispatch/command_list.inc: each command's
// name, whether it runs in place (sync) or as a task on the async runtime (async), the
// subsystem that owns its handler and, for sync commands, the argument keys with their forms
// and the answer form. The web interface cannot add, remove or rename commands.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quillory::dispatch {

enum class CommandKind : std::uint8_t { sync, async };

// How one argument is read (see dispatch/command_args.h for what each form accepts).
enum class ArgForm : std::uint8_t {
  text,
  optional_text,
  flag,
  optional_flag,
  count,
  small_count,
  optional_whole_number,
  number,
  optional_number,
  json_value,
  optional_json_value,
  optional_text_list,
  screen_choice,
  managed_state,   // not read from the arguments: a value registered at start-up
  app_handle,      // not read from the arguments: the application handle
  calling_window,  // not read from the arguments: the window of the calling web view
};

// The JSON form of a sync command's successful answer. Async commands answer what their
// owning subsystem gives.
enum class AnswerForm : std::uint8_t {
  null,
  flag,
  text,
  optional_text,
  optional_integer,
  json_value,
  optional_json_value,
  text_list,
  record,  // a record of the owning subsystem
  clock_record,
  browser_record,
  owner_defined,  // async commands
};

struct CommandArgSpec {
  std::string_view key;
  ArgForm form = ArgForm::text;
};

struct CommandSpec {
  std::string_view name;
  CommandKind kind = CommandKind::async;
  std::uint8_t owner = 0;  // the number of the subsystem that owns the handler
  AnswerForm answer = AnswerForm::owner_defined;
  std::span<const CommandArgSpec> args;  // sync commands only, in parameter order
};

namespace command_list_detail {
// One argument array per sync command; the first element only keeps the array non-empty.
#define QUILLORY_ARG(key, form) CommandArgSpec{#key, ArgForm::form}
#define QUILLORY_SYNC_COMMAND(name, owner, answer, ...) \
  inline constexpr CommandArgSpec args_##name[] = {CommandArgSpec{} __VA_OPT__(, ) __VA_ARGS__};
#define QUILLORY_ASYNC_COMMAND(name, owner)
#include "dispatch/command_list.inc"
#undef QUILLORY_SYNC_COMMAND
#undef QUILLORY_ASYNC_COMMAND
}  // namespace command_list_detail

// Every interface command, in the order of the list.
inline constexpr CommandSpec kCommandTable[] = {
#define QUILLORY_SYNC_COMMAND(name, owner, answer, ...)                                   \
  CommandSpec{#name, CommandKind::sync, owner, AnswerForm::answer,                         \
              std::span<const CommandArgSpec>(command_list_detail::args_##name).subspan(1)},
#define QUILLORY_ASYNC_COMMAND(name, owner) CommandSpec{#name, CommandKind::async, owner, AnswerForm::owner_defined, {}},
#include "dispatch/command_list.inc"
#undef QUILLORY_SYNC_COMMAND
#undef QUILLORY_ASYNC_COMMAND
#undef QUILLORY_ARG
};

inline constexpr std::size_t kCommandCount = std::size(kCommandTable);
// Every name is 8 to 37 bytes long; a name of another length matches nothing.
inline constexpr std::size_t kShortestCommandName = 8;
inline constexpr std::size_t kLongestCommandName = 37;

// The position of `name` in the table, for compile-time checks; kCommandCount when absent.
consteval std::size_t command_index(std::string_view name) {
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    if (kCommandTable[i].name == name) return i;
  }
  return kCommandCount;
}

// Exact, case-sensitive byte match of a name sent by the interface; allocates and hashes
// nothing. nullopt when no command has that name.
std::optional<std::size_t> find_command(std::string_view name);

}  // namespace quillory::dispatch
