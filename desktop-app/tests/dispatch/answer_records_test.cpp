#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dispatch/answer_records.h"

namespace quillory::dispatch {
namespace {

using nlohmann::json;

template <class T>
std::string text_of(const T& value) {
  auto text = write_answer(value);
  EXPECT_TRUE(text) << (text ? "" : text.error().text());
  return text ? *text : std::string();
}

TEST(AnswerWriter, NumbersAreExactShortestAndNullWhenNotFinite) {
  struct Case {
    double seconds;
    const char* expected;
  };
  for (const Case& c : std::vector<Case>{
           {0.1, R"({"bytes":18446744073709551615,"seconds":0.1})"},
           {1e21, R"({"bytes":18446744073709551615,"seconds":1e+21})"},
           {2.244871033501918e+279, R"({"bytes":18446744073709551615,"seconds":2.244871033501918e+279})"},
           {std::nan(""), R"({"bytes":18446744073709551615,"seconds":null})"},
           {std::numeric_limits<double>::infinity(), R"({"bytes":18446744073709551615,"seconds":null})"},
           {-std::numeric_limits<double>::infinity(), R"({"bytes":18446744073709551615,"seconds":null})"},
       }) {
    EXPECT_EQ(text_of(ItchioPushResult{std::numeric_limits<std::uint64_t>::max(), c.seconds}), c.expected);
  }
  EXPECT_EQ(text_of(ItchioGame{std::numeric_limits<std::uint64_t>::max(), "t", "u", "game", true}),
            R"({"id":18446744073709551615,"title":"t","url":"u","classification":"game","published":true})");
  EXPECT_EQ(text_of(VersionControlCommit{"abc", "a", "Ann", -5, "s"}),
            R"({"sha":"abc","short":"a","author":"Ann","at":-5,"subject":"s"})");
}

TEST(AnswerWriter, RowsAreNullOmittedOrEmptyAsTheySay) {
  // Null when absent, never left out.
  EXPECT_EQ(text_of(StorageOverview{}), R"({"locations":[],"freeableBytes":null,"moving":null})");
  EXPECT_EQ(text_of(OpenProjectLink{"s", {}}), R"({"src":"s","creator":null})");
  EXPECT_EQ(text_of(ConnectorKeyStatus{}), R"({"connected":false,"last4":null})");
  EXPECT_EQ(text_of(ConnectorKeyStatus{true, "abcd", "n", "a"}),
            R"({"connected":true,"last4":"abcd","note":"n","account":"a"})");
  // Left out when absent, but an empty list that is there is written.
  EXPECT_EQ(text_of(ConnectorModel{"m", "M", {}}), R"({"id":"m","label":"M"})");
  EXPECT_EQ(text_of(ConnectorModel{"m", "M", std::vector<std::string>{}}), R"({"id":"m","label":"M","inputModalities":[]})");
  EXPECT_EQ(text_of(RepositoryInvitation{7, "o/r", {}}), R"({"id":7,"fullName":"o/r"})");
  EXPECT_EQ(text_of(RepositoryOpened{"/g", true, {}, {}}), R"({"folderPath":"/g","alreadyHere":true})");
  EXPECT_EQ(text_of(RepositoryOpened{"/g", false, "sub", "fb"}),
            R"({"folderPath":"/g","alreadyHere":false,"submodulesFailed":"sub","folderFallback":"fb"})");
  // Left out when empty or false.
  EXPECT_EQ(text_of(EditorHostClosed{true, {}, {}}), R"({"closed":true})");
  EXPECT_EQ(text_of(EditorHostClosed{false, "busy", {"a.tscn"}}), R"({"closed":false,"reason":"busy","unsaved":["a.tscn"]})");
  EXPECT_EQ(text_of(VersionControlChange{"a.gd", "modified", {}, {}, false}), R"({"path":"a.gd","state":"modified"})");
  EXPECT_EQ(text_of(VersionControlChange{"b", "renamed", "a", 0, true}),
            R"({"path":"b","state":"renamed","from":"a","bytes":0,"largeWithoutLfs":true})");
  EXPECT_EQ(text_of(VersionControlSubmodule{"m", "c", "clean", {}}), R"({"path":"m","commit":"c","state":"clean"})");
  EXPECT_EQ(text_of(VersionControlSync{}), R"({"ahead":0,"behind":0,"upstream":false,"merging":false})");
  // Always there, an empty list written as one.
  EXPECT_EQ(text_of(ProjectDeleteReport{}),
            R"({"schemaVersion":"quillory.projectDelete.v1","deletedChatIds":[],"historyCleanup":"complete","folderMissing":false})");
  EXPECT_EQ(text_of(VersionControlRemoteState{}),
            R"({"remote":null,"githubRemote":null,"lfsBytes":0,"lfsCheckoutBytes":0,"lfsFreeBytes":0})");
  EXPECT_EQ(text_of(StorageFreeResult{}), R"({"freedBytes":0,"held":false})");
  EXPECT_EQ(version_control_state_record(true, false), R"({"repository":true,"lfsRules":false})");
}

TEST(AnswerWriter, NestedAndTaggedRecords) {
  ConflictSides sides{"a.png", {true, 12, {}, "aGk="}, {false, 0, {}, {}}, {"main", "c1", "s1"}, {{}, "c2", "s2"}};
  EXPECT_EQ(text_of(sides),
            R"({"path":"a.png","ours":{"present":true,"bytes":12,"image":"aGk="},"theirs":{"present":false,"bytes":0},)"
            R"("oursOrigin":{"name":"main","commit":"c1","subject":"s1"},"theirsOrigin":{"commit":"c2","subject":"s2"}})");
  EXPECT_EQ(text_of(GithubDevicePoll::expired()), R"({"state":"expired"})");
  EXPECT_EQ(text_of(GithubDevicePoll::denied()), R"({"state":"denied"})");
  EXPECT_EQ(text_of(GithubDevicePoll::pending(10)), R"({"state":"pending","interval":10})");
  EXPECT_EQ(text_of(GithubDevicePoll::connected(json{{"login", "ann"}})), R"({"state":"connected","account":{"login":"ann"}})");
  EXPECT_EQ(text_of(SignInCancel{"a1", SignInDisposition::not_cancellable}), R"({"attemptId":"a1","disposition":"notCancellable"})");

  TemplateProjectChat chat;
  chat.chat_row = nlohmann::ordered_json{{"id", "c"}, {"title", "T"}, {"modelKey", nullptr}};
  EXPECT_EQ(text_of(chat), R"({"id":"c","title":"T","modelKey":null})");
  chat.folder_fallback = "/other";
  EXPECT_EQ(text_of(chat), R"({"id":"c","title":"T","modelKey":null,"folderFallback":"/other"})");

  ClaudeCodeStatus claude;
  EXPECT_EQ(json::parse(text_of(claude)).size(), 12u);
  EXPECT_TRUE(text_of(claude).ends_with(R"("installShell":"PowerShell","installGuideUrl":""})"));
  claude.update = json{{"version", "2"}};
  EXPECT_TRUE(text_of(claude).ends_with(R"("update":{"version":"2"}})"));
}

TEST(AnswerWriter, ClockStatusTurnsWrongPastFiveMinutes) {
  struct Case {
    std::optional<std::int64_t> offset;
    const char* expected;
  };
  for (const Case& c : std::vector<Case>{
           {{}, R"({"offsetS":null,"wrong":false})"},
           {300, R"({"offsetS":300,"wrong":false})"},
           {-300, R"({"offsetS":-300,"wrong":false})"},
           {301, R"({"offsetS":301,"wrong":true})"},
           {-301, R"({"offsetS":-301,"wrong":true})"},
           {std::numeric_limits<std::int64_t>::min(), R"({"offsetS":-9223372036854775808,"wrong":true})"},
       }) {
    EXPECT_EQ(text_of(ClockStatus::of(c.offset)), c.expected);
  }
}

TEST(AnswerWriter, ListsAreArraysOrTheFirstElementError) {
  EXPECT_EQ(text_of(std::vector<AllowedFootage>{}), "[]");
  EXPECT_EQ(text_of(std::vector<AllowedFootage>{{"a.mp4", 1}, {"b.mp4", 2}}),
            R"([{"path":"a.mp4","bytes":1},{"path":"b.mp4","bytes":2}])");
  auto bad = write_answer(std::vector<AllowedFootage>{{"a.mp4", 1}, {std::string("b\xff.mp4"), 2}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid UTF-8 byte at index 1: 0xFF");
  auto cut = write_answer(std::vector<AllowedFootage>{{std::string("a\xe2\x82"), 1}});
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text(), "incomplete UTF-8 string; last byte: 0x82");
  // An optional record answers null when there is none.
  EXPECT_EQ(text_of(std::optional<OpenProjectLink>{}), "null");
  // Escapes as the rest of the program writes them.
  EXPECT_EQ(text_of(ButlerReady{"a\"\\\n\x01/é"}), "{\"version\":\"a\\\"\\\\\\n\\u0001/é\"}");
}

TEST(AnswerWriter, UpdateInstallPressReadsBackWhatItWrites) {
  UpdateInstallPress press{{}, "1.0", "1.1"};
  const std::string text = text_of(press);
  EXPECT_EQ(text, R"({"operationId":null,"fromVersion":"1.0","toVersion":"1.1"})");
  auto read = read_json_text<UpdateInstallPress>(text);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, press);
  EXPECT_FALSE(read_json_text<UpdateInstallPress>(R"({"operationId":null})"));
}

TEST(AnswerWriter, CompatibilityScanKeysAndPresence) {
  ProjectCompatibilityScan scan;
  scan.findings.push_back({"run.main_scene_unset", "run", "advisory", "No main scene", "d", ""});
  auto plain = json::parse(text_of(scan), nullptr, true, false);
  ASSERT_EQ(plain.size(), 20u);
  EXPECT_TRUE(plain["worldKind"].is_null());
  EXPECT_TRUE(plain["declaredEngineSeries"].is_null());
  EXPECT_TRUE(plain["projectIdentity"].is_null());
  EXPECT_EQ(plain["findings"][0].size(), 5u);
  auto ordered = nlohmann::ordered_json::parse(text_of(scan));
  EXPECT_EQ(ordered.begin().key(), "schemaVersion");
  EXPECT_EQ((--ordered.end()).key(), "findings");

  scan.projects_within.push_back({"/g/inner", "inner", {}});
  scan.resolved_folder = "/g/inner";
  ordered = nlohmann::ordered_json::parse(text_of(scan));
  ASSERT_EQ(ordered.size(), 22u);
  auto last = --ordered.end();
  EXPECT_EQ(last.key(), "resolvedFolder");
  EXPECT_EQ((--last).key(), "projectsWithin");
  EXPECT_EQ(ordered["projectsWithin"].dump(), R"([{"folderPath":"/g/inner","relativePath":"inner","name":null}])");
}

TEST(AnswerWriter, ReconcileReportKeepsItsKeyOrder) {
  ReconcileReport report;
  report.status = "clean";
  report.ordinary_files = {"b.gd", "a.gd"};
  report.safe_actions = {"rescan"};
  EXPECT_EQ(text_of(report),
            R"({"schemaVersion":"quillory.localStageReconciliation.v1","status":"clean","conflicts":[],"stageOwnedFiles":[],)"
            R"("volatileFiles":[],"ordinaryFiles":["b.gd","a.gd"],"safeActions":["rescan"]})");
  report.conflicts.push_back({"stage_namespace_missing", ".quillory", "d"});
  EXPECT_TRUE(text_of(report).find(R"("conflicts":[{"kind":"stage_namespace_missing","path":".quillory","detail":"d"}])") !=
              std::string::npos);
}

}  // namespace
}  // namespace quillory::dispatch
