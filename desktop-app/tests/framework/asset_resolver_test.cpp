#include "framework/asset_resolver.h"

#include <gtest/gtest.h>

#include "lib/interface_files.h"

namespace quillory::lib::generated {
extern const InterfaceFileTable resolver_fixture_files;
}

namespace quillory::framework {
namespace {

const lib::EmbeddedInterfaceFiles& files() {
  static const lib::EmbeddedInterfaceFiles instance(lib::generated::resolver_fixture_files);
  return instance;
}

TEST(AssetResolver, PathsResolveWithFallbacksEndingAtTheShell) {
  struct Case {
    std::string_view request;
    std::string_view answered_by;
  };
  const Case cases[] = {
      {"/index.html", "/index.html"},
      {"index.html", "/index.html"},
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html/", "/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/assets/space%20name.txt", "/assets/space name.txt"},
      {"/assets/space name.txt", "/assets/space name.txt"},
      {"/%61ssets/app.js", "/assets/app.js"},
      {"/settings", "/settings.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      // screens of the interface's router and any other path without a file: the shell
      {"/chats/123", "/index.html"},
      {"/assets/missing.js", "/index.html"},
      // letter case counts: found only through the last fallback
      {"/Index.html", "/index.html"},
      {"/fonts/JetBrains-Mono-Regular.woff2", "/index.html"},
      {"/fonts/jetbrains-mono-regular.woff2", "/fonts/jetbrains-mono-regular.woff2"},
      // a bad escape stays as it is
      {"/assets/%zz.js", "/index.html"},
  };
  for (const Case& item : cases) {
    auto asset = resolve_asset(files(), item.request, std::nullopt);
    ASSERT_TRUE(asset) << item.request;
    EXPECT_EQ(asset->path, item.answered_by) << item.request;
  }
}

TEST(AssetResolver, MissesAreLoggedWithTheNextCandidate) {
  std::vector<std::string> lines;
  auto asset = resolve_asset(files(), "/chats/1", std::nullopt, [&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_TRUE(asset);
  EXPECT_EQ(lines, (std::vector<std::string>{"asset_not_found:path=/chats/1 next=/chats/1.html",
                                             "asset_not_found:path=/chats/1.html next=/chats/1/index.html",
                                             "asset_not_found:path=/chats/1/index.html next=/index.html"}));
  // A path the page decoded into a line break cannot start a line of its own in the log.
  lines.clear();
  ASSERT_TRUE(resolve_asset(files(), "/x%0Aframework_forged_line", std::nullopt,
                            [&](std::string_view line) { lines.emplace_back(line); }));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "asset_not_found:path=/x\\x0aframework_forged_line next=/x\\x0aframework_forged_line.html");
}

TEST(AssetResolver, MimeTypesByExtension) {
  struct Case {
    std::string_view path;
    std::string_view type;
  };
  const Case cases[] = {
      {"/index.html", "text/html"},       {"/a/B.HTML", "text/html"},        {"/x.css", "text/css"},
      {"/x.js", "text/javascript"},       {"/x.json", "application/json"},   {"/README.md", "text/markdown"},
      {"/x.txt", "text/plain"},           {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/x.png", "image/png"},            {"/x.svg", "image/svg+xml"},       {"/x.woff2", "font/woff2"},
      {"/noextension", "application/octet-stream"}, {"/x.unknown", "application/octet-stream"},
      {"/dir.v1/file", "application/octet-stream"},
  };
  for (const Case& item : cases) EXPECT_EQ(mime_type_for_path(item.path), item.type) << item.path;
}

TEST(AssetResolver, PagesCarryAPolicyWithTheirScriptHashes) {
  auto page = resolve_asset(files(), "/", std::nullopt);
  ASSERT_TRUE(page && page->content_security_policy);
  const std::string& policy = *page->content_security_policy;
  EXPECT_NE(policy.find("frame-src 'self'"), std::string::npos);
  EXPECT_NE(policy.find("object-src 'none'"), std::string::npos);
  for (const CspHash& hash : files().csp_hashes("/index.html")) {
    std::size_t script_src = policy.find("script-src");
    std::size_t found = policy.find(hash.source);
    EXPECT_NE(found, std::string::npos) << hash.source;
    EXPECT_LT(script_src, found);
    EXPECT_LT(found, policy.find(';', script_src));
  }
  auto script = resolve_asset(files(), "/assets/app.js", std::nullopt);
  ASSERT_TRUE(script);
  EXPECT_FALSE(script->content_security_policy);

  // A configured policy is kept, with the hashes added to its script directive.
  const CspHash hashes[] = {{CspHashKind::script, "'sha256-A'"}, {CspHashKind::style, "'sha256-S'"}};
  EXPECT_EQ(build_content_security_policy(std::string("default-src 'self'; script-src 'self'"), hashes),
            "default-src 'self'; script-src 'self' 'sha256-A'");
  EXPECT_EQ(build_content_security_policy(std::string("default-src 'self'"), hashes),
            "default-src 'self'; script-src 'self' 'sha256-A'");
}

TEST(AssetResolver, DecodingHandlesEveryEscape) {
  EXPECT_EQ(percent_decode("a%20b%2Fc%2fd"), "a b/c/d");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%g0"), "%g0");
  EXPECT_EQ(percent_decode("%e2%80%a6"), "\xe2\x80\xa6");
}

}  // namespace
}  // namespace quillory::framework
