#include "stage_host/global_claim_flag.h"

#include <mutex>

#include "stage_host/project_path_locks.h"

namespace quillory::stage_host {

namespace {

std::optional<std::string>& flagged_key() {
  static std::optional<std::string> key;  // guarded by the claim table's mutex
  return key;
}

}  // namespace

void flag_current_global_claim() {
  auto& table = project_path_lock_table();
  std::lock_guard guard(table.mutex);
  if (table.run_slot) flagged_key() = table.run_slot->holder_key;
}

std::optional<std::string> flagged_global_claim() {
  auto& table = project_path_lock_table();
  std::lock_guard guard(table.mutex);
  return flagged_key();
}

}  // namespace quillory::stage_host
