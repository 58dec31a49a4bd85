#include "native/project_creation.h"

namespace quillory::native {

common::Result<CreatedProjectChat> create_project_with_chat(const std::filesystem::path&, std::string_view,
                                                            std::string_view, WorldKind) {
  return common::fail("create_project_with_chat_not_built");
}

common::Result<CreatedProjectChat> create_project_in_place_with_chat(const std::filesystem::path&, std::string_view,
                                                                     std::string_view, WorldKind) {
  return common::fail("create_project_with_chat_not_built");
}

}  // namespace quillory::native
