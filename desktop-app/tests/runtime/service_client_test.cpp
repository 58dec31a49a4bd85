#include "runtime/service_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "platform/clock.h"
#include "quillory_service_standin.h"

namespace quillory::runtime {
namespace {

using namespace std::chrono_literals;
using testing::QuilloryServiceStandin;
using testing::StandinReply;

const std::regex kTraceHeader("^00-([0-9a-f]{32})-([0-9a-f]{16})-01$");

class ServiceClient : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("quillory-service-client-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    standin_ = std::make_unique<QuilloryServiceStandin>(folder_);
    set_service_origin_for_tests(standin_->origin(), standin_->certificate_path());
    reset_server_clock_offset_for_tests();
  }
  void TearDown() override {
    clear_service_origin_for_tests();
    reset_server_clock_offset_for_tests();
    standin_.reset();
    std::filesystem::remove_all(folder_);
  }

  common::Result<ServiceResponse> get(const std::string& path, std::size_t limit = 65536) {
    auto client = shared_service_client(10s);
    EXPECT_TRUE(client.has_value());
    auto request = add_service_traceparent(*client, "GET", standin_->origin() + path);
    return send_service_request(request, limit);
  }

  std::filesystem::path folder_;
  std::unique_ptr<QuilloryServiceStandin> standin_;
};

TEST(ServiceOrigin, BuiltInOriginIsAnHttpsOriginWithoutTrailingSlash) {
  clear_service_origin_for_tests();
  auto origin = account_server_url();
  ASSERT_TRUE(origin.has_value());
  EXPECT_TRUE(origin->starts_with("https://"));
  EXPECT_FALSE(origin->ends_with("/"));
  EXPECT_EQ(origin->find(':', 6), std::string::npos);
}

TEST(ServiceTrace, OnlyServiceUrlsGetATraceHeader) {
  set_service_origin_for_tests("https://service.example.test", "");
  auto client = shared_service_client(5s);
  ASSERT_TRUE(client.has_value());
  struct Case {
    std::string url;
    bool traced;
  };
  for (const Case& c : {Case{"https://service.example.test", true}, Case{"https://service.example.test/v1/x", true},
                        Case{"https://service.example.test?q=1", true},
                        Case{"https://service.example.test.evil.test/", false},
                        Case{"https://service.example.testx", false}, Case{"https://other.test/", false}}) {
    remember_thread_trace_id("before");
    const auto request = add_service_traceparent(*client, "GET", c.url);
    const bool traced = !request.headers.empty() && request.headers.front().starts_with("traceparent: ");
    EXPECT_EQ(traced, c.traced) << c.url;
    // Another host leaves the thread's last trace id alone.
    if (!c.traced) {
      EXPECT_EQ(thread_cached_value_if_fresh(), "before") << c.url;
    }
  }
  clear_service_origin_for_tests();
}

TEST(ServiceTrace, LastTraceIdIsFreshForTwoMinutesOnItsOwnThreadOnly) {
  platform::FakeClock clock;
  platform::ScopedClockOverride override(clock);
  const std::string header = new_traceparent();
  std::smatch match;
  ASSERT_TRUE(std::regex_match(header, match, kTraceHeader));
  EXPECT_EQ(header.size(), 55u);
  EXPECT_EQ(thread_cached_value_if_fresh(), match[1].str());
  std::optional<std::string> elsewhere{"unset"};
  std::thread([&] { elsewhere = thread_cached_value_if_fresh(); }).join();
  EXPECT_EQ(elsewhere, std::nullopt);
  clock.advance(119s);
  EXPECT_EQ(thread_cached_value_if_fresh(), match[1].str());
  clock.advance(1s);
  EXPECT_EQ(thread_cached_value_if_fresh(), std::nullopt);
}

TEST_F(ServiceClient, EachRequestCarriesAFreshTraceparent) {
  standin_->script({200, {}, "{}"});
  standin_->script({200, {}, "{}"});
  ASSERT_TRUE(get("/v1/one").has_value());
  ASSERT_TRUE(get("/v1/two").has_value());
  const auto received = standin_->received();
  ASSERT_EQ(received.size(), 2u);
  std::smatch first;
  std::smatch second;
  const std::string a = received[0].header("traceparent");
  const std::string b = received[1].header("traceparent");
  ASSERT_TRUE(std::regex_match(a, first, kTraceHeader)) << a;
  ASSERT_TRUE(std::regex_match(b, second, kTraceHeader)) << b;
  EXPECT_NE(first[1].str(), second[1].str());
  EXPECT_NE(first[2].str(), second[2].str());
  EXPECT_EQ(thread_cached_value_if_fresh(), second[1].str());
}

TEST_F(ServiceClient, ARedirectIsAnsweredAsItCameAndNotFollowed) {
  standin_->script({302, {{"Location", standin_->origin() + "/v1/elsewhere"}}, ""});
  standin_->script({200, {}, "followed"});
  auto response = get("/v1/start");
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 302);
  ASSERT_EQ(standin_->received().size(), 1u);
  EXPECT_EQ(standin_->received()[0].target, "/v1/start");
}

