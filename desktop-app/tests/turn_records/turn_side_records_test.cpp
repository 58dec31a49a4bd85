#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/canonical_json.h"
#include "turn_records/asset_records.h"
#include "turn_records/operation_journal.h"
#include "turn_records/stage_host_request.h"

namespace quillory::turn_records {
namespace {

using common::ReadFault;

struct Refused {
  std::string text;
  ReadFault fault;
  std::string key = {};
};

template <class Read>
void expect_refused(Read read, const std::vector<Refused>& cases) {
  for (const Refused& c : cases) {
    auto result = read(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().fault, c.fault) << c.text << " " << result.error().message;
    if (!c.key.empty()) {
      EXPECT_EQ(result.error().key, c.key) << c.text;
    }
  }
}

const std::string kRequestHead =
    R"({"schemaVersion":"s","clientNonce":"n","sequence":5,"requestId":"r","toolName":"t","requestJson":"{\"params\":{}}")";

TEST(StageHostRequestReader, Table) {
  auto plain = read_stage_host_request(kRequestHead + R"(,"authorityMac":"m"} )" "\r\n");
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(plain->caller_json, "");
  EXPECT_EQ(plain->request_json, R"({"params":{}})");
  EXPECT_EQ(plain->sequence, 5u);
  auto with_caller = read_stage_host_request(kRequestHead + R"(,"callerJson":"{}","authorityMac":"m"})");
  ASSERT_TRUE(with_caller);
  EXPECT_EQ(with_caller->caller_json, "{}");

  const std::string head = R"({"schemaVersion":"s","clientNonce":"n",)";
  const std::string tail = R"(,"requestId":"r","toolName":"t","requestJson":"","authorityMac":"m"})";
  expect_refused(read_stage_host_request,
                 {
                     {kRequestHead + R"(,"callerJson":null,"authorityMac":"m"})", ReadFault::invalid_type},
                     {kRequestHead + R"(,"authorityMac":"m","extra":1})", ReadFault::unknown_key, "extra"},
                     {kRequestHead + R"(,"authorityMac":"m","authorityMac":"m"})", ReadFault::duplicate_key},
                     {kRequestHead + "}", ReadFault::missing_key, "authorityMac"},
                     {kRequestHead + R"(,"authorityMac":"m"} x)", ReadFault::syntax},
                     {head + R"("sequence":-1)" + tail, ReadFault::invalid_value},
                     {head + R"("sequence":1.5)" + tail, ReadFault::invalid_type},
                     {head + R"("sequence":"5")" + tail, ReadFault::invalid_type},
                     {head + R"("sequence":18446744073709551616)" + tail, ReadFault::invalid_type},
                     {R"([1])", ReadFault::invalid_type},
                 });
}

TEST(StageHostCallerReader, Table) {
  auto caller = read_stage_host_caller(R"({"toolCallId":"c1","threadId":null,"other":{"deep":[1,{}]}})");
  ASSERT_TRUE(caller) << caller.error().message;
  EXPECT_EQ(caller->tool_call_id, std::optional<std::string>("c1"));
  EXPECT_FALSE(caller->thread_id);
  EXPECT_FALSE(caller->parent_thread_id);
  EXPECT_FALSE(read_stage_host_caller(""));
  EXPECT_FALSE(read_stage_host_caller("not json"));
  EXPECT_FALSE(read_stage_host_caller(R"({"threadId":"a","threadId":"b"})"));
  EXPECT_FALSE(read_stage_host_caller(R"({"threadId":5})"));
  EXPECT_FALSE(read_stage_host_caller(R"({} {})"));
}

const std::string kIdentity = "unix-v1:0000000000000042:0000000000000007";

std::string body_members(const std::string& group = "4294967295") {
  return R"("schemaVersion":"quillory.plan664.operationProcessJournal.v1","operationId":"op","chatId":"chat","processGroupId":)" +
         group + R"(,"processStartIdentity":"p","executablePath":"/bin/c","jobRoot":"/jobs/op","jobRootIdentity":")" +
         kIdentity + R"(","journalGeneration":0)";
}

std::string journal(const std::string& body) { return R"({"recoveryMac":"m","body":{)" + body + "}}"; }

