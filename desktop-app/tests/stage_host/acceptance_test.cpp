#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "common/digest.h"
#include "stage_host/request_acceptance.h"

namespace quillory::stage_host {
namespace {

using turn_records::StageHostRequest;

const std::string kKey = "0123456789abcdef0123456789abcdef";

std::span<const std::uint8_t> key() {
  return {reinterpret_cast<const std::uint8_t*>(kKey.data()), kKey.size()};
}

StageHostRequest signed_request(std::uint64_t sequence = 5) {
  StageHostRequest request{std::string(kStageHostRequestSchema),
                           "0123456789abcdef0123456789abcdef",
                           sequence,
                           "0f8fad5b-d9cb-469f-a165-70867728950e",
                           "godot_request",
                           R"({"params":{}})",
                           "",
                           ""};
  request.authority_mac = common::hex_lower(stage_host_request_mac(key(), request));
  return request;
}

StageHostRequest resigned(StageHostRequest request) {
  request.authority_mac = common::hex_lower(stage_host_request_mac(key(), request));
  return request;
}

TEST(StageHostRequestMac, Vectors) {
  StageHostRequest request = signed_request();
  // The message: label, then each value after one zero byte; an absent caller adds only its zero byte.
  const std::string message = std::string(kStageHostRequestSchema) + '\0' + request.client_nonce + '\0' + "5" + '\0' +
                              request.request_id + '\0' + request.tool_name + '\0' + request.request_json + '\0';
  EXPECT_EQ(request.authority_mac, common::hex_lower(common::hmac_sha256(kKey, message)));
  EXPECT_TRUE(stage_host_request_values_accepted(request, key()));

  StageHostRequest upper = request;
  std::transform(upper.authority_mac.begin(), upper.authority_mac.end(), upper.authority_mac.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  EXPECT_TRUE(stage_host_request_values_accepted(upper, key()));

  StageHostRequest changed = request;
  changed.tool_name = "other_tool";
  EXPECT_FALSE(stage_host_request_values_accepted(changed, key()));

  StageHostRequest with_caller = resigned([&] {
    StageHostRequest r = request;
    r.caller_json = R"({"toolCallId":"c"})";
    return r;
  }());
  EXPECT_NE(with_caller.authority_mac, request.authority_mac);
  EXPECT_TRUE(stage_host_request_values_accepted(with_caller, key()));
}

TEST(StageHostRequestAcceptance, Table) {
  struct Case {
    const char* what;
    void (*change)(StageHostRequest&);
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"as signed", [](StageHostRequest&) {}, true},
      {"other schema", [](StageHostRequest& r) { r.schema_version = "quillory.localStageCapabilityHostRequest.v2"; }, false},
      {"sequence 0", [](StageHostRequest& r) { r.sequence = 0; }, false},
      {"sequence 1", [](StageHostRequest& r) { r.sequence = 1; }, true},
      {"sequence 2^53-1", [](StageHostRequest& r) { r.sequence = 9'007'199'254'740'991; }, true},
      {"sequence 2^53", [](StageHostRequest& r) { r.sequence = 9'007'199'254'740'992; }, false},
      {"upper-case id", [](StageHostRequest& r) { r.request_id = "0F8FAD5B-D9CB-469F-A165-70867728950E"; }, false},
      {"version 1 id", [](StageHostRequest& r) { r.request_id = "0f8fad5b-d9cb-169f-a165-70867728950e"; }, false},
      {"id without hyphens", [](StageHostRequest& r) { r.request_id = "0f8fad5bd9cb469fa16570867728950e"; }, false},
      {"id in braces", [](StageHostRequest& r) { r.request_id = "{0f8fad5b-d9cb-469f-a165-70867728950e}"; }, false},
      {"any variant digit", [](StageHostRequest& r) { r.request_id = "0f8fad5b-d9cb-469f-0165-70867728950e"; }, true},
      {"request 2 MiB", [](StageHostRequest& r) { r.request_json.assign(2'097'152, 'x'); }, true},
      {"request 2 MiB + 1", [](StageHostRequest& r) { r.request_json.assign(2'097'153, 'x'); }, false},
      {"caller 1024", [](StageHostRequest& r) { r.caller_json.assign(1'024, 'x'); }, true},
      {"caller 1025", [](StageHostRequest& r) { r.caller_json.assign(1'025, 'x'); }, false},
      {"upper-case nonce digit", [](StageHostRequest& r) { r.client_nonce[31] = 'F'; }, false},
      {"short nonce", [](StageHostRequest& r) { r.client_nonce.pop_back(); }, false},
  };
  for (const Case& c : cases) {
    StageHostRequest request = signed_request();
    c.change(request);
    request = resigned(request);
    EXPECT_EQ(stage_host_request_values_accepted(request, key()), c.accepted) << c.what;
  }
  StageHostRequest bad_mac = signed_request();
  bad_mac.authority_mac[0] = bad_mac.authority_mac[0] == '0' ? '1' : '0';
  EXPECT_FALSE(stage_host_request_values_accepted(bad_mac, key()));
  bad_mac.authority_mac = std::string(63, 'a') + "g";
  EXPECT_FALSE(stage_host_request_values_accepted(bad_mac, key()));
  const StageHostRequest good = signed_request();
  bad_mac.authority_mac = good.authority_mac.substr(1);
  EXPECT_FALSE(stage_host_request_values_accepted(bad_mac, key()));
  bad_mac.authority_mac = good.authority_mac + "0";
  EXPECT_FALSE(stage_host_request_values_accepted(bad_mac, key()));
}

TEST(StageHostReplayWindow, OrderWindowAndEviction) {
  StageHostReplayWindow window;
  const std::string nonce(32, 'a');
  EXPECT_TRUE(window.accept(nonce, 5));
  EXPECT_TRUE(window.accept(nonce, 3));
  EXPECT_TRUE(window.accept(nonce, 4));
  EXPECT_FALSE(window.accept(nonce, 4));
  EXPECT_TRUE(window.accept(nonce, 300));
  EXPECT_FALSE(window.accept(nonce, 44));
  EXPECT_TRUE(window.accept(nonce, 45));
  EXPECT_FALSE(window.accept(nonce, 45));

  // 64 nonces fit; the 65th evicts the first-seen one, whose sequences are then new again.
  StageHostReplayWindow nonces;
  auto nonce_of = [](int i) {
    std::string text = std::to_string(i);
    return std::string(32 - text.size(), '0') + text;
  };
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(nonces.accept(nonce_of(i), 1));
  EXPECT_FALSE(nonces.accept(nonce_of(0), 1));
  EXPECT_TRUE(nonces.accept(nonce_of(64), 1));
  EXPECT_TRUE(nonces.accept(nonce_of(0), 1));
  EXPECT_FALSE(nonces.accept(nonce_of(2), 1));
}

TEST(StageHostReplayWindow, RefusedFramesUseNoSequence) {
  StageHostReplayWindow window;
  StageHostRequest forged = signed_request(7);
  forged.tool_name = "changed";
  EXPECT_FALSE(accept_stage_host_request(forged, key(), window));
  StageHostRequest honest = signed_request(7);
  EXPECT_TRUE(accept_stage_host_request(honest, key(), window));
  EXPECT_FALSE(accept_stage_host_request(honest, key(), window));
}

}  // namespace
}  // namespace quillory::stage_host
