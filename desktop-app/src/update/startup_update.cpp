#include "update/startup_update.h"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <system_error>

#include "common/json.h"
#include "common/kept_value.h"
#include "diagnostics/product_events.h"
#include "platform/file_ops.h"
#include "platform/process.h"

namespace quillory::update {

namespace {

common::KeptValue<std::filesystem::path> kept_support_folder;

}  // namespace

common::Result<std::optional<UpdateStartupAck>> read_update_startup_ack_from(const std::vector<std::string>& arguments) {
  std::optional<std::string> values[4];
  const std::string_view options[4] = {kWithheldStartupAckOption, kWithheldStartupTreeOption, kHistoricalWedgeOption,
                                       kHistoricalWedgeTreeOption};
  bool any = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    for (std::size_t which = 0; which < 4; ++which) {
      if (arguments[i] != options[which]) continue;
      any = true;
      if (values[which] || i + 1 >= arguments.size() || arguments[i + 1].empty() || arguments[i + 1].starts_with("--")) {
        return common::fail("update_startup_ack_arguments_invalid");
      }
      values[which] = arguments[++i];
      break;
    }
  }
  if (!any) return std::optional<UpdateStartupAck>();
  const bool withheld = values[0] || values[1];
  const bool wedge = values[2] || values[3];
  if (withheld == wedge) return common::fail("update_startup_ack_arguments_invalid");
  if (withheld && (!values[0] || !values[1])) return common::fail("update_startup_ack_arguments_invalid");
  if (wedge && (!values[2] || !values[3])) return common::fail("update_startup_ack_arguments_invalid");
  UpdateStartupAck ack;
  ack.historical_wedge = wedge;
  ack.acknowledgement = withheld ? *values[0] : *values[2];
  ack.tree = withheld ? *values[1] : *values[3];
  return std::optional<UpdateStartupAck>(std::move(ack));
}

common::Result<std::optional<UpdateStartupAck>> read_update_startup_ack() {
  return read_update_startup_ack_from(platform::process_arguments());
}

common::Result<std::optional<AcceptanceTicket>> read_acceptance_ticket(const std::optional<UpdateStartupAck>&,
                                                                       std::int64_t) {
  auto named = platform::environment_value(kAcceptanceTicketVariable);
  if (!named || named->empty()) return std::optional<AcceptanceTicket>();
  return common::fail("update_acceptance_ticket_unverified");
}

common::Result<AcceptanceAuthority> check_acceptance_home_authority(const AcceptanceTicket&,
                                                                    const std::filesystem::path&) {
  return common::fail("update_acceptance_home_authority_unverified");
}

common::Result<std::string> check_acceptance_installed_tree(const AcceptanceAuthority&) {
  return common::fail("update_acceptance_installed_tree_unverified");
}

common::Result<void> check_update_support_root(const std::filesystem::path&) { return common::ok(); }

void open_install_handshake(const std::filesystem::path&) {
  if (auto named = platform::environment_value(kAcceptanceTicketVariable); named && !named->empty()) {
    std::cerr << "install_handshake_unopened:acceptance_unverified\n";
  }
}

void set_update_support_folder(const std::filesystem::path& support_folder) {
  kept_support_folder.keep(support_folder);
}

std::optional<std::filesystem::path> update_support_folder() { return kept_support_folder.get(); }

void prepare_update_handoff_files(const std::filesystem::path&) {}

UpdateStatusRecord read_update_status_record(const std::filesystem::path& support_folder) {
  UpdateStatusRecord status;
  // Read at start-up: a link is not followed and a FIFO or device in the record's place is
  // refused rather than read, so it can neither hang the start nor feed it without end.
  auto folder = platform::open_absolute_directory(support_folder.native());
  if (!folder) return status;
  platform::OpenOptions options;
  options.access = platform::Access::read;
  options.kind = platform::EntryKind::plain_file;
  auto file = platform::open_beneath(folder->get(), kUpdateStatusFileName, options);
  if (!file) return status;
  std::string text;
  std::byte buffer[4096];
  while (text.size() < 1024 * 1024) {
    auto got = platform::read_some(file->get(), buffer);
    if (!got || *got == 0) break;
    text.append(reinterpret_cast<const char*>(buffer), *got);
  }
  auto parsed = common::parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return status;
  auto schema = parsed->find("schema");
  if (schema == parsed->end() || !schema->is_string() || schema->get<std::string>() != kUpdateStatusSchema) return status;
  status.record = std::move(*parsed);
  status.stored = true;
  return status;
}

std::optional<std::filesystem::path> update_attempt_dir(const std::filesystem::path& local_application_data_folder) {
  std::error_code error;
  std::filesystem::path folder = local_application_data_folder / "update-attempt-v1";
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  return folder;
}

void finish_update_after_restart(const std::filesystem::path&, const std::filesystem::path& attempt_dir) {
  // The attempt's result files are written by the installer, which this build does not carry.
  std::cerr << ("update_attempt_unfinished:" + attempt_dir.string() + "\n");
}

common::Result<void> acceptance_startup_checks(const AcceptanceContext&) {
  return common::fail("update_acceptance_startup_checks_unverified");
}

common::Result<bool> put_command_on_path(const std::filesystem::path&) { return false; }

common::Result<void> update_via_installer(InstallerMode) { return common::fail("update_installer_unavailable"); }

void report_update_failed(const std::filesystem::path& db_path, std::string_view error) {
  nlohmann::json properties = nlohmann::json::object();
  std::string_view code = error.substr(0, error.find(':'));
  properties["reason"] = std::string(code);
  (void)diagnostics::track_product_event(db_path, "desktop.update_failed", properties);
}

}  // namespace quillory::update
