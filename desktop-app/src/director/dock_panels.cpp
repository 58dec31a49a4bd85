#include "director/dock_panels.h"

#include <mutex>
#include <unordered_map>

namespace quillory::director {

namespace {

struct PendingPanels {
  std::mutex mutex;
  std::unordered_map<std::string, std::string> panels;
};

PendingPanels& pending_panels() {
  static PendingPanels instance;
  return instance;
}

}  // namespace

common::Result<void> set_pending_dock_panel(std::string chat_id, std::string panel) {
  PendingPanels& table = pending_panels();
  std::lock_guard guard(table.mutex);
  table.panels.insert_or_assign(std::move(chat_id), std::move(panel));
  return common::ok();
}

std::optional<std::string> take_pending_dock_panel_entry(const std::string& chat_id) {
  std::optional<std::string> taken;
  PendingPanels& table = pending_panels();
  std::lock_guard guard(table.mutex);
  if (auto found = table.panels.find(chat_id); found != table.panels.end()) {
    taken = std::move(found->second);
    table.panels.erase(found);
  }
  return taken;
}

}  // namespace quillory::director
