// Commits one message after another into a chat and, after each commit returned, appends the
// message's id to a report file. The crash test kills it at an arbitrary moment.
// Arguments: database path, chat id, report file.

#include <cstdio>
#include <fstream>
#include <string>

#include "local_state/connection.h"
#include "local_state/messages.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  auto connection = quillory::local_state::open_local_state_db(argv[1]);
  if (!connection) {
    std::fprintf(stderr, "%s\n", connection.error().text().c_str());
    return 3;
  }
  std::ofstream report(argv[3], std::ios::app);
  for (long n = 0;; ++n) {
    auto message = quillory::local_state::insert_chat_message(*connection, argv[2], "system",
                                                              "crash test message " + std::to_string(n));
    if (!message) {
      std::fprintf(stderr, "%s\n", message.error().text().c_str());
      return 4;
    }
    // The write reaches the kernel before the next commit begins; a killed process keeps it.
    report << message->id << '\n' << std::flush;
  }
}
