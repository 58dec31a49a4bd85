#include "director/attachment_commands.h"

#include <future>
#include <memory>
#include <utility>

#include "dispatch/dispatcher.h"
#include "director/pasted_attachments.h"
#include "director/turn_attachments.h"
#include "platform/clipboard.h"

namespace quillory::director {
namespace {

using dispatch::CommandCall;
using dispatch::CommandOutcome;
using Shared = std::shared_ptr<const AttachmentCommandHooks>;

CommandOutcome answer(const common::Result<std::vector<PendingAttachment>>& attachments) {
  if (!attachments) return attachments.error();
  auto text = write_pending_attachments(*attachments);
  if (!text) return text.error();
  return CommandOutcome::json_text(std::move(*text));
}

// The staging services answer bare codes; the interface reads them behind the command prefix.
CommandOutcome staged_answer(const common::Result<std::vector<PendingAttachment>>& staged) {
  if (!staged) return common::ErrorText("director_attachment_" + staged.error().text());
  return answer(staged);
}

CommandOutcome check_paths(const std::vector<std::string>& paths, bool images_allowed) {
  std::vector<AttachmentCandidate> candidates;
  candidates.reserve(paths.size());
  for (const auto& path : paths) candidates.push_back({path});
  return answer(attachment_images_allowed(candidates, images_allowed));
}

// Missing or null counts as allowed.
common::Result<bool> images_allowed_of(const CommandCall& call) {
  auto allowed = dispatch::read_argument<std::optional<bool>>(call, "imagesAllowed");
  if (!allowed) return std::unexpected(allowed.error());
  return allowed->value_or(true);
}

common::Result<std::string> support_root_of(const AttachmentCommandHooks& hooks, const CommandCall& call) {
  auto folder = hooks.support_folder ? hooks.support_folder(call) : std::nullopt;
  if (!folder) return common::fail("director_attachment_staging_failed");
  return folder->string();
}

CommandOutcome inspect_dropped(const CommandCall& call) {
  auto paths = dispatch::read_argument<std::vector<std::string>>(call, "paths");
  if (!paths) return paths.error();
  auto allowed = images_allowed_of(call);
  if (!allowed) return allowed.error();
  return CommandOutcome::blocking(
      [paths = std::move(*paths), allowed = *allowed] { return check_paths(paths, allowed); },
      std::string(kAttachmentPickerFailed));
}

CommandOutcome pick(const Shared& hooks, const CommandCall& call) {
  auto allowed = images_allowed_of(call);
  if (!allowed) return allowed.error();
  return CommandOutcome::blocking(
      [hooks, app = call.app, allowed = *allowed]() -> CommandOutcome {
        if (!hooks->show_attachment_picker) return common::ErrorText("attachment_picker_unavailable");
        auto chosen = hooks->show_attachment_picker(app, allowed);
        if (!chosen) return chosen.error();
        if (chosen->empty()) return CommandOutcome::json_text("[]");
        return check_paths(*chosen, allowed);
      },
      std::string(kAttachmentPickerFailed));
}

CommandOutcome paste(const Shared& hooks, const CommandCall& call) {
  auto root = support_root_of(*hooks, call);
  return CommandOutcome::blocking(
      [hooks, app = call.app, root = std::move(root)]() -> CommandOutcome {
        auto picture = hooks->read_clipboard_picture ? hooks->read_clipboard_picture(app) : std::nullopt;
        if (!picture) return CommandOutcome::json_text("[]");
        if (!root) return root.error();
        return staged_answer(stage_clipboard_image(*picture, *root));
      },
      std::string(kAttachmentClipboardFailed));
}

CommandOutcome stage_pasted(const Shared& hooks, const CommandCall& call) {
  auto data = dispatch::read_argument<std::string>(call, "data");
  if (!data) return data.error();
  auto root = support_root_of(*hooks, call);
  return CommandOutcome::blocking(
      [data = std::move(*data), root = std::move(root)]() -> CommandOutcome {
        auto bytes = decode_pasted_picture(data);
        if (!bytes) return common::ErrorText("director_attachment_" + bytes.error().text());
        if (!root) return root.error();
        return staged_answer(stage_clipboard_image(*bytes, *root));
      },
      std::string(kAttachmentClipboardFailed));
}

CommandOutcome stage_text(const Shared& hooks, const CommandCall& call) {
  auto text = dispatch::read_argument<std::string>(call, "text");
  if (!text) return text.error();
  auto root = support_root_of(*hooks, call);
  return CommandOutcome::blocking(
      [text = std::move(*text), root = std::move(root)]() -> CommandOutcome {
        if (!root) return root.error();
        return staged_answer(stage_pasted_text(text, *root));
      },
      std::string(kAttachmentStagingTaskFailed));
}

}  // namespace

std::optional<std::string> read_clipboard_picture_on_main_thread(const std::optional<framework::AppHandle>& app) {
  if (!app) return std::nullopt;
  // Only the task holds the promise: a task the ending event loop drops breaks it instead of
  // leaving this wait without an end.
  std::promise<std::optional<std::string>> done;
  auto future = done.get_future();
  auto task = [done = std::make_shared<std::promise<std::optional<std::string>>>(std::move(done))] {
    done->set_value(platform::read_clipboard_picture(
        [](std::string_view bytes) { return sniff_picture_type(bytes).has_value(); }));
  };
  if (!app->run_on_main_thread(std::move(task))) return std::nullopt;
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // no clipboard read happened: no picture
  }
}

void register_attachment_commands(dispatch::Dispatcher& dispatcher, AttachmentCommandHooks hooks) {
  auto shared = std::make_shared<const AttachmentCommandHooks>(std::move(hooks));
  dispatcher.add_async<"inspect_dropped_attachments">([](CommandCall& call) { return inspect_dropped(call); });
  dispatcher.add_async<"pick_director_attachments">([shared](CommandCall& call) { return pick(shared, call); });
  dispatcher.add_async<"paste_director_attachments">([shared](CommandCall& call) { return paste(shared, call); });
  dispatcher.add_async<"stage_pasted_attachment">([shared](CommandCall& call) { return stage_pasted(shared, call); });
  dispatcher.add_async<"stage_text_attachment">([shared](CommandCall& call) { return stage_text(shared, call); });
}

}  // namespace quillory::director
