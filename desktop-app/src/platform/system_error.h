#pragma once
// System errors as values. Code above the platform layer decides on ErrorClass, never on the
// raw code or the message text: errno numbers mean different things than Windows codes do.

#include <expected>
#include <string>
#include <string_view>

namespace quillory::platform {

enum class ErrorClass {
  other,
  not_found,
  exists,
  transient,
  not_a_directory,
  is_a_directory,
  link_refused,
  not_empty,
  name_invalid,
  // A refused argument or flag (EINVAL): a rename that cannot keep the target, a bad whence.
  invalid_argument,
  no_space,
  access_denied,
  cross_device,
  not_supported,
  interrupted,
  bad_handle,
};

// The one errno -> ErrorClass table of the program.
ErrorClass error_class_of(int code);

// Stable snake_case name of a class ("not_found", ...), for logs and test messages.
std::string_view error_class_name(ErrorClass kind);

struct SystemError {
  int code = 0;  // errno

  ErrorClass kind() const { return error_class_of(code); }
  // The system's message followed by " (os error N)", e.g. "No such file or directory (os error 2)".
  std::string text() const;

  // A representative error of a class, for failures the layer above decides without a system
  // call (a reserved device name answers as not found).
  static SystemError of(ErrorClass kind);

  friend bool operator==(const SystemError&, const SystemError&) = default;
};

// The calling thread's current errno as a SystemError.
SystemError last_system_error();

template <class T>
using SysResult = std::expected<T, SystemError>;

}  // namespace quillory::platform
