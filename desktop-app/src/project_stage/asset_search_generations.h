#pragma once
// Which director asset search is the current one for each chat: a process-wide table from chat
// id to the generation of that chat's latest search. A running search that no longer finds its
// own generation under its chat has been cancelled or replaced and stops.

#include <cstdint>
#include <string>

namespace quillory::project_stage {

// A search's place in the table.
struct AssetSearchTicket {
  std::string chat_id;
  std::uint64_t generation = 0;
};

// Starts a search for `chat_id`: takes the next generation of the process-wide counter and makes
// it the chat's current one (a search already running for the chat is thereby replaced).
AssetSearchTicket begin_director_asset_search(std::string chat_id);

// True while `ticket` is still its chat's current search.
bool director_asset_search_current(const AssetSearchTicket& ticket);

// Removes the chat's entry; a chat without one changes nothing.
void end_director_asset_searches(const std::string& chat_id);

}  // namespace quillory::project_stage
