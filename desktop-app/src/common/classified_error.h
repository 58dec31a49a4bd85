#pragma once
// A failure with the system error class it came from, for the few callers that decide on the
// class after a wrapped operation (retry on "busy", give up on "not found"). The text stays the
// failure the caller reports; the class is read from the value, never back out of the text.

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "common/error_text.h"
#include "platform/system_error.h"

namespace quillory::common {

struct ClassifiedError {
  ErrorText error;
  // The class of the system error the failure came from; none when no system call failed.
  std::optional<platform::ErrorClass> system_class;

  ClassifiedError() = default;
  // A failure decided without a system call.
  ClassifiedError(ErrorText text) : error(std::move(text)) {}  // NOLINT: implicit on purpose
  ClassifiedError(ErrorText text, std::optional<platform::ErrorClass> kind)
      : error(std::move(text)), system_class(kind) {}

  [[nodiscard]] const std::string& text() const { return error.text(); }
  [[nodiscard]] bool is(platform::ErrorClass kind) const { return system_class == kind; }

  friend bool operator==(const ClassifiedError&, const ClassifiedError&) = default;
};

template <class T>
using ClassifiedResult = std::expected<T, ClassifiedError>;

}  // namespace quillory::common
