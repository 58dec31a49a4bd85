#include "project_stage/asset_search_generations.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace quillory::project_stage {

namespace {

struct ActiveSearches {
  std::mutex mutex;
  std::unordered_map<std::string, std::uint64_t> generations;
};

ActiveSearches& active_searches() {
  static ActiveSearches instance;
  return instance;
}

std::atomic<std::uint64_t> search_counter{0};

}  // namespace

AssetSearchTicket begin_director_asset_search(std::string chat_id) {
  AssetSearchTicket ticket{std::move(chat_id), search_counter.fetch_add(1) + 1};
  ActiveSearches& table = active_searches();
  std::lock_guard guard(table.mutex);
  table.generations.insert_or_assign(ticket.chat_id, ticket.generation);
  return ticket;
}

bool director_asset_search_current(const AssetSearchTicket& ticket) {
  ActiveSearches& table = active_searches();
  std::lock_guard guard(table.mutex);
  auto found = table.generations.find(ticket.chat_id);
  return found != table.generations.end() && found->second == ticket.generation;
}

void end_director_asset_searches(const std::string& chat_id) {
  ActiveSearches& table = active_searches();
  std::lock_guard guard(table.mutex);
  table.generations.erase(chat_id);
}

}  // namespace quillory::project_stage
