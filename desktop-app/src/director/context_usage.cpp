#include "director/context_usage.h"

#include <cstdio>
#include <span>
#include <string>
#include <system_error>

#include "common/uuid.h"
#include "dispatch/dispatcher.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
#include "platform/file_ops.h"
#include "platform/whole_file.h"

namespace quillory::director {

namespace {

constexpr std::size_t kChatIdMaxBytes = 128;

bool chat_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

common::Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes) {
  std::error_code made;
  std::filesystem::create_directories(target.parent_path(), made);  // a failure shows in the open below
  auto folder = platform::open_absolute_directory(target.parent_path().string());
  if (!folder) return common::fail(folder.error().text());
  const std::string temporary = "." + target.filename().string() + ".tmp-" + common::new_uuid_v4();
  platform::OpenOptions options;
  options.access = platform::Access::write;
  options.disposition = platform::Disposition::create_new;
  options.kind = platform::EntryKind::plain_file;
  auto file = platform::open_beneath(folder->get(), temporary, options);
  if (!file) return common::fail(file.error().text());
  auto written = platform::write_all(file->get(), std::as_bytes(std::span<const char>(bytes.data(), bytes.size())));
  if (written) written = platform::sync_data_fd(file->get());
  file->reset();
  if (written) written = platform::rename_beneath(folder->get(), temporary, folder->get(),
                                                  target.filename().string(), false);
  if (!written) {
    (void)platform::remove_beneath(folder->get(), temporary, false);
    return common::fail(written.error().text());
  }
  return {};
}

}  // namespace

std::optional<std::filesystem::path> chat_context_file_path(const std::filesystem::path& support,
                                                            std::string_view chat_id) {
  if (chat_id.empty() || chat_id.size() > kChatIdMaxBytes) return std::nullopt;
  for (char c : chat_id) {
    if (!chat_id_char(c)) return std::nullopt;
  }
  return support / kChatContextFolder / (std::string(chat_id) + ".json");
}

void write_chat_context_usage(const std::filesystem::path& support, std::string_view chat_id,
                              std::string_view thread_id, const ContextUsage& usage) {
  auto path = chat_context_file_path(support, chat_id);
  if (!path) return;
  nlohmann::ordered_json record;
  record["threadId"] = std::string(thread_id);
  record["usedTokens"] = usage.used_tokens;
  record["windowTokens"] = usage.window_tokens ? nlohmann::ordered_json(*usage.window_tokens) : nullptr;
  if (auto kept = replace_file(*path, record.dump()); !kept) {
    std::fprintf(stderr, "chat_context_usage_unkept:%s\n", kept.error().text().c_str());
  }
}

common::Result<nlohmann::json> chat_context_usage(const std::filesystem::path& db_path,
                                                  const std::filesystem::path& support, std::string_view chat_id) {
  auto connection = local_state::open_local_state_db(db_path);
  if (!connection) return std::unexpected(connection.error());
  auto chat = local_state::get_chat(*connection, chat_id);
  if (!chat) return std::unexpected(chat.error());
  if (!*chat) return common::fail("chat_context_chat_missing");
  auto path = chat_context_file_path(support, chat_id);
  if (!path) return nlohmann::json(nullptr);
  auto bytes = platform::read_whole_file(*path);
  if (!bytes) return nlohmann::json(nullptr);
  nlohmann::json record;
  try {
    record = nlohmann::json::parse(*bytes);
  } catch (const nlohmann::json::parse_error& error) {
    return common::fail(std::string("chat_context_usage_unreadable:") + error.what());
  }
  std::optional<std::string> thread;
  if (record.is_object()) {
    if (auto found = record.find("threadId"); found != record.end() && found->is_string()) {
      thread = found->get<std::string>();
    }
  }
  if (thread != (*chat)->app_server_thread_id) return nlohmann::json(nullptr);
  auto member = [&](const char* key) {
    if (!record.is_object()) return nlohmann::json(nullptr);
    auto found = record.find(key);
    return found == record.end() ? nlohmann::json(nullptr) : *found;
  };
  return nlohmann::json{{"usedTokens", member("usedTokens")}, {"windowTokens", member("windowTokens")}};
}

void register_context_usage_command(dispatch::Dispatcher& dispatcher, DirectorCommandHooks hooks) {
  dispatcher.add_async<"chat_context_usage">(
      [hooks = std::move(hooks)](dispatch::CommandCall& call) -> dispatch::CommandOutcome {
        auto db_path = hooks.database_path(call);
        if (!db_path) return db_path.error();
        auto support = hooks.support_folder(call);
        if (!support) return support.error();
        auto chat_id = dispatch::read_argument<std::string>(call, "chatId");
        if (!chat_id) return chat_id.error();
        return dispatch::CommandOutcome::blocking(
            [db_path = std::move(*db_path), support = std::move(*support),
             chat_id = std::move(*chat_id)]() -> dispatch::CommandOutcome {
              auto answer = chat_context_usage(db_path, support, chat_id);
              if (!answer) return answer.error();
              return std::move(*answer);
            });
      });
}

}  // namespace quillory::director
