#include "framework/authority.h"

#include <gtest/gtest.h>

namespace quillory::framework {
namespace {

TEST(Authority, GlobMatchesLabels) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},   {"main", "main2", false}, {"main", "Main", false}, {"main", "", false},
      {"*", "", true},          {"*", "anything", true},  {"studio-*", "studio-1", true},
      {"studio-*", "studio", false}, {"m?in", "main", true}, {"*in", "main", true}, {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
  };
  for (const Case& item : cases) EXPECT_EQ(glob_match(item.pattern, item.text), item.matches) << item.pattern << " / " << item.text;
}

TEST(Authority, OperationNamesAreSplitOnlyInTheFrameworkForm) {
  auto name = parse_operation_name("plugin:window|minimize");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->module, "window");
  EXPECT_EQ(name->operation, "minimize");
  EXPECT_FALSE(parse_operation_name("send_director_message"));
  EXPECT_FALSE(parse_operation_name("plugin:window"));
  EXPECT_FALSE(parse_operation_name("Plugin:window|minimize"));
  EXPECT_EQ(operation_identifier("dialog", "open"), "plugin:dialog|open");
  EXPECT_EQ(call_module_of_manifest("core:window"), "window");
  EXPECT_EQ(call_module_of_manifest("deep-link"), "deep-link");
  EXPECT_EQ(not_found_text("x_y"), "Command x_y not found");
}

TEST(Authority, GrantsExpandThroughSetsAndRefuseUnknownReferencesAndCycles) {
  ManifestMap manifests;
  InterfacePermissionManifest module;
  module.default_set = {"default", "", {"both"}};
  module.permission_sets["both"] = {"both", "", {"allow-a", "deny-b"}};
  module.permissions["allow-a"] = {"allow-a", {}, {"a"}, {}, {}, {}};
  module.permissions["deny-b"] = {"deny-b", {}, {}, {"b"}, {}, {}};
  manifests["core:thing"] = module;
  InterfaceCapability grant{"g", "", {"main"}, {}, {{ExecutionContextKind::local, {}}, {ExecutionContextKind::remote, "https://*.example/*"}},
                            {"core:thing:default"}};
  auto resolved = resolve_capability(manifests, grant);
  ASSERT_TRUE(resolved) << resolved.error().text();
  ASSERT_EQ(resolved->allowed.count("plugin:thing|a"), 1u);
  EXPECT_EQ(resolved->allowed.at("plugin:thing|a").size(), 2u);  // one rule per context
  EXPECT_EQ(resolved->denied.count("plugin:thing|b"), 1u);

  InterfacePermissionAuthority authority(manifests, resolved->allowed, resolved->denied, {}, {}, false, {});
  EXPECT_TRUE(authority.resolve("plugin:thing|a", "main", "main", {false, "https://www.example/page"}));
  EXPECT_FALSE(authority.resolve("plugin:thing|a", "main", "main", {false, "https://www.other/page"}));
  EXPECT_FALSE(authority.resolve("plugin:thing|b", "main", "main", {true, ""}));

  grant.permissions = {"core:thing:nope"};
  EXPECT_EQ(resolve_capability(manifests, grant).error().code(), "permission_unknown");
  manifests["core:thing"].permission_sets["loop"] = {"loop", "", {"loop"}};
  grant.permissions = {"core:thing:loop"};
  EXPECT_EQ(resolve_capability(manifests, grant).error().code(), "permission_set_cycle");
}

}  // namespace
}  // namespace quillory::framework
