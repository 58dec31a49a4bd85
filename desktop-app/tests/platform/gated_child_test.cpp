#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "platform/child_process.h"
#include "platform/process_info.h"

namespace quillory::platform {
namespace {

struct Shell {
  Shell() : fd(::open(canonicalize_path("/bin/sh")->c_str(), O_RDONLY | O_CLOEXEC)) {}
  UniqueFd fd;
};

ChildSpec script(const std::string& text) {
  ChildSpec spec;
  spec.program = "sh";
  spec.arguments = {"-c", text};
  spec.output = ChildStream::pipe;
  return spec;
}

std::string read_all(UniqueFd fd) {
  std::string text;
  char buffer[256];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

TEST(GatedChild, RunsTheHeldFileOnlyOnceTheGateOpens) {
  Shell shell;
  auto child = ChildProcess::start_gated(script("sleep 0.2; echo ran"), shell.fd.get());
  ASSERT_TRUE(child) << child.error().text();
  // Waiting at the gate: still this program's image, and nothing written.
  EXPECT_EQ(*process_image_path(child->pid()), *process_image_path(static_cast<std::uint32_t>(::getpid())));
  UniqueFd output = child->take_output();
  ASSERT_TRUE(child->open_gate());
  EXPECT_EQ(*process_image_path(child->pid()), *canonicalize_path("/bin/sh"));
  EXPECT_EQ(read_all(std::move(output)), "ran\n");
  EXPECT_EQ(child->reap()->exit_code, 0);
  EXPECT_EQ(child->open_gate().error().kind(), ErrorClass::invalid_argument);
}

TEST(GatedChild, AChildGivenUpOrGoneNeverRunsAndNoSignalReachesUs) {
  Shell shell;
  auto given_up = ChildProcess::start_gated(script("echo ran"), shell.fd.get());
  ASSERT_TRUE(given_up);
  UniqueFd output = given_up->take_output();
  given_up->give_up();
  EXPECT_TRUE(given_up->end().has_value());
  EXPECT_FALSE(given_up->group_alive());
  EXPECT_EQ(read_all(std::move(output)), "");

  auto killed = ChildProcess::start_gated(script("echo ran"), shell.fd.get());
  ASSERT_TRUE(killed);
  ASSERT_TRUE(killed->signal(ChildSignal::kill));
  ASSERT_TRUE(killed->reap());
  EXPECT_FALSE(killed->open_gate());  // a broken gate, not a SIGPIPE
}

TEST(GatedChild, ChildrenStartedFromAThreadThatEndedKeepRunning) {
  Shell shell;
  std::optional<ChildProcess> child;
  std::thread([&] {
    auto started = ChildProcess::start_gated(script("sleep 0.3; echo ran"), shell.fd.get());
    if (started) child.emplace(std::move(*started));
  }).join();
  ASSERT_TRUE(child.has_value());
  UniqueFd output = child->take_output();
  ASSERT_TRUE(child->open_gate());
  EXPECT_EQ(read_all(std::move(output)), "ran\n");
  EXPECT_EQ(child->reap()->exit_code, 0);
}

}  // namespace
}  // namespace quillory::platform
