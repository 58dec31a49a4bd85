#include "director/coordinator_request.h"

#include <array>

#include "common/path_text.h"
#include "common/text.h"
#include "runtime/director_runtime.h"

namespace quillory::director {
namespace {

// Writes the object straight into the wiping buffer: no text of it ever lands in an ordinary
// string, so no copy of a token or credential outlives the request.
class RequestWriter {
 public:
  void open() { out_.append("{"); }
  common::Result<runtime::SecretBytes> close() {
    out_.append("}");
    if (failed_) {
      out_.wipe();
      return common::fail(std::string(*failed_));
    }
    return std::move(out_);
  }

  void key(std::string_view name) {
    if (!first_) out_.append(",");
    first_ = false;
    text_value(name);
    out_.append(":");
  }

  // A JSON string; an ill-formed UTF-8 sequence becomes U+FFFD.
  void text_value(std::string_view text) {
    static constexpr std::string_view kHex = "0123456789abcdef";
    out_.append("\"");
    std::size_t run = 0;
    auto flush = [&](std::size_t at) {
      if (at > run) out_.append(text.substr(run, at - run));
    };
    for (std::size_t at = 0; at < text.size();) {
      const auto c = static_cast<unsigned char>(text[at]);
      if (c >= 0x80) {
        const auto sequence = common::utf8_sequence_at(text, at);
        if (!sequence.valid) {
          flush(at);
          out_.append("\xEF\xBF\xBD");
          run = at + sequence.length;
        }
        at += sequence.length;
        continue;
      }
      if (c >= 0x20 && c != '"' && c != '\\') {
        ++at;
        continue;
      }
      flush(at);
      switch (c) {
        case '"': out_.append("\\\""); break;
        case '\\': out_.append("\\\\"); break;
        case '\b': out_.append("\\b"); break;
        case '\f': out_.append("\\f"); break;
        case '\n': out_.append("\\n"); break;
        case '\r': out_.append("\\r"); break;
        case '\t': out_.append("\\t"); break;
        default: {
          const std::array<char, 6> escaped{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          out_.append({escaped.data(), escaped.size()});
        }
      }
      run = ++at;
    }
    flush(text.size());
    out_.append("\"");
  }

  void path_value(std::string_view path) {
    auto written = common::write_path_text(path);
    if (!written) {
      if (!failed_) failed_ = written.error().text();
      out_.append("null");
      return;
    }
    text_value(path);
  }

  void raw(std::string_view bytes) { out_.append(bytes); }
  void null_value() { out_.append("null"); }
  void bool_value(bool value) { out_.append(value ? "true" : "false"); }
  void number_value(std::uint64_t value) { out_.append(std::to_string(value)); }
  void json_value(const nlohmann::ordered_json& value) {
    out_.append(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  }
  void text_list(std::span<const std::string> list) {
    out_.append("[");
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out_.append(",");
      text_value(list[i]);
    }
    out_.append("]");
  }

  // Members of a nested object, keys written by the caller in order.
  void member(std::string_view name, bool first) {
    if (!first) out_.append(",");
    text_value(name);
    out_.append(":");
  }

 private:
  runtime::SecretBytes out_;
  bool first_ = true;
  std::optional<std::string> failed_;
};

}  // namespace

common::Result<runtime::SecretBytes> write_coordinator_turn_request(const CoordinatorTurnRequest& r) {
  RequestWriter w;
  auto text = [&](std::string_view name, std::string_view value) {
    w.key(name);
    w.text_value(value);
  };
  auto text_if = [&](std::string_view name, const std::optional<std::string_view>& value) {
    if (value) text(name, *value);
  };
  auto text_or_null = [&](std::string_view name, const std::optional<std::string_view>& value) {
    w.key(name);
    value ? w.text_value(*value) : w.null_value();
  };
  auto path = [&](std::string_view name, std::string_view value) {
    w.key(name);
    w.path_value(value);
  };
  auto path_if = [&](std::string_view name, const std::optional<std::string_view>& value) {
    if (value) path(name, *value);
  };
  auto path_or_null = [&](std::string_view name, const std::optional<std::string_view>& value) {
    w.key(name);
    value ? w.path_value(*value) : w.null_value();
  };
  auto boolean = [&](std::string_view name, bool value) {
    w.key(name);
    w.bool_value(value);
  };
  auto boolean_if = [&](std::string_view name, bool value) {
    if (value) boolean(name, true);
  };
  auto number_if = [&](std::string_view name, const std::optional<std::uint64_t>& value) {
    if (!value) return;
    w.key(name);
    w.number_value(*value);
  };
  auto list_if = [&](std::string_view name, std::span<const std::string> list) {
    if (list.empty()) return;
    w.key(name);
    w.text_list(list);
  };

  w.open();
  text("mode", r.mode);
  text("assetToolScope", r.asset_tool_scope == 0 ? "all" : "approved_catalog_only");
  text("serverUrl", r.server_url);
  text("localClientId", r.local_client_id);
  text("chatId", r.chat_id);
  boolean("generateTitle", r.generate_title);
  text("operationId", r.operation_id);
  path("selectedProjectRootPath", r.selected_project_root_path);
  path("supportRootPath", r.support_root_path);
  path("appSupportRootPath", r.app_support_root_path);
  path("nodePath", r.node_path);
  path("codexCommandPath", r.codex_command_path);
  text("codexRuntimeIdentity", r.codex_runtime_identity);
  text("message", r.message);
  text("providerToken", r.provider_token);
  text_or_null("renewalToken", r.renewal_token);
  number_if("providerTokenLifetimeMs", r.provider_token_lifetime_ms);
  path_or_null("assetAuthorityDescriptorPath", r.asset_authority_descriptor_path);
  path_or_null("stageCapabilityAuthorityDescriptorPath", r.stage_capability_authority_descriptor_path);
  path_if("connectedAuthPath", r.connected_auth_path);
  path_if("connectedAuthStorePath", r.connected_auth_store_path);
  text_if("connectedModel", r.connected_model);
  number_if("modelContextWindow", r.model_context_window);
  text_if("openRouterCreatorModel", r.open_router_creator_model);
  text_if("openRouterCreatorCredential", r.open_router_creator_credential);
  text_if("openRouterCreatorEffort", r.open_router_creator_effort);
  text_if("localModelKey", r.local_model_key);
  text_if("localModelRuntimeUrl", r.local_model_runtime_url);
  text_if("localModelRuntimeCredential", r.local_model_runtime_credential);
  if (r.local_model_context_tokens) number_if("localModelContextTokens", *r.local_model_context_tokens);
  text_if("localModelEffort", r.local_model_effort);
  text_if("instructionsCredential", r.instructions_credential);
  path_if("claudeCodeCommandPath", r.claude_code_command_path);
  text_if("claudeCodeModel", r.claude_code_model);
  text_if("claudeCodeEffort", r.claude_code_effort);
  text_if("claudeCodePermissionMode", r.claude_code_permission_mode);
  if (!r.mcp_connectors.empty()) {
    w.key("mcpConnectors");
    w.raw("[");
    for (std::size_t i = 0; i < r.mcp_connectors.size(); ++i) {
      const auto& connector = r.mcp_connectors[i];
      if (i > 0) w.raw(",");
      w.raw("{");
      w.member("id", true);
      w.text_value(connector.id);
      w.member("name", false);
      w.text_value(connector.name);
      w.member("url", false);
      w.text_value(connector.url);
      w.member("credential", false);
      w.text_value(connector.credential);
      if (connector.repository) {
        w.member("repository", false);
        w.text_value(*connector.repository);
      }
      w.raw("}");
    }
    w.raw("]");
  }
  text_if("codexSandbox", r.codex_sandbox);
  boolean_if("browserSession", r.browser_session);
  text_if("codexEffort", r.codex_effort);
  text_if("codexApprovals", r.codex_approvals);
  text_if("turnKind", r.turn_kind);
  boolean_if("conceptSheetPressed", r.concept_sheet_pressed);
  boolean_if("compactFirst", r.compact_first);
  if (r.claude_code_environment) {
    w.key("claudeCodeEnvironment");
    w.raw("{");
    bool first = true;
    for (const auto& [name, value] : *r.claude_code_environment) {
      w.member(name, first);
      w.text_value(value);
      first = false;
    }
    w.raw("}");
  }
  path_or_null("godotEditorPath", r.godot_editor_path);
  if (r.godot_engine) {
    w.key("godotEngine");
    w.json_value(*r.godot_engine);
  }
  path_if("stageAssetsRootPath", r.stage_assets_root_path);
  path_if("jobOwnerPath", r.job_owner_path);
  text_or_null("threadId", r.thread_id);
  w.key("timeoutMs");
  w.number_value(r.timeout_ms);
  text("writeLane", r.write_lane == WriteLane::generic ? "generic" : "legacy_stage_owned");
  text_if("worldKind", r.world_kind);
  w.key("attachments");
  w.raw("[");
  for (std::size_t i = 0; i < r.attachments.size(); ++i) {
    const auto& attachment = r.attachments[i];
    if (i > 0) w.raw(",");
    w.raw("{");
    w.member("kind", true);
    w.text_value(attachment.is_text ? "text" : "image");
    w.member("path", false);
    w.path_value(attachment.staged_path);
    w.member("displayName", false);
    w.text_value(attachment.display_name);
    w.member("sha256", false);
    w.text_value(attachment.sha256);
    w.raw("}");
  }
  w.raw("]");
  w.key("assetReferences");
  w.raw("[");
  for (std::size_t i = 0; i < r.asset_references.size(); ++i) {
    if (i > 0) w.raw(",");
    w.json_value(r.asset_references[i]);
  }
  w.raw("]");
  boolean("gameDevNotes", r.game_dev_notes);
  list_if("notesShown", r.notes_shown);
  boolean("buildTips", r.build_tips);
  list_if("tipsShown", r.tips_shown);
  list_if("tuneKept", r.tune_kept);
  list_if("pluginsInstalled", r.plugins_installed);
  list_if("heldElsewhere", r.held_elsewhere);
  if (r.launch) {
    w.key("launch");
    w.json_value(*r.launch);
  }
  text_if("earlierConversation", r.earlier_conversation);
  return w.close();
}

std::optional<std::string_view> claude_code_permission_mode(std::string_view access) {
  if (access == "ask") return "default";
  if (access == "plan") return "plan";
  if (access == "full") return "bypassPermissions";
  if (access == "edits") return "acceptEdits";
  return std::nullopt;
}

std::expected<RequestArgumentPaths, DirectorFailure> process_request_argument_paths(
    const RequestArgumentPaths& paths) {
  std::optional<DirectorFailure> failure;
  auto processed = [&](const std::string& path) -> std::string {
    if (failure) return {};
    auto argument = runtime::process_argument_path(path);
    if (!argument) {
      failure = DirectorFailure{};
      failure->code = argument.error().text();
      failure->close = true;
      return {};
    }
    return std::move(*argument);
  };
  auto processed_optional = [&](const std::optional<std::string>& path) -> std::optional<std::string> {
    if (!path) return std::nullopt;
    return processed(*path);
  };
  RequestArgumentPaths out;
  out.node_path = processed(paths.node_path);
  out.codex_command_path = processed(paths.codex_command_path);
  out.selected_project_root_path = processed(paths.selected_project_root_path);
  out.claude_code_command_path = processed_optional(paths.claude_code_command_path);
  out.godot_editor_path = processed_optional(paths.godot_editor_path);
  out.job_owner_path = processed_optional(paths.job_owner_path);
  if (failure) return std::unexpected(std::move(*failure));
  return out;
}

}  // namespace quillory::director
