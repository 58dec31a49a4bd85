#pragma once
// The supervisor of game previews and the state of the hosted engine editor, as the start-up
// creates them: empty, with the editor-host adapter installed into the supervisor once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace quillory::native {

// The operations the preview supervisor needs of the hosted editor, bound by the start-up to
// the running application.
class EditorHostAdapter {
 public:
  virtual ~EditorHostAdapter() = default;
  // The editor's process number and live link when the hosted editor has `game_folder` open.
  virtual std::optional<std::pair<std::uint32_t, std::string>> hosted_editor_link_for_folder(
      const std::filesystem::path& game_folder) const = 0;
  // The flag of the hosted editor's window record; true when there is none.
  virtual bool editor_window_flag() const = 0;
};

class PreviewSupervisor {
 public:
  // Installs the adapter once; later calls are ignored.
  void set_editor_host_adapter(std::shared_ptr<const EditorHostAdapter> adapter);
  std::shared_ptr<const EditorHostAdapter> editor_host_adapter() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const EditorHostAdapter> adapter_;
};

void set_preview_editor_host_adapter(PreviewSupervisor& supervisor, std::shared_ptr<const EditorHostAdapter> adapter);

// The hosted engine editor's state; empty until an editor is opened for a chat.
struct EditorHostState {
  std::optional<std::filesystem::path> project_root;
  std::optional<std::uint32_t> process_id;
  std::optional<std::string> link;
  bool closing = false;
};

}  // namespace quillory::native
