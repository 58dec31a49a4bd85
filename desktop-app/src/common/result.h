#pragma once
// Result<T>: a value or an ErrorText. No exception crosses a module boundary.

#include <expected>
#include <string>
#include <string_view>

#include "common/error_text.h"

namespace quillory::common {

template <typename T>
using Result = std::expected<T, ErrorText>;

// Success of a Result<void>.
inline Result<void> ok() { return {}; }

inline std::unexpected<ErrorText> fail(std::string text) {
  return std::unexpected(ErrorText(std::move(text)));
}
inline std::unexpected<ErrorText> fail(std::string_view code, std::string_view detail) {
  return std::unexpected(ErrorText(code, detail));
}
inline std::unexpected<ErrorText> fail(ErrorText error) {
  return std::unexpected(std::move(error));
}

}  // namespace quillory::common
