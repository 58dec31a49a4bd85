#include "native/folder_path.h"

#include "common/text.h"

namespace quillory::native {

std::string folder_path_key(std::string_view folder_path) {
  std::string key(common::trim_unicode_white_space(folder_path));
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

}  // namespace quillory::native
