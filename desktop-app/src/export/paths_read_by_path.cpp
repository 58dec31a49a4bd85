#include "export/paths_read_by_path.h"

#include <iostream>
#include <mutex>

namespace quillory::export_pipeline {

common::Result<std::vector<std::string>> scan_paths_read_by_path(const std::vector<std::string>&, const GameFileReader&) {
  static std::once_flag noted;
  std::call_once(noted, [] { std::cerr << "scan_paths_read_by_path_not_built\n"; });
  return common::fail("scan_paths_read_by_path_not_built");
}

}  // namespace quillory::export_pipeline
