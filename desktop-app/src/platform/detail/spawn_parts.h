#pragma once
// Pieces shared by the layer's two ways of starting a child with posix_spawn: the attributes
// every child gets, the file actions holder and the C argument arrays.

#include <signal.h>
#include <spawn.h>

#include <string>
#include <vector>

namespace quillory::platform::detail {

// Default SIGPIPE and an empty signal mask, so that a child never inherits this process's
// choice to ignore broken pipes; `own_group` also puts the child in a process group of its own.
class SpawnAttributes {
 public:
  explicit SpawnAttributes(bool own_group = false) {
    ::posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    sigset_t empty;
    sigemptyset(&empty);
    ::posix_spawnattr_setsigmask(&attributes_, &empty);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (own_group) {
      ::posix_spawnattr_setpgroup(&attributes_, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    ::posix_spawnattr_setflags(&attributes_, flags);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

// Pointers into `text` ending with a null pointer, for argv and envp; `text` must outlive them.
inline std::vector<char*> c_strings(std::vector<std::string>& text) {
  std::vector<char*> out;
  out.reserve(text.size() + 1);
  for (std::string& item : text) out.push_back(item.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace quillory::platform::detail
