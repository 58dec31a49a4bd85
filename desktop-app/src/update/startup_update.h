#pragma once
// What the start-up needs of the update entry point: the updater's start-up acknowledgement,
// the release-test acceptance ticket and its checks, the update status record, the folders the
// update code keeps, and the work after an update's restart.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace quillory::update {

inline constexpr std::string_view kWithheldStartupAckOption = "--quillory-update-withheld-startup-ack";
inline constexpr std::string_view kWithheldStartupTreeOption = "--quillory-update-withheld-startup-tree";
inline constexpr std::string_view kHistoricalWedgeOption = "--quillory-update-historical-wedge";
inline constexpr std::string_view kHistoricalWedgeTreeOption = "--quillory-update-historical-wedge-tree";
inline constexpr std::string_view kAcceptanceTicketVariable = "QUILLORY_DAVU662_ACCEPTANCE_TICKET";

// The updater's acknowledgement that it restarted the program: one option pair, each with its
// value (the withheld start-up, or the historical wedge, with the installed tree it names).
struct UpdateStartupAck {
  bool historical_wedge = false;
  std::string acknowledgement;
  std::string tree;
  friend bool operator==(const UpdateStartupAck&, const UpdateStartupAck&) = default;
};

// None when no option is given; "update_startup_ack_arguments_invalid" for an option without a
// value, a repeated option, a half pair or both pairs at once.
common::Result<std::optional<UpdateStartupAck>> read_update_startup_ack();
common::Result<std::optional<UpdateStartupAck>> read_update_startup_ack_from(const std::vector<std::string>& arguments);

struct AcceptanceTicket {
  std::string initial_version;
  std::string initial_tree_digest;
};

// None when the ticket variable is not set. A ticket must be proved by the release test's
// signed evidence, which this build cannot check: a named ticket is refused with
// "update_acceptance_ticket_unverified" rather than trusted.
common::Result<std::optional<AcceptanceTicket>> read_acceptance_ticket(const std::optional<UpdateStartupAck>& ack,
                                                                       std::int64_t now_utc_seconds);

struct AcceptanceAuthority {
  std::filesystem::path support_folder;
};

common::Result<AcceptanceAuthority> check_acceptance_home_authority(const AcceptanceTicket& ticket,
                                                                    const std::filesystem::path& support_folder);
// The installed tree's digest.
common::Result<std::string> check_acceptance_installed_tree(const AcceptanceAuthority& authority);

// Kept in the application state while the program runs under an acceptance ticket.
struct AcceptanceContext {
  AcceptanceTicket ticket;
  std::optional<AcceptanceAuthority> authority;
};

// Nothing, or "windows_update_support_root_unavailable" / "windows_update_support_root_mismatch.<kind>"
// when an update named another support root for this run.
common::Result<void> check_update_support_root(const std::filesystem::path& support_folder);

// Opens the release-test install handshake when the acceptance variable asks for it.
void open_install_handshake(const std::filesystem::path& support_folder);

// Keeps the support folder for the update code; the first call wins.
void set_update_support_folder(const std::filesystem::path& support_folder);
std::optional<std::filesystem::path> update_support_folder();

// Handles the update entry point's hand-off files in the application-data folder at start.
void prepare_update_handoff_files(const std::filesystem::path& application_data_folder);

inline constexpr std::string_view kUpdateStatusFileName = "local-update-status-v2.json";
inline constexpr std::string_view kUpdateStatusSchema = "quillory.local-update-status.v2";

// The update status record read at start: the stored record when one of the right schema is
// there, else an empty one.
struct UpdateStatusRecord {
  nlohmann::json record = nlohmann::json::object();
  bool stored = false;
};
UpdateStatusRecord read_update_status_record(const std::filesystem::path& support_folder);

// The folder of the last update attempt ("update-attempt-v1" under the local application-data
// folder), or none.
std::optional<std::filesystem::path> update_attempt_dir(const std::filesystem::path& local_application_data_folder);

// Records the outcome of the update whose attempt folder is given.
void finish_update_after_restart(const std::filesystem::path& db_path, const std::filesystem::path& attempt_dir);

// The update-acceptance checks of a restart under a ticket; fatal for the start when failing.
common::Result<void> acceptance_startup_checks(const AcceptanceContext& context);

// Makes sure the console launcher can be found from a shell; true when something changed.
// Nothing here keeps a user Path to edit, so nothing ever changes.
common::Result<bool> put_command_on_path(const std::filesystem::path& install_folder);

enum class InstallerMode { update, repair };
// Starts the downloaded installer. This build carries no installer to start:
// "update_installer_unavailable".
common::Result<void> update_via_installer(InstallerMode mode);

// Records desktop.update_failed with the error's reason.
void report_update_failed(const std::filesystem::path& db_path, std::string_view error);

}  // namespace quillory::update
