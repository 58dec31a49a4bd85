#include "director/wait_note.h"

#include <iostream>

#include "common/thread.h"

namespace quillory::director {

WaitNoteHandle show_wait_note(std::string caption, std::string text) {
  WaitNoteHandle handle{caption, std::nullopt};
  auto thread = common::spawn_named("quillory-wait-note", [caption = std::move(caption), text = std::move(text)] {
    std::cerr << ("wait_note:" + caption + ":" + text + "\n");
  });
  if (thread) handle.thread = std::move(*thread);
  return handle;
}

void close_wait_note(WaitNoteHandle& handle) {
  // The note thread only writes its line; it has ended or is about to.
  if (handle.thread && handle.thread->joinable()) handle.thread->join();
  handle.thread.reset();
}

}  // namespace quillory::director
