// quillory-desktop: the desktop program.

#include "lib/entry.h"
#include "platform/process.h"

int main() {
  // Detached threads of the program may still run; the process ends here without tearing
  // down what they use.
  quillory::platform::exit_process_now(quillory::lib::desktop_main());
}
