#include "path_policy/relative_path.h"

#include <array>

#include "common/text.h"

namespace quillory::path_policy {
namespace {

constexpr std::string_view lexical_invalid = "project_path_lexical_component_invalid";
constexpr std::string_view component_invalid = "project_path_windows_component_invalid";

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The Windows component parse of a relative path text, reduced to what the splitter decides
// on: whether it begins with a prefix or a root, and its remaining pieces.
enum class PieceKind { name, current, parent };
struct Piece {
  PieceKind kind;
  std::string_view text;
};

}  // namespace

common::Result<ProjectRelativePath> split_project_relative_path(std::string_view text) {
  // A drive ("C:") or any form that begins with a separator (root, share, verbatim, device)
  // names a place outside the root.
  if (!text.empty() && is_separator(text[0])) return common::fail(std::string(lexical_invalid));
  if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') {
    return common::fail(std::string(lexical_invalid));
  }
  std::vector<Piece> pieces;
  std::size_t start = 0;
  bool first = true;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !is_separator(text[end])) ++end;
    std::string_view piece = text.substr(start, end - start);
    if (!piece.empty()) {
      if (piece == ".") {
        if (first) pieces.push_back({PieceKind::current, piece});
      } else if (piece == "..") {
        pieces.push_back({PieceKind::parent, piece});
      } else {
        pieces.push_back({PieceKind::name, piece});
      }
      first = false;
    }
    start = end + 1;
  }
  ProjectRelativePath path;
  std::vector<std::string> names;
  for (const auto& piece : pieces) {
    if (piece.kind != PieceKind::name) return common::fail(std::string(lexical_invalid));
    auto checked = check_windows_component_name(piece.text, component_invalid);
    if (!checked) return std::unexpected(checked.error());
    names.emplace_back(piece.text);
  }
  if (names.empty()) return common::fail("project_path_empty");
  path.leaf = std::move(names.back());
  names.pop_back();
  path.parents = std::move(names);
  return path;
}

common::Result<void> check_windows_component_name(std::string_view name, std::string_view error_code) {
  if (name.empty()) return common::ok();
  for (char c : name) {
    if (c == ':' || c == '\\' || c == '\0') return common::fail(std::string(error_code));
  }
  if (name.back() == ' ' || name.back() == '.') return common::fail(std::string(error_code));
  return common::ok();
}

bool is_windows_reserved_name(std::string_view name) {
  // A leading "." does not start an extension: ".con" is an ordinary name.
  std::string_view base = name.substr(0, name.find('.', 1));
  static constexpr std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
  for (auto reserved : plain) {
    if (equals_ignoring_ascii_case(base, reserved)) return true;
  }
  if (base.size() < 4) return false;
  std::string_view stem = base.substr(0, 3);
  if (!equals_ignoring_ascii_case(stem, "com") && !equals_ignoring_ascii_case(stem, "lpt")) return false;
  std::string_view number = base.substr(3);
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  // The superscript digits one, two and three count as port numbers too.
  return number == "\xc2\xb9" || number == "\xc2\xb2" || number == "\xc2\xb3";
}

std::optional<std::string> normalized_path_text(std::string_view absolute_path) {
  if (absolute_path.empty() || absolute_path[0] != '/') return std::nullopt;
  std::string out;
  std::size_t start = 0;
  while (start <= absolute_path.size()) {
    std::size_t end = absolute_path.find('/', start);
    if (end == std::string_view::npos) end = absolute_path.size();
    std::string_view piece = absolute_path.substr(start, end - start);
    if (piece == "..") return std::nullopt;
    if (!piece.empty() && piece != ".") out.append("/").append(piece);
    start = end + 1;
  }
  if (out.empty()) return std::string(1, '/');
  return out;
}

bool paths_equal_normalized(std::string_view a, std::string_view b) {
  auto left = normalized_path_text(a);
  if (!left) return false;
  auto right = normalized_path_text(b);
  return right && *left == *right;
}

std::string path_display_text(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  while (!path.empty()) {
    const common::Utf8Sequence sequence = common::utf8_sequence_at(path, 0);
    if (!sequence.valid) {
      out.append("\xef\xbf\xbd");
    } else if (path[0] == '\\') {
      out.push_back('/');
    } else {
      out.append(path.substr(0, sequence.length));
    }
    path.remove_prefix(sequence.length);
  }
  return out;
}

std::size_t utf16_unit_count(std::string_view name) {
  std::size_t units = 0;
  while (!name.empty()) {
    // An ill-formed sequence becomes one replacement character.
    const common::Utf8Sequence sequence = common::utf8_sequence_at(name, 0);
    units += sequence.valid && sequence.length == 4 ? 2 : 1;
    name.remove_prefix(sequence.length);
  }
  return units;
}

}  // namespace quillory::path_policy
