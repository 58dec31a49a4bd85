#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace quillory::platform {

ErrorClass error_class_of(int code) {
  switch (code) {
    case ENOENT: return ErrorClass::not_found;
    case EEXIST: return ErrorClass::exists;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN: return ErrorClass::transient;  // EWOULDBLOCK is the same number
    case ENOTDIR: return ErrorClass::not_a_directory;
    case EISDIR: return ErrorClass::is_a_directory;
    case ELOOP: return ErrorClass::link_refused;
    case ENOTEMPTY: return ErrorClass::not_empty;
    case ENAMETOOLONG: return ErrorClass::name_invalid;
    case EINVAL: return ErrorClass::invalid_argument;
    case ENOSPC:
    case EDQUOT: return ErrorClass::no_space;
    case EACCES:
    case EPERM: return ErrorClass::access_denied;
    case EXDEV: return ErrorClass::cross_device;
    case EOPNOTSUPP:  // ENOTSUP is the same number on Linux
    case ENOSYS: return ErrorClass::not_supported;
    case EINTR: return ErrorClass::interrupted;
    case EBADF: return ErrorClass::bad_handle;
    default: return ErrorClass::other;
  }
}

std::string_view error_class_name(ErrorClass kind) {
  switch (kind) {
    case ErrorClass::other: return "other";
    case ErrorClass::not_found: return "not_found";
    case ErrorClass::exists: return "exists";
    case ErrorClass::transient: return "transient";
    case ErrorClass::not_a_directory: return "not_a_directory";
    case ErrorClass::is_a_directory: return "is_a_directory";
    case ErrorClass::link_refused: return "link_refused";
    case ErrorClass::not_empty: return "not_empty";
    case ErrorClass::name_invalid: return "name_invalid";
    case ErrorClass::invalid_argument: return "invalid_argument";
    case ErrorClass::no_space: return "no_space";
    case ErrorClass::access_denied: return "access_denied";
    case ErrorClass::cross_device: return "cross_device";
    case ErrorClass::not_supported: return "not_supported";
    case ErrorClass::interrupted: return "interrupted";
    case ErrorClass::bad_handle: return "bad_handle";
  }
  return "other";
}

std::string SystemError::text() const {
  // strerrordesc_np returns static text and is thread-safe (strerror is not); null for unknown codes.
  const char* description = ::strerrordesc_np(code);
  std::string out = description != nullptr ? std::string(description)
                                           : "Unknown error " + std::to_string(code);
  out += " (os error ";
  out += std::to_string(code);
  out += ')';
  return out;
}

SystemError SystemError::of(ErrorClass kind) {
  switch (kind) {
    case ErrorClass::other: return SystemError{EIO};
    case ErrorClass::not_found: return SystemError{ENOENT};
    case ErrorClass::exists: return SystemError{EEXIST};
    case ErrorClass::transient: return SystemError{EBUSY};
    case ErrorClass::not_a_directory: return SystemError{ENOTDIR};
    case ErrorClass::is_a_directory: return SystemError{EISDIR};
    case ErrorClass::link_refused: return SystemError{ELOOP};
    case ErrorClass::not_empty: return SystemError{ENOTEMPTY};
    case ErrorClass::name_invalid: return SystemError{ENAMETOOLONG};
    case ErrorClass::invalid_argument: return SystemError{EINVAL};
    case ErrorClass::no_space: return SystemError{ENOSPC};
    case ErrorClass::access_denied: return SystemError{EACCES};
    case ErrorClass::cross_device: return SystemError{EXDEV};
    case ErrorClass::not_supported: return SystemError{EOPNOTSUPP};
    case ErrorClass::interrupted: return SystemError{EINTR};
    case ErrorClass::bad_handle: return SystemError{EBADF};
  }
  return SystemError{EIO};
}

SystemError last_system_error() { return SystemError{errno}; }

}  // namespace quillory::platform
