// Rewrites one chat's context-usage record in a loop until it is killed.
//   quillory_context_usage_writer SUPPORT CHAT_ID

#include <cstdint>
#include <string>

#include "director/context_usage.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  for (std::uint64_t round = 0;; ++round) {
    quillory::director::write_chat_context_usage(argv[1], argv[2], "thread-" + std::to_string(round % 7),
                                                 {round * 1000003, round % 2 == 0 ? std::optional<std::uint64_t>(round) : std::nullopt});
  }
}
