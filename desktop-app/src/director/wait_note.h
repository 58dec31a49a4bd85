#pragma once
// The wait note: a notice that the program is busy before its window opens (an installer
// finishing an update, a repair), shown on a thread of its own and closed by the program when
// the wait is over. The desktop toolkit here belongs to the thread that builds the window, so
// the note cannot be a box of its own: it is written to standard error as
// "wait_note:<caption>:<text>".

#include <optional>
#include <string>
#include <thread>

namespace quillory::director {

struct WaitNoteHandle {
  std::string caption;
  std::optional<std::thread> thread;  // none when the note thread could not start
};

// Starts "quillory-wait-note" with the caption and text and returns without waiting.
WaitNoteHandle show_wait_note(std::string caption, std::string text);

// Closes the note (waiting at most 2 seconds for its thread) and lets the thread go.
void close_wait_note(WaitNoteHandle& handle);

}  // namespace quillory::director