TEST(OperationProcessBodyReader, Table) {
  for (const std::string& rollback : {std::string(), std::string(R"(,"rollback":null)")}) {
    auto read = read_operation_process_journal(journal(body_members() + rollback));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_FALSE(read->body.rollback);
    EXPECT_EQ(read->body.process_group_id, 4294967295u);
  }
  const std::string created =
      R"(,"rollback":{"projectRoot":"/g","projectRootIdentity":")" + kIdentity +
      R"(","files":[],"createdPaths":[{"relative":"a"},{"relative":"b","filesystemIdentity":null,"isDirectory":null},{"relative":"c","filesystemIdentity":")" +
      kIdentity + R"(","isDirectory":true}]})";
  auto with_rollback = read_operation_process_journal(journal(body_members() + created));
  ASSERT_TRUE(with_rollback) << with_rollback.error().message;
  const auto& paths = with_rollback->body.rollback->created_paths;
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_FALSE(paths[0].filesystem_identity || paths[0].is_directory || paths[1].filesystem_identity || paths[1].is_directory);
  EXPECT_EQ(paths[2].is_directory, std::optional<bool>(true));
  EXPECT_FALSE(with_rollback->body.rollback->restore_unbuilt_project);

  const std::string other_schema = body_members();
  auto any_schema = read_operation_process_journal(
      journal(std::string(R"("schemaVersion":"other")") + other_schema.substr(other_schema.find(','))));
  ASSERT_TRUE(any_schema);
  EXPECT_EQ(any_schema->body.schema_version, "other");

  const std::string rollback_head = R"(,"rollback":{"projectRoot":"/g","projectRootIdentity":")" + kIdentity + R"(","files":[])";
  expect_refused(read_operation_process_journal,
                 {
                     {journal(R"("operationId":"op")"), ReadFault::missing_key, "schemaVersion"},
                     {journal(body_members().substr(0, body_members().find(R"(,"journalGeneration")"))),
                      ReadFault::missing_key, "journalGeneration"},
                     {journal(body_members() + R"(,"anything":null)"), ReadFault::unknown_key, "anything"},
                     {journal(body_members() + R"(,"rollback":null,"rollback":null)"), ReadFault::duplicate_key},
                     {journal(body_members("4294967296")), ReadFault::invalid_value},
                     {journal(body_members("-1")), ReadFault::invalid_value},
                     {journal(body_members("12.0")), ReadFault::invalid_type},
                     {journal(body_members("1e3")), ReadFault::invalid_type},
                     {journal(R"("chatId":null,)" + body_members().substr(0, 0) + body_members()), ReadFault::invalid_type},
                     {R"({"body":{)" + body_members() + R"(}})", ReadFault::missing_key, "recoveryMac"},
                     {journal(body_members()) + "x", ReadFault::syntax},
                     {journal(body_members() + rollback_head + R"(,"createdPaths":[{"isDirectory":true}]})"),
                      ReadFault::missing_key, "relative"},
                     {journal(body_members() + rollback_head + R"(,"createdPaths":[{"relative":"a","isDirectory":"yes"}]})"),
                      ReadFault::invalid_type},
                     {journal(body_members() + rollback_head + R"(,"createdPaths":null})"), ReadFault::invalid_type},
                     {journal(body_members() + rollback_head + R"(,"createdPaths":[{"relative":null}]})"), ReadFault::invalid_type},
                 });
  for (const std::string& identity : {std::string("null"), std::string(R"("unix-v1:zz")")}) {
    std::string text = body_members();
    text.replace(text.find("\"" + kIdentity + "\""), kIdentity.size() + 2, identity);
    EXPECT_FALSE(read_operation_process_journal(journal(text))) << identity;
  }
}

TEST(OperationProcessBodyCanonical, KeysSortedAndLargeIntegersWrittenExactly) {
  auto read = read_operation_process_journal(journal(
      body_members() + R"(,"rollback":{"projectRoot":"/g","projectRootIdentity":")" + kIdentity +
      R"(","files":[{"targetRelative":"a","targetFilesystemIdentity":")" + kIdentity +
      R"(","snapshotRelative":"s","bytes":9007199254740993,"sha256":"ab"}]})"));
  ASSERT_TRUE(read) << read.error().message;
  auto canonical = encode_operation_body_canonical(read->body);
  ASSERT_TRUE(canonical);
  EXPECT_TRUE(canonical->starts_with(R"({"chatId":"chat","executablePath":"/bin/c","jobRoot":"/jobs/op",)"));
  EXPECT_NE(canonical->find(R"("bytes":9007199254740993,)"), std::string::npos);
  EXPECT_NE(canonical->find(R"("createdPaths":[],"files":[)"), std::string::npos);
  EXPECT_NE(canonical->find(R"("restoreUnbuiltProject":null},"schemaVersion")"), std::string::npos);
  EXPECT_NE(canonical->find(R"("processGroupId":4294967295)"), std::string::npos);
}

