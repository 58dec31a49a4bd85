#pragma once
// The permission model of the pages' calls: module manifests, grants resolved into a table of
// allowed operations, and the check made at every call.
//
// Operations of the framework are called as "plugin:<module>|<operation>" ("plugin:window|minimize");
// that text is also the operation's identifier in the tables. Manifests are keyed
// "core:<module>" for the framework's core modules, the plug-in's name otherwise ("dialog").
// Permissions are referenced as "<manifest>:<permission>" ("core:window:allow-minimize"), a
// manifest's default set as "<manifest>:default".

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace quillory::framework {

inline constexpr std::string_view kOperationPrefix = "plugin:";

struct OperationName {
  std::string_view module;     // "window"
  std::string_view operation;  // "minimize"
};

// The module and operation of a framework call name; nullopt for a name outside that form,
// which is one of the program's own commands.
std::optional<OperationName> parse_operation_name(std::string_view call_name);

// "plugin:<module>|<operation>".
std::string operation_identifier(std::string_view module, std::string_view operation);

// The call module of a manifest key: "core:window" -> "window", "dialog" -> "dialog".
std::string_view call_module_of_manifest(std::string_view manifest_key);

// Glob match of a label: '*' any run of characters, '?' one character, everything else itself.
bool glob_match(std::string_view pattern, std::string_view text);

struct InterfacePermission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed;  // operation names of the manifest's module
  std::vector<std::string> denied;
  std::optional<std::vector<std::string>> platforms;  // absent: every platform
  std::optional<std::string> version;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // Member references: a local permission or set name, or "<manifest>:<name>".
  std::vector<std::string> permissions;
};

struct InterfacePermissionManifest {
  PermissionSet default_set;
  std::map<std::string, InterfacePermission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
  bool has_global_scope_schema = false;
};

using ManifestMap = std::map<std::string, InterfacePermissionManifest, std::less<>>;

enum class ExecutionContextKind { local, remote };

struct ExecutionContext {
  ExecutionContextKind kind = ExecutionContextKind::local;
  std::string url_pattern;  // remote only; a glob over the calling page's URL
  friend bool operator==(const ExecutionContext&, const ExecutionContext&) = default;
};

struct ResolvedOperationRule {
  ExecutionContext context;
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  std::optional<std::uint64_t> scope_key;
  friend bool operator==(const ResolvedOperationRule&, const ResolvedOperationRule&) = default;
};

using AllowedOperationTable = std::map<std::string, std::vector<ResolvedOperationRule>, std::less<>>;
using ScopeStore = std::map<std::uint64_t, std::vector<nlohmann::json>>;
using GlobalScopeStore = std::map<std::string, std::vector<nlohmann::json>, std::less<>>;

// One grant: which windows and pages receive which permissions.
struct InterfaceCapability {
  std::string identifier;
  std::string description;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<ExecutionContext> contexts;  // local and/or remote URL patterns
  std::vector<std::string> permissions;    // references
};

struct ResolvedGrants {
  AllowedOperationTable allowed;
  AllowedOperationTable denied;
};

// Expands the capability's permission references through the manifests (sets recursively)
// into one rule per allowed (or denied) operation. Unknown references fail with
// "permission_unknown:<reference>"; a cycle of sets with "permission_set_cycle:<reference>".
common::Result<ResolvedGrants> resolve_capability(const ManifestMap& manifests,
                                                  const InterfaceCapability& capability);

// Where a call comes from: the program's own pages (its origin or another scheme the program
// serves itself) are local, every other page is remote with its URL.
struct CallOrigin {
  bool local = false;
  std::string url;
};

// The authority consulted at every call. Built once; reads are serialised by one lock that is
// held only for the lookup.
class InterfacePermissionAuthority {
 public:
  InterfacePermissionAuthority(ManifestMap manifests, AllowedOperationTable allowed,
                               AllowedOperationTable denied, ScopeStore command_scopes,
                               GlobalScopeStore global_scopes, bool check_own_commands,
                               std::vector<ResolvedOperationRule> own_command_rules);

  // The matching rules of a framework operation, or nullopt when the call is refused (denied,
  // not in the table, or no rule matches the origin and the labels).
  std::optional<std::vector<ResolvedOperationRule>> resolve(std::string_view operation_id,
                                                            std::string_view window_label,
                                                            std::string_view webview_label,
                                                            const CallOrigin& origin) const;

  // Whether the program's own commands are looked up too.
  bool checks_own_commands() const { return check_own_commands_; }
  // The matching own-command rules, or nullopt when refused. Only meaningful when checked.
  std::optional<std::vector<ResolvedOperationRule>> resolve_own_command(
      std::string_view window_label, std::string_view webview_label, const CallOrigin& origin) const;

  const ManifestMap& manifests() const { return manifests_; }
  const AllowedOperationTable& allowed() const { return allowed_; }
  const AllowedOperationTable& denied() const { return denied_; }
  const ScopeStore& command_scopes() const { return command_scopes_; }
  const GlobalScopeStore& global_scopes() const { return global_scopes_; }
  const std::vector<ResolvedOperationRule>& own_command_rules() const { return own_command_rules_; }

 private:
  ManifestMap manifests_;
  AllowedOperationTable allowed_;
  AllowedOperationTable denied_;
  ScopeStore command_scopes_;
  GlobalScopeStore global_scopes_;
  bool check_own_commands_ = false;
  std::vector<ResolvedOperationRule> own_command_rules_;
  mutable std::mutex mutex_;
};

// Whether one rule admits a call from this origin and these labels.
bool rule_matches(const ResolvedOperationRule& rule, std::string_view window_label,
                  std::string_view webview_label, const CallOrigin& origin);

// "Command <name> not allowed by ACL".
std::string not_allowed_text(std::string_view call_name);
// "Command <name> not found".
std::string not_found_text(std::string_view call_name);

}  // namespace quillory::framework
