#include <glib.h>

#include "common/text.h"

namespace quillory::common {

namespace {

void append_lowered(std::string& out, std::string_view valid_run) {
  if (valid_run.empty()) return;
  gchar* lowered = g_utf8_strdown(valid_run.data(), static_cast<gssize>(valid_run.size()));
  out.append(lowered);
  g_free(lowered);
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // GLib reads only well-formed UTF-8: lower the well-formed runs and keep the other bytes.
  std::size_t run_start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const Utf8Sequence sequence = utf8_sequence_at(text, at);
    if (sequence.valid && sequence.value != 0) {
      at += sequence.length;
      continue;
    }
    append_lowered(out, text.substr(run_start, at - run_start));
    out.append(text.substr(at, sequence.length));
    at += sequence.length;
    run_start = at;
  }
  append_lowered(out, text.substr(run_start));
  return out;
}

bool is_unicode_alphanumeric(char32_t c) { return g_unichar_isalnum(static_cast<gunichar>(c)) != FALSE; }

}  // namespace quillory::common
