#include "framework/authority.h"

#include <algorithm>
#include <set>
#include <utility>

namespace quillory::framework {

std::optional<OperationName> parse_operation_name(std::string_view call_name) {
  if (!call_name.starts_with(kOperationPrefix)) return std::nullopt;
  std::string_view rest = call_name.substr(kOperationPrefix.size());
  std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return OperationName{rest.substr(0, bar), rest.substr(bar + 1)};
}

std::string operation_identifier(std::string_view module, std::string_view operation) {
  std::string id;
  id.reserve(kOperationPrefix.size() + module.size() + 1 + operation.size());
  id.append(kOperationPrefix).append(module).append("|").append(operation);
  return id;
}

std::string_view call_module_of_manifest(std::string_view manifest_key) {
  constexpr std::string_view core = "core:";
  if (manifest_key.starts_with(core)) return manifest_key.substr(core.size());
  return manifest_key;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point for the last '*'.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

struct Leaf {
  std::string manifest;
  const InterfacePermission* permission;
};

struct Expander {
  const ManifestMap& manifests;
  std::vector<std::string> stack;
  std::vector<Leaf> leaves;

  common::Result<void> expand(std::string_view reference, std::string_view current_manifest) {
    std::string manifest_key;
    std::string name;
    std::size_t colon = reference.rfind(':');
    if (colon == std::string_view::npos) {
      if (current_manifest.empty()) return common::fail("permission_unknown", reference);
      manifest_key = std::string(current_manifest);
      name = std::string(reference);
    } else {
      manifest_key = std::string(reference.substr(0, colon));
      name = std::string(reference.substr(colon + 1));
    }
    std::string full = manifest_key + ":" + name;
    auto manifest = manifests.find(manifest_key);
    if (manifest == manifests.end()) return common::fail("permission_unknown", full);
    if (std::find(stack.begin(), stack.end(), full) != stack.end()) {
      return common::fail("permission_set_cycle", full);
    }

    const PermissionSet* set = nullptr;
    if (name == "default") {
      set = &manifest->second.default_set;
    } else if (auto found = manifest->second.permission_sets.find(name);
               found != manifest->second.permission_sets.end()) {
      set = &found->second;
    }
    if (set != nullptr) {
      stack.push_back(full);
      for (const std::string& member : set->permissions) {
        if (auto expanded = expand(member, manifest_key); !expanded) return expanded;
      }
      stack.pop_back();
      return common::ok();
    }
    auto permission = manifest->second.permissions.find(name);
    if (permission == manifest->second.permissions.end()) {
      return common::fail("permission_unknown", full);
    }
    leaves.push_back(Leaf{manifest_key, &permission->second});
    return common::ok();
  }
};

void add_rule(AllowedOperationTable& table, const std::string& id, const ResolvedOperationRule& rule) {
  auto& rules = table[id];
  if (std::find(rules.begin(), rules.end(), rule) == rules.end()) rules.push_back(rule);
}

bool labels_match(const ResolvedOperationRule& rule, std::string_view window_label,
                  std::string_view webview_label) {
  for (const std::string& pattern : rule.webview_patterns) {
    if (glob_match(pattern, webview_label)) return true;
  }
  for (const std::string& pattern : rule.window_patterns) {
    if (glob_match(pattern, window_label)) return true;
  }
  return false;
}

}  // namespace

common::Result<ResolvedGrants> resolve_capability(const ManifestMap& manifests,
                                                  const InterfaceCapability& capability) {
  Expander expander{manifests, {}, {}};
  for (const std::string& reference : capability.permissions) {
    if (auto expanded = expander.expand(reference, {}); !expanded) {
      return std::unexpected(expanded.error());
    }
  }
  ResolvedGrants grants;
  for (const ExecutionContext& context : capability.contexts) {
    ResolvedOperationRule rule{context, capability.windows, capability.webviews, std::nullopt};
    for (const Leaf& leaf : expander.leaves) {
      std::string_view module = call_module_of_manifest(leaf.manifest);
      for (const std::string& operation : leaf.permission->allowed) {
        add_rule(grants.allowed, operation_identifier(module, operation), rule);
      }
      for (const std::string& operation : leaf.permission->denied) {
        add_rule(grants.denied, operation_identifier(module, operation), rule);
      }
    }
  }
  return grants;
}

bool rule_matches(const ResolvedOperationRule& rule, std::string_view window_label,
                  std::string_view webview_label, const CallOrigin& origin) {
  bool context_ok = false;
  if (rule.context.kind == ExecutionContextKind::local) {
    context_ok = origin.local;
  } else {
    context_ok = !origin.local && glob_match(rule.context.url_pattern, origin.url);
  }
  return context_ok && labels_match(rule, window_label, webview_label);
}

InterfacePermissionAuthority::InterfacePermissionAuthority(
    ManifestMap manifests, AllowedOperationTable allowed, AllowedOperationTable denied,
    ScopeStore command_scopes, GlobalScopeStore global_scopes, bool check_own_commands,
    std::vector<ResolvedOperationRule> own_command_rules)
    : manifests_(std::move(manifests)),
      allowed_(std::move(allowed)),
      denied_(std::move(denied)),
      command_scopes_(std::move(command_scopes)),
      global_scopes_(std::move(global_scopes)),
      check_own_commands_(check_own_commands),
      own_command_rules_(std::move(own_command_rules)) {}

std::optional<std::vector<ResolvedOperationRule>> InterfacePermissionAuthority::resolve(
    std::string_view operation_id, std::string_view window_label, std::string_view webview_label,
    const CallOrigin& origin) const {
  std::lock_guard guard(mutex_);
  if (auto denied = denied_.find(operation_id); denied != denied_.end()) {
    for (const auto& rule : denied->second) {
      if (rule_matches(rule, window_label, webview_label, origin)) return std::nullopt;
    }
  }
  auto allowed = allowed_.find(operation_id);
  if (allowed == allowed_.end()) return std::nullopt;
  std::vector<ResolvedOperationRule> kept;
  for (const auto& rule : allowed->second) {
    if (rule_matches(rule, window_label, webview_label, origin)) kept.push_back(rule);
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::optional<std::vector<ResolvedOperationRule>> InterfacePermissionAuthority::resolve_own_command(
    std::string_view window_label, std::string_view webview_label, const CallOrigin& origin) const {
  std::lock_guard guard(mutex_);
  std::vector<ResolvedOperationRule> kept;
  for (const auto& rule : own_command_rules_) {
    if (rule_matches(rule, window_label, webview_label, origin)) kept.push_back(rule);
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::string not_allowed_text(std::string_view call_name) {
  std::string text = "Command ";
  text.append(call_name).append(" not allowed by ACL");
  return text;
}

std::string not_found_text(std::string_view call_name) {
  std::string text = "Command ";
  text.append(call_name).append(" not found");
  return text;
}

}  // namespace quillory::framework
