#include "framework/ipc.h"

#include <gtest/gtest.h>

#include "framework/app_origin.h"

namespace quillory::framework {
namespace {

TEST(Ipc, CallMessagesAreReadStrictly) {
  auto call = parse_invoke_message(R"({"key":"k","cmd":"echo","args":{"text":"hi"}})");
  ASSERT_TRUE(call) << call.error().text();
  EXPECT_EQ(call->key, "k");
  EXPECT_EQ(call->command, "echo");
  ASSERT_NE(call->body.json(), nullptr);
  EXPECT_EQ((*call->body.json())["text"], "hi");

  auto bytes = parse_invoke_message(R"({"key":"k","cmd":"upload","bytes":"AAEC"})");
  ASSERT_TRUE(bytes);
  ASSERT_NE(bytes->body.bytes(), nullptr);
  EXPECT_EQ(*bytes->body.bytes(), (std::vector<std::uint8_t>{0, 1, 2}));

  for (std::string_view bad : {R"([])", R"({"cmd":"x","args":{}})", R"({"key":"k","args":{}})",
                               R"({"key":"k","cmd":"x"})", R"({"key":"k","cmd":"x","args":{},"bytes":""})",
                               R"({"key":"k","cmd":"x","args":{},"extra":1})", R"({"key":1,"cmd":"x","args":{}})",
                               R"({"key":"k","cmd":"x","bytes":"not base64!"})", "{not json"}) {
    auto parsed = parse_invoke_message(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error().code(), "ipc_message_invalid");
  }
}

TEST(Ipc, AppViewsStayOnTheProgramsOrigin) {
  std::string app = std::string(kAppOrigin) + "/index.html";
  struct Case {
    std::string url;
    bool app_view;
  };
  const Case cases[] = {
      {app, true},
      {std::string(kAppOrigin) + "/screens/chat?x=1#y", true},
      {"QUILLORY-APP://LOCALHOST/index.html", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"blob:" + std::string(kAppOrigin) + "/6f1c", true},
      {"quillory-app://evil/index.html", false},
      {"quillory-app://localhost:8080/index.html", false},
      {"https://example.com/", false},
      {"http://localhost:8081/", false},
      {"blob:https://example.com/6f1c", false},
      {"data:text/html,<script>1</script>", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"footage://localhost/video.mp4", false},
      {"about:config", false},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(navigation_allowed(ViewKind::app, item.url), item.app_view) << item.url;
    EXPECT_TRUE(navigation_allowed(ViewKind::external, item.url)) << item.url;
  }
  EXPECT_TRUE(is_app_origin_url(app));
  EXPECT_FALSE(is_app_origin_url(""));
  EXPECT_EQ(origin_of_url("https://Example.com:8443/a/b"), "https://example.com:8443");
  EXPECT_EQ(origin_of_url("about:blank"), "");
}

TEST(Ipc, EventNamesAndScripts) {
  for (std::string_view good : {"desktop:turn_streamed", "video-studio:request", "window-caption:maximize-rect", "a/b"}) {
    EXPECT_TRUE(valid_event_name(good)) << good;
  }
  for (std::string_view bad : {"", "has space", "quote'", "semi;colon", "new\nline", "é"}) {
    EXPECT_FALSE(valid_event_name(bad)) << bad;
  }
  // Payload text can never end the script early.
  std::string script = event_delivery_script("__hook", "test:ping", nlohmann::json{{"text", "</script>');alert(1);//"}});
  EXPECT_NE(script.find(R"("text":"</script>');alert(1);//")"), std::string::npos);
  EXPECT_EQ(answer_ok_envelope("[1,2]"), R"({"ok":[1,2]})");
  EXPECT_EQ(answer_error_envelope("demo_failed:\"x\""), R"({"error":"demo_failed:\"x\""})");
}

TEST(Ipc, PageBridgeCarriesThisRunsValuesAsJsonAndOnlyTheBridgeWorldHoldsTheKey) {
  const PageBridgeValues values{"key-\"1", "__hook", "main", "main"};
  std::string page = page_bridge_script(values);
  std::string bridge = bridge_world_script(values);
  for (const std::string* script : {&page, &bridge}) {
    EXPECT_EQ(script->find("__QL_"), std::string::npos);
    EXPECT_NE(script->find(std::string("\"") + std::string(kAppOrigin) + "\""), std::string::npos);
    EXPECT_NE(script->find(R"("__hook:call")"), std::string::npos);
    EXPECT_NE(script->find(R"("__hook:answer")"), std::string::npos);
  }
  EXPECT_NE(bridge.find(R"("key-\"1")"), std::string::npos);
  EXPECT_EQ(page.find("key-"), std::string::npos);
  EXPECT_NE(page.find(std::string("\"") + std::string(kInternalsGlobal) + "\""), std::string::npos);
  // The page's part never touches the native channel.
  EXPECT_EQ(page.find("messageHandlers"), std::string::npos);
  // Every call leaves as one object literal with no prototype.
  EXPECT_NE(bridge.find("{ __proto__: null, key: KEY,"), std::string::npos);
}

TEST(Ipc, ArgumentsAreNestedAtMost64DeepAndLoneSurrogatesBecomeReplacementCharacters) {
  auto nested = [](std::size_t depth) {
    return R"({"key":"k","cmd":"x","args":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  EXPECT_TRUE(parse_invoke_message(nested(kArgumentNestingLimit)));
  auto deep = parse_invoke_message(nested(kArgumentNestingLimit + 1));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "ipc_message_invalid:nesting");
  // Brackets inside texts are only text.
  EXPECT_TRUE(parse_invoke_message(R"({"key":"k","cmd":"x","args":{"t":")" + std::string(200, '[') + R"("}})"));

  struct Case {
    std::string escaped;
    std::string text;
  };
  const Case cases[] = {
      {R"(a\ud800b)", "a\xef\xbf\xbd" "b"},                 // lone high surrogate
      {R"(a\udc00)", "a\xef\xbf\xbd"},                      // lone low surrogate
      {R"(\ud800\ud800\udc00)", "\xef\xbf\xbd\xf0\x90\x80\x80"},  // a lone one before a pair
      {R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},              // a pair stays
      {R"(\\ud800)", "\\ud800"},                             // an escaped backslash, not an escape
  };
  for (const Case& item : cases) {
    auto call = parse_invoke_message(R"({"key":"k","cmd":"x","args":{"t":")" + item.escaped + R"("}})");
    ASSERT_TRUE(call) << item.escaped << ": " << call.error().text();
    EXPECT_EQ((*call->body.json())["t"], item.text) << item.escaped;
  }
}

TEST(Ipc, PageTextIsEscapedForTheLog) {
  EXPECT_EQ(log_safe_text("plain text:1"), "plain text:1");
  EXPECT_EQ(log_safe_text("a\nfake_line\r\x1b[31m\\"), "a\\x0afake_line\\x0d\\x1b[31m\\x5c");
  EXPECT_EQ(log_safe_text("\xc3\xa9"), "\\xc3\\xa9");
  EXPECT_EQ(log_safe_text(std::string(400, 'x')), std::string(300, 'x') + "...");
}

TEST(Ipc, DroppedUriListsGiveLocalPaths) {
  EXPECT_EQ(paths_from_uri_list("# comment\r\nfile:///tmp/a%20b.png\r\nhttps://example.com/x\r\nfile:///home/u/c\r\n"),
            (std::vector<std::string>{"/tmp/a b.png", "/home/u/c"}));
  EXPECT_TRUE(paths_from_uri_list("").empty());
}

}  // namespace
}  // namespace quillory::framework
