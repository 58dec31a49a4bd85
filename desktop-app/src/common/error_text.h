#pragma once
// The one failure value of the program: a code, or a code ":" detail, byte for byte as the
// interface and the stored records expect it.

#include <string>
#include <string_view>
#include <utility>

namespace quillory::common {

class ErrorText {
 public:
  ErrorText() = default;
  explicit ErrorText(std::string text) : text_(std::move(text)) {}
  explicit ErrorText(const char* text) : text_(text) {}
  ErrorText(std::string_view code, std::string_view detail) {
    text_.reserve(code.size() + 1 + detail.size());
    text_.append(code).append(":").append(detail);
  }

  // The text before the first ':' (the whole text when there is none).
  [[nodiscard]] std::string_view code() const {
    std::string_view all = text_;
    return all.substr(0, all.find(':'));
  }
  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] bool has_detail() const { return text_.find(':') != std::string::npos; }

  // "outer_code:" followed by this text unchanged.
  [[nodiscard]] ErrorText wrapped(std::string_view outer_code) const {
    return ErrorText(outer_code, text_);
  }
  // Appends a clean-up outcome or other suffix exactly as given (";x=ok", ":parent_sync=ok").
  ErrorText& append(std::string_view suffix) {
    text_.append(suffix);
    return *this;
  }

  friend bool operator==(const ErrorText&, const ErrorText&) = default;

 private:
  std::string text_;
};

}  // namespace quillory::common
