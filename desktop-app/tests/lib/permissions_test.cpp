#include "lib/permissions.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace quillory::lib {
namespace {

using framework::CallOrigin;

TEST(Permissions, ManifestsDeclareTwoPermissionsPerOperation) {
  framework::ManifestMap manifests = interface_permission_manifests();
  const std::map<std::string, std::size_t> operations = {
      {"core", 0},       {"core:app", 12},      {"core:event", 4}, {"core:image", 5},    {"core:menu", 22},
      {"core:path", 8},  {"core:resources", 1}, {"core:tray", 11}, {"core:webview", 18}, {"core:window", 76},
      {"deep-link", 4},  {"dialog", 5}};
  ASSERT_EQ(manifests.size(), operations.size());
  for (const auto& [key, count] : operations) {
    SCOPED_TRACE(key);
    const auto& manifest = manifests.at(key);
    EXPECT_EQ(manifest.permissions.size(), 2 * count);
    EXPECT_TRUE(manifest.permission_sets.empty());
    EXPECT_FALSE(manifest.has_global_scope_schema);
    EXPECT_EQ(manifest.default_set.description, "");
    // Every allow- before every deny-, each group alphabetical.
    bool seen_deny = false;
    for (const auto& [id, permission] : manifest.permissions) {
      bool deny = id.starts_with("deny-");
      EXPECT_TRUE(deny || id.starts_with("allow-")) << id;
      EXPECT_FALSE(seen_deny && !deny) << id;
      seen_deny = seen_deny || deny;
      EXPECT_EQ(permission.allowed.size() + permission.denied.size(), 1u) << id;
      EXPECT_EQ(deny ? permission.allowed.size() : permission.denied.size(), 0u) << id;
      EXPECT_FALSE(permission.description);
      EXPECT_FALSE(permission.platforms);
    }
  }
  const std::map<std::string, std::size_t> default_sizes = {
      {"core", 9},      {"core:app", 5},       {"core:event", 4}, {"core:image", 5},   {"core:menu", 22},
      {"core:path", 8}, {"core:resources", 1}, {"core:tray", 11}, {"core:webview", 4}, {"core:window", 26},
      {"deep-link", 1}, {"dialog", 5}};
  for (const auto& [key, size] : default_sizes) EXPECT_EQ(manifests.at(key).default_set.permissions.size(), size) << key;
  // The default set keeps its own order.
  EXPECT_EQ(manifests.at("core").default_set.permissions.front(), "core:path:default");
  EXPECT_EQ(manifests.at("core:app").default_set.permissions.front(), "allow-version");
}

TEST(Permissions, GrantResolvesToTheStoredTableOf54Rows) {
  auto resolved = framework::resolve_capability(interface_permission_manifests(), interface_capability());
  ASSERT_TRUE(resolved) << resolved.error().text();
  framework::AllowedOperationTable stored = allowed_operation_table();
  EXPECT_EQ(stored.size(), 54u);
  EXPECT_EQ(allowed_operation_identifiers().size(), 54u);
  EXPECT_EQ(resolved->allowed, stored);
  EXPECT_TRUE(resolved->denied.empty());
  for (const auto& [id, rules] : stored) {
    ASSERT_EQ(rules.size(), 1u) << id;
    EXPECT_EQ(rules[0], main_window_rule());
  }
  std::map<std::string, int> per_module;
  for (const auto& [id, rules] : stored) per_module[id.substr(7, id.find('|') - 7)]++;
  EXPECT_EQ(per_module, (std::map<std::string, int>{{"app", 5}, {"dialog", 3}, {"event", 4}, {"path", 8},
                                                     {"webview", 4}, {"window", 30}}));
}

TEST(Permissions, EachCallIsCheckedByOperationOriginAndWindow) {
  auto authority = make_interface_permission_authority();
  const CallOrigin local{true, "quillory-app://localhost/index.html"};
  const CallOrigin remote{false, "https://example.com/"};
  struct Case {
    std::string_view operation;
    std::string_view window;
    const CallOrigin* origin;
    bool allowed;
  };
  const Case cases[] = {
      // granted by set, also where the interface never calls them
      {"plugin:window|minimize", "main", &local, true},
      {"plugin:window|internal_toggle_maximize", "main", &local, true},
      // modules nothing serves here: never granted
      {"plugin:tray|new", "main", &local, false},
      {"plugin:menu|popup", "main", &local, false},
      {"plugin:image|from_bytes", "main", &local, false},
      {"plugin:resources|close", "main", &local, false},
      {"plugin:path|resolve_directory", "main", &local, true},
      {"plugin:app|framework_version", "main", &local, true},
      {"plugin:app|bundle_type", "main", &local, true},
      {"plugin:dialog|confirm", "main", &local, true},
      {"plugin:dialog|open", "main", &local, true},
      {"plugin:dialog|save", "main", &local, true},
      {"plugin:event|listen", "main", &local, true},
      // in a default set, but the grant names the dialog's permissions singly
      {"plugin:dialog|message", "main", &local, false},
      {"plugin:dialog|ask", "main", &local, false},
      // never through the interface
      {"plugin:deep-link|get_current", "main", &local, false},
      {"plugin:deep-link|register", "main", &local, false},
      // operations that change the window, outside the table
      {"plugin:window|set_focus", "main", &local, false},
      {"plugin:window|maximize", "main", &local, false},
      {"plugin:window|set_size", "main", &local, false},
      {"plugin:window|start_resize_dragging", "main", &local, false},
      {"plugin:webview|create_webview", "main", &local, false},
      {"plugin:webview|set_webview_zoom", "main", &local, false},
      {"plugin:app|app_hide", "main", &local, false},
      // names no module defines: refused the same way
      {"plugin:window|fly", "main", &local, false},
      {"plugin:nothing|at_all", "main", &local, false},
      // another window, or a remote page
      {"plugin:window|is_maximized", "other", &local, false},
      {"plugin:event|listen", "other", &local, false},
      {"plugin:event|listen", "main", &remote, false},
      {"plugin:app|version", "main", &remote, false},
      {"plugin:app|version", "mainx", &local, false},
  };
  for (const Case& item : cases) {
    auto rules = authority->resolve(item.operation, item.window, item.window, *item.origin);
    EXPECT_EQ(rules.has_value(), item.allowed) << item.operation << " from " << item.window;
  }
  EXPECT_EQ(framework::not_allowed_text("plugin:dialog|message"), "Command plugin:dialog|message not allowed by ACL");
}

TEST(Permissions, OwnCommandsOnlyFromTheMainWindowsOwnPages) {
  auto authority = make_interface_permission_authority();
  EXPECT_TRUE(authority->checks_own_commands());
  EXPECT_TRUE(authority->resolve_own_command("main", "main", {true, "quillory-app://localhost/"}));
  EXPECT_FALSE(authority->resolve_own_command("studio", "studio", {true, "quillory-app://localhost/"}));
  EXPECT_FALSE(authority->resolve_own_command("main", "main", {false, "https://example.com/"}));
  EXPECT_TRUE(authority->denied().empty());
  EXPECT_TRUE(authority->command_scopes().empty());
  EXPECT_TRUE(authority->global_scopes().empty());
}

}  // namespace
}  // namespace quillory::lib
