#include "director/carrier_registry.h"

#include <map>

namespace quillory::director {
namespace {

std::mutex carriers_mutex;
std::map<std::string, TurnCarrier, std::less<>> carriers;

}  // namespace

std::string_view turn_carrier_text(TurnCarrier carrier) {
  switch (carrier) {
    case TurnCarrier::claude: return "claude";
    case TurnCarrier::chatgpt: return "chatgpt";
    case TurnCarrier::hosted: return "hosted";
    case TurnCarrier::api_key: return "api_key";
    case TurnCarrier::local: return "local";
    case TurnCarrier::external: return "external";
  }
  return "external";
}

TurnCarrier choose_turn_carrier(const TurnAgentSelection& selection) {
  if (selection.local_model_settings) return TurnCarrier::local;
  if (selection.claude_code_executable) return TurnCarrier::claude;
  if (selection.provider_key) return TurnCarrier::api_key;
  return selection.chatgpt || selection.account_free ? TurnCarrier::chatgpt : TurnCarrier::hosted;
}

TurnCarrierGuard::TurnCarrierGuard(TurnCarrierGuard&& other) noexcept
    : operation_id_(std::exchange(other.operation_id_, std::nullopt)) {}

TurnCarrierGuard::~TurnCarrierGuard() {
  if (!operation_id_) return;
  std::lock_guard guard(carriers_mutex);
  if (const auto found = carriers.find(*operation_id_); found != carriers.end()) carriers.erase(found);
}

TurnCarrierGuard register_turn_carrier(const TurnAgentSelection& selection, std::string_view operation_id) {
  const TurnCarrier carrier = choose_turn_carrier(selection);
  {
    std::lock_guard guard(carriers_mutex);
    carriers.insert_or_assign(std::string(operation_id), carrier);
  }
  return TurnCarrierGuard(std::string(operation_id));
}

std::optional<TurnCarrier> registered_turn_carrier(std::string_view operation_id) {
  std::lock_guard guard(carriers_mutex);
  const auto found = carriers.find(operation_id);
  if (found == carriers.end()) return std::nullopt;
  return found->second;
}

std::optional<nlohmann::json> read_json_result_cell(JsonResultCell& cell) {
  std::lock_guard guard(cell.mutex);
  return cell.value;
}

}  // namespace quillory::director