TEST(AssetRecordReaders, Table) {
  auto envelope = read_generated_recovery_envelope(
      R"({"hmacSha256":"H","bodySha256":"d","bodyJson":"{}","schemaVersion":"s"})");
  ASSERT_TRUE(envelope);
  EXPECT_EQ(envelope->hmac_sha256, "H");
  expect_refused(read_generated_recovery_envelope,
                 {{R"({"schemaVersion":"s","bodyJson":"{}","bodySha256":"d","hmacSha256":"h","x":1})", ReadFault::unknown_key, "x"},
                  {R"({"schemaVersion":"s","bodyJson":null,"bodySha256":"d","hmacSha256":"h"})", ReadFault::invalid_type},
                  {R"({"schemaVersion":"s","bodySha256":"d","hmacSha256":"h"})", ReadFault::missing_key, "bodyJson"}});

  auto action = read_asset_action_envelope(R"( {"type":"anything","publicationId":"p1"}  )");
  ASSERT_TRUE(action);
  EXPECT_EQ(action->type, "anything");
  expect_refused(read_asset_action_envelope, {{"", ReadFault::eof},
                                              {R"({"type":"publish_asset"})", ReadFault::missing_key, "publicationId"},
                                              {R"({"type":"a","publicationId":"p","x":1})", ReadFault::unknown_key},
                                              {R"({"type":"a","publicationId":"p"}x)", ReadFault::syntax}});

  auto matched = match_generated_recovery_output_key("bytesBase64");
  ASSERT_TRUE(matched);
  EXPECT_EQ(*matched, GeneratedRecoveryOutputKey::bytes_base64);
  EXPECT_EQ(match_generated_recovery_output_key("Bytes").error(),
            "unknown field `Bytes`, expected one of `stagedRelativePath`, `bytes`, `sha256`, `bytesBase64`");
  EXPECT_EQ(assets::match_renewed_boundary_key("turnNonce").value(), assets::RenewedBoundaryKey::turn_nonce);
  EXPECT_FALSE(assets::match_generated_recovery_envelope_key("bodyjson"));
}

TEST(RenewedBoundaryDocumentReader, Table) {
  const std::string all =
      R"({"schemaVersion":"s","turnNonce":"n","boundaryToken":"t","boundaryExpiresAt":"e","deadlineIssuedAtUnixMs":0,"deadlineRemainingMs":18446744073709551615})";
  auto read = read_renewed_boundary_document(all);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->deadline_remaining_ms, 18446744073709551615u);
  auto reordered = read_renewed_boundary_document(
      "{\n \"deadlineRemainingMs\" : 1,\t\"deadlineIssuedAtUnixMs\":2,\"boundaryExpiresAt\":\"e\",\"boundaryToken\":\"t\",\"turnNonce\":\"n\",\"schemaVersion\":\"s\"}\n");
  ASSERT_TRUE(reordered);
  EXPECT_EQ(reordered->turn_nonce, "n");
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = all;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  expect_refused(read_renewed_boundary_document,
                 {{with(R"(,"deadlineRemainingMs":18446744073709551615)", ""), ReadFault::missing_key, "deadlineRemainingMs"},
                  {with("}", R"(,"other":1})"), ReadFault::unknown_key, "other"},
                  {with(R"("deadlineIssuedAtUnixMs":0)", R"("deadlineIssuedAtUnixMs":-1)"), ReadFault::invalid_value},
                  {with(R"("deadlineIssuedAtUnixMs":0)", R"("deadlineIssuedAtUnixMs":1.5)"), ReadFault::invalid_type},
                  {with(R"("turnNonce":"n")", R"("turnNonce":null)"), ReadFault::invalid_type}});
}

}  // namespace
}  // namespace quillory::turn_records
