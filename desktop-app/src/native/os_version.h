#pragma once
// The operating system's version text, read once per process and shared by the about facts and
// product events. On this platform it is the kernel release's leading numbers.

#include <optional>
#include <string>
#include <string_view>

namespace quillory::native {

// Major, minor and build numbers joined by dots ("6.1.0"), or none when they cannot be read.
// Computed on first use and kept for the life of the process.
std::optional<std::string> windows_version_text();

// The version text of a kernel release string ("6.1.0-18-amd64" gives "6.1.0"): its leading
// run of digits and dots, at most three numbers, kept only when 1 to 64 bytes long and every
// piece between dots is a non-empty run of ASCII digits.
std::optional<std::string> version_text_of_release(std::string_view release);

}  // namespace quillory::native
