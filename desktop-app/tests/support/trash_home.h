#pragma once
// A private trash for tests that move folders to the trash: HOME and XDG_DATA_HOME point at one
// temporary folder for the rest of the process, so the home trash lies in "<folder>/Trash" on the
// temp folder's volume. GIO reads both variables once per process and keeps them, so the folder
// is made on first use, before the first trash move, and kept until the process ends.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/mkdtemp_folder.h"

namespace quillory::test_support {

class TrashHome {
 public:
  // The folder that holds "Trash" (files/ and info/).
  static const std::filesystem::path& data_home() {
    static TrashHome home;
    return home.folder_;
  }
  static std::filesystem::path trashed(const std::string& name) { return data_home() / "Trash" / "files" / name; }
  static std::filesystem::path trash_info(const std::string& name) {
    return data_home() / "Trash" / "info" / (name + ".trashinfo");
  }

 private:
  TrashHome() : folder_(make_temp_folder("quillory-trash-home-")) {
    ::setenv("HOME", folder_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", folder_.c_str(), 1);
  }
  ~TrashHome() { remove_temp_folder(folder_); }

  std::filesystem::path folder_;
};

}  // namespace quillory::test_support
