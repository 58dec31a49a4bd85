#pragma once
// Whether two folder paths name the same place, as the editor host, deep links and the
// director's deletions ask it.

#include <string_view>

namespace quillory::native {

// True when both paths name the same place: their canonical forms (links resolved) when both
// resolve, else the paths as given, compared component by component (repeated and trailing
// separators and "." components do not count). A byte-equal pair matches at once. Never fails.
[[nodiscard]] bool paths_match(std::string_view left, std::string_view right);

}  // namespace quillory::native
