#pragma once
// Names of threads as the operating system shows them (debuggers, ps, crash records).

#include <string>
#include <string_view>

namespace quillory::platform {

// The OS keeps at most 15 bytes of a thread's name.
inline constexpr std::size_t max_os_thread_name_bytes = 15;

// `name` cut to at most 15 bytes without splitting a UTF-8 sequence.
std::string cut_thread_name(std::string_view name);

// Sets the calling thread's OS name to cut_thread_name(name); a refusal is ignored (the name
// only helps diagnosis).
void set_current_thread_name(std::string_view name);

// The calling thread's OS name ("" when it cannot be read).
std::string current_thread_name();

}  // namespace quillory::platform
