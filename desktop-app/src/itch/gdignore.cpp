#include "itch/gdignore.h"

#include <iostream>
#include <system_error>

#include "platform/file_ops.h"

namespace quillory::itch {

common::Result<void> ensure_gdignore(const std::filesystem::path& folder) {
  auto failed = [&](const std::string& detail) -> common::Result<void> {
    std::cerr << ("gdignore_unwritten:" + detail + "\n");
    return common::fail("gdignore_unwritten", detail);
  };
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return failed(folder.string() + ":" + error.message());
  auto opened = platform::open_absolute_directory(folder.string());
  if (!opened) return failed(folder.string() + ":" + opened.error().text());
  platform::OpenOptions options;
  options.access = platform::Access::write;
  options.disposition = platform::Disposition::create_new;
  options.mode = 0644;
  auto created = platform::open_beneath(opened->get(), kGdignoreFileName, options);
  if (!created && created.error().kind() != platform::ErrorClass::exists) {
    return failed(folder.string() + ":" + created.error().text());
  }
  return common::ok();
}

}  // namespace quillory::itch
