#include "platform/thread_name.h"

#include <pthread.h>

namespace quillory::platform {

std::string cut_thread_name(std::string_view name) {
  if (name.size() <= max_os_thread_name_bytes) return std::string(name);
  std::size_t end = max_os_thread_name_bytes;
  // Back up over continuation bytes (10xxxxxx) so the cut falls before a sequence's lead byte.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

void set_current_thread_name(std::string_view name) {
  const std::string cut = cut_thread_name(name);
  (void)::pthread_setname_np(::pthread_self(), cut.c_str());
}

std::string current_thread_name() {
  char buffer[max_os_thread_name_bytes + 1] = {};
  if (::pthread_getname_np(::pthread_self(), buffer, sizeof buffer) != 0) return {};
  return std::string(buffer);
}

}  // namespace quillory::platform
