#include "common/thread.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "platform/thread_name.h"

namespace quillory::common {
namespace {

thread_local std::string t_full_name;

// One fputs per line, so lines of threads failing together do not interleave.
void report_panic(const std::string& name, std::string_view what) noexcept {
  try {
    std::string line = "thread_panicked:" + name + ":";
    line.append(what).append("\n");
    std::fputs(line.c_str(), stderr);
  } catch (...) {
    std::fputs("thread_panicked\n", stderr);  // out of memory building the line
  }
  std::fflush(stderr);
}

void run_named(const std::string& name, const std::function<void()>& body) noexcept {
  try {
    t_full_name = name;
    platform::set_current_thread_name(name);
    body();
  } catch (const std::exception& error) {
    report_panic(name, error.what());
  } catch (...) {
    report_panic(name, "unknown exception");
  }
}

}  // namespace

Result<std::thread> spawn_named(std::string name, std::function<void()> body) {
  try {
    // The thread owns its copies; `name` is still needed here for a failure text.
    return std::thread([name, body = std::move(body)]() { run_named(name, body); });
  } catch (const std::exception& error) {  // std::system_error, or bad_alloc copying the name
    return fail("thread_spawn_failed", name + ":" + error.what());
  }
}

const std::string& current_thread_full_name() { return t_full_name; }

}  // namespace quillory::common
