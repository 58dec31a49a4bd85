#pragma once
// The start-failed note: the error box shown when the start breaks down on the main thread so
// badly that no window can open. (The wait note, the other box of the start, is the director's
// show_wait_note.)

#include <string>
#include <string_view>

namespace quillory::lib {

inline constexpr std::string_view kProductWebsite = "quillory.com";
inline constexpr std::string_view kDownloadPage = "https://quillory.com/download";
inline constexpr std::string_view kStartFailedCaption = "Quillory could not start";

// "Quillory could not open its window.\n\nOpen Quillory again. If this keeps happening, restart
// your computer, then install Quillory again from <site>. Your games are kept."
std::string start_failed_note_text();

// The body of "quillory-start-failed-note": shows the error box and returns when it is closed
// (without a display the box is written to standard error).
void show_start_failed_note();

}  // namespace quillory::lib
