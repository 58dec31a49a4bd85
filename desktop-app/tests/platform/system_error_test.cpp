#include <gtest/gtest.h>

#include "platform/fault_seam.h"
#include "platform/system_error.h"

namespace quillory::platform {
namespace {

TEST(SystemErrorTest, ErrnoClassTable) {
  const struct {
    int code;
    ErrorClass kind;
  } cases[] = {
      {errors::no_entry, ErrorClass::not_found},
      {errors::exists, ErrorClass::exists},
      {errors::busy, ErrorClass::transient},
      {errors::text_busy, ErrorClass::transient},
      {errors::again, ErrorClass::transient},
      {errors::not_dir, ErrorClass::not_a_directory},
      {errors::is_dir, ErrorClass::is_a_directory},
      {errors::loop, ErrorClass::link_refused},
      {errors::not_empty, ErrorClass::not_empty},
      {errors::name_too_long, ErrorClass::name_invalid},
      {errors::invalid, ErrorClass::invalid_argument},
      {errors::no_space, ErrorClass::no_space},
      {errors::access, ErrorClass::access_denied},
      {errors::perm, ErrorClass::access_denied},
      {errors::cross_device, ErrorClass::cross_device},
      {errors::not_supported, ErrorClass::not_supported},
      {errors::interrupted, ErrorClass::interrupted},
      {errors::bad_fd, ErrorClass::bad_handle},
      {errors::read_only, ErrorClass::other},
      {errors::io, ErrorClass::other},
      {errors::pipe, ErrorClass::other},
      {0, ErrorClass::other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SystemError{c.code}.kind(), c.kind)
        << "errno " << c.code << " gave " << error_class_name(SystemError{c.code}.kind());
  }
}

TEST(SystemErrorTest, TextIsMessageWithOsErrorNumber) {
  EXPECT_EQ(SystemError{errors::no_entry}.text(),
            "No such file or directory (os error " + std::to_string(errors::no_entry) + ")");
  EXPECT_EQ(SystemError{99999}.text(), "Unknown error 99999 (os error 99999)");
}

}  // namespace
}  // namespace quillory::platform
