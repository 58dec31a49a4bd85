#include "chat/first_message_files.h"

#include "common/text.h"
#include "common/thread.h"
#include "director/attachments.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
#include "path_policy/create_directory.h"
#include "path_policy/directory_flush.h"
#include "path_policy/project_root.h"
#include "path_policy/root_binding.h"
#include "path_policy/rooted_read.h"
#include "path_policy/write_new.h"
#include "platform/system_error.h"

namespace quillory::chat {
namespace {

constexpr std::string_view kReferencesFolder = "references";
constexpr int kMaxCandidate = 999;

bool is_replaced_character(char32_t c) {
  switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|': return true;
    default: return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
  }
}

std::string candidate_name(std::string_view stem, std::string_view extension, int n) {
  if (n == 1) return std::string(stem) + std::string(extension);
  return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

// The create's answer when the name was taken between the probe and the create.
bool is_exists_failure(const common::ErrorText& error) {
  return error.text() == common::ErrorText("project_rooted_write_new_open_failed",
                                           platform::SystemError::of(platform::ErrorClass::exists).text())
                             .text();
}

}  // namespace

std::string first_message_copy_name(std::string_view display_name) {
  std::string out;
  for (std::size_t at = 0; at < display_name.size();) {
    const auto decoded = common::utf8_sequence_at(display_name, at);
    const auto length = decoded.length == 0 ? 1 : decoded.length;
    if (decoded.valid && is_replaced_character(decoded.value)) out += '_';
    else out.append(display_name.substr(at, length));
    at += length;
  }
  std::string trimmed(common::trim_unicode_white_space(out));
  return trimmed.empty() ? std::string("file") : trimmed;
}

common::Result<std::vector<std::string>> copy_first_message_files(const std::filesystem::path& database_path,
                                                                  std::string_view chat_id,
                                                                  const std::vector<std::string>& paths) {
  auto loaded = director::load_director_attachments(paths);
  if (!loaded) return std::unexpected(loaded.error());
  auto connection = local_state::open_local_state_db(database_path);
  if (!connection) return std::unexpected(connection.error());
  auto chat = local_state::get_chat(*connection, chat_id);
  if (!chat) return std::unexpected(chat.error());
  if (!*chat) return common::fail("first_message_files_chat_missing");
  auto root = path_policy::open_project_root((*chat)->folder_path, (*chat)->folder_filesystem_identity);
  if (!root) return std::unexpected(root.error());
  if (auto bound = path_policy::verify_project_root_binding(*root); !bound) return std::unexpected(bound.error());
  if (auto made = path_policy::project_rooted_create_dir_all(*root, kReferencesFolder); !made)
    return std::unexpected(made.error());

  std::vector<std::string> resources;
  for (const auto& file : *loaded) {
    const auto name = first_message_copy_name(file.display_name);
    const auto dot = name.rfind('.');
    const bool split = dot != std::string::npos && dot != 0;
    const std::string_view stem = split ? std::string_view(name).substr(0, dot) : std::string_view(name);
    const std::string_view extension = split ? std::string_view(name).substr(dot) : std::string_view();
    std::optional<std::string> written;
    for (int n = 1; n <= kMaxCandidate && !written; ++n) {
      const auto candidate = candidate_name(stem, extension, n);
      const auto relative = std::string(kReferencesFolder) + "/" + candidate;
      // Only a name the guarded open finds absent is free; a link, FIFO or unreadable entry
      // under that name is someone's and is left alone.
      auto probe = path_policy::project_rooted_read_optional(*root, relative, 0);
      if (!probe || *probe) continue;
      auto created = path_policy::project_rooted_write_new(*root, relative, std::string_view(file.bytes));
      if (created) {
        written = candidate;
      } else if (!is_exists_failure(created.error())) {
        return std::unexpected(created.error());
      }
    }
    if (!written) return common::fail("first_message_files_name_exhausted");
    resources.push_back("res://" + std::string(kReferencesFolder) + "/" + *written);
  }
  if (auto synced = path_policy::project_rooted_sync_root(*root); !synced) return std::unexpected(synced.error());
  return resources;
}

std::optional<native::WorldKind> parse_world_kind(std::optional<std::string_view> text) {
  if (!text) return native::WorldKind::unset;
  const auto trimmed = common::trim_unicode_white_space(*text);
  if (trimmed.empty() || trimmed == "unset") return native::WorldKind::unset;
  if (trimmed == "2d") return native::WorldKind::two_d;
  if (trimmed == "3d") return native::WorldKind::three_d;
  return std::nullopt;
}

common::Result<native::CreatedProjectChat> run_project_chat_creation(std::optional<std::string_view> world_kind,
                                                                     const ProjectChatCreation& creation) {
  const auto kind = parse_world_kind(world_kind);
  if (!kind) return common::fail("project_world_kind_unrecognised");
  std::optional<common::Result<native::CreatedProjectChat>> answer;
  auto worker = common::spawn_named("quillory-project-create", [&] { answer = creation(*kind); });
  if (!worker) return std::unexpected(worker.error());
  worker->join();
  // The thread catches what escapes the creation and logs it; no answer means it ended that way.
  if (!answer) return common::fail("project_create_worker_panicked");
  return std::move(*answer);
}

common::Result<native::CreatedProjectChat> create_project_chat_worker(const std::filesystem::path& database_path,
                                                                      std::string_view title,
                                                                      std::string_view parent_folder,
                                                                      std::optional<std::string_view> world_kind) {
  return run_project_chat_creation(world_kind, [&](native::WorldKind kind) {
    return native::create_project_with_chat(database_path, title, parent_folder, kind);
  });
}

common::Result<native::CreatedProjectChat> create_project_chat_in_place_worker(
    const std::filesystem::path& database_path, std::string_view folder, std::string_view project_name,
    std::optional<std::string_view> world_kind) {
  return run_project_chat_creation(world_kind, [&](native::WorldKind kind) {
    return native::create_project_in_place_with_chat(database_path, folder, project_name, kind);
  });
}

}  // namespace quillory::chat
