#pragma once
// A child started the way a turn starts its coordinator: output and error on pipes, both read
// by the coordinator's output readers from the start.

#include <gtest/gtest.h>

#include <utility>

#include "director/coordinator_output.h"
#include "director/director_children.h"
#include "platform/child_process.h"
#include "platform/process.h"

namespace quillory::director::testing {

inline SharedDirectorChild start_followed_child(platform::ChildSpec spec) {
  platform::ignore_broken_pipe_signal();
  spec.output = platform::ChildStream::pipe;
  spec.error_output = platform::ChildStream::pipe;
  auto process = platform::ChildProcess::start(spec);
  EXPECT_TRUE(process) << process.error().text();
  auto child = build_director_child(std::move(*process));
  auto started = start_coordinator_output_readers(*child);
  EXPECT_TRUE(started) << started.error().text();
  return child;
}

}  // namespace quillory::director::testing