TEST_F(ServiceClient, BearerAndBodyReachTheServiceButNeverStandardError) {
  const std::string token = "sessionpart.secretpart-do-not-log";
  standin_->script({200, {}, R"({"token":"answer.token-secret"})"});
  auto client = shared_service_client(10s);
  ASSERT_TRUE(client.has_value());
  auto request = add_service_traceparent(*client, "POST", standin_->origin() + "/v1/token");
  request.bearer = SecretBytes(token);
  request.body = SecretBytes(R"({"a":1})");
  request.content_type = "application/json";
  ::testing::internal::CaptureStderr();
  auto response = send_service_request(request, 65536);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->body.view(), R"({"token":"answer.token-secret"})");
  const auto received = standin_->received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].header("Authorization"), "Bearer " + token);
  EXPECT_EQ(received[0].header("Content-Type"), "application/json");
  EXPECT_EQ(received[0].body, R"({"a":1})");
  EXPECT_EQ(err.find("secretpart"), std::string::npos);
  EXPECT_EQ(err.find("token-secret"), std::string::npos);
}

TEST_F(ServiceClient, TheDateHeaderCorrectsTheServerClockAndItsAbsenceChangesNothing) {
  platform::FakeClock clock;  // 2026-01-01T00:00:00Z
  platform::ScopedClockOverride override(clock);
  standin_->script({200, {{"Date", "Thu, 01 Jan 2026 01:00:00 GMT"}}, "{}"});
  ASSERT_TRUE(get("/v1/a").has_value());
  EXPECT_EQ(server_clock_offset_seconds(), -3600);
  StandinReply no_date{200, {}, "{}"};
  no_date.without_date = true;
  standin_->script(no_date);
  ASSERT_TRUE(get("/v1/b").has_value());
  EXPECT_FALSE(standin_->received()[1].has_header("Date"));
  EXPECT_EQ(server_clock_offset_seconds(), -3600);
}

TEST_F(ServiceClient, TheBodyReadStopsAtItsLimit) {
  standin_->script({200, {}, "0123456789"});
  standin_->script({200, {}, "0123456789A"});
  auto exact = get("/v1/a", 11);
  ASSERT_TRUE(exact.has_value()) << exact.error().text();
  EXPECT_FALSE(exact->body_at_limit);
  EXPECT_EQ(exact->body.view(), "0123456789");
  auto over = get("/v1/b", 11);
  ASSERT_TRUE(over.has_value()) << over.error().text();
  EXPECT_TRUE(over->body_at_limit);
  EXPECT_EQ(over->body.size(), 11u);
}

TEST_F(ServiceClient, ARefusedConnectionNamesItsKind) {
  const std::string origin = standin_->origin();
  standin_.reset();  // nothing listens on the port any more
  auto client = shared_service_client(10s);
  ASSERT_TRUE(client.has_value());
  auto request = add_service_traceparent(*client, "GET", origin + "/v1/a");
  auto response = send_service_request(request, 1024);
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().text(), "request_failed:connect");
}

TEST_F(ServiceClient, ARaisedStopEndsTheExchange) {
  standin_->script({200, {}, "{}"});
  auto client = shared_service_client(10s);
  ASSERT_TRUE(client.has_value());
  auto request = add_service_traceparent(*client, "GET", standin_->origin() + "/v1/a");
  std::atomic<bool> stop{true};
  auto response = send_service_request(request, 1024, &stop);
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().text(), "request_stopped");
}

}  // namespace
}  // namespace quillory::runtime
