#pragma once
// The mark that a game run of the program's own started while a holder had the director stage's
// run claim: the run's watch sets it, the claim's owner reads it for that holder.

#include <optional>
#include <string>

namespace quillory::stage_host {

// Under the claim table's lock: when a holder has the run claim, marks that claim (by its
// holder key); nothing otherwise.
void flag_current_global_claim();

// The holder key of the claim last marked, if any.
std::optional<std::string> flagged_global_claim();

}  // namespace quillory::stage_host
