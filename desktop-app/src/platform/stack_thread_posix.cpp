#include "platform/stack_thread.h"

#include <pthread.h>

namespace quillory::platform {

namespace {
void* run_body(void* argument) {
  (*static_cast<const std::function<void()>*>(argument))();
  return nullptr;
}
}  // namespace

SysResult<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  if (int failed = ::pthread_attr_init(&attributes); failed != 0) return std::unexpected(SystemError{failed});
  int failed = ::pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread;
  if (failed == 0) failed = ::pthread_create(&thread, &attributes, run_body, const_cast<std::function<void()>*>(&body));
  ::pthread_attr_destroy(&attributes);
  if (failed != 0) return std::unexpected(SystemError{failed});
  ::pthread_join(thread, nullptr);
  return {};
}

}  // namespace quillory::platform
