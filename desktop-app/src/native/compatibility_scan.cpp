#include "native/compatibility_scan.h"

namespace quillory::native {

common::Result<ProjectCompatibilityScan> scan_project_compatibility(const path_policy::ProjectRoot&,
                                                                    const std::function<bool()>&) {
  return common::fail(std::string(kCompatibilityScanNotBuilt));
}

}  // namespace quillory::native
