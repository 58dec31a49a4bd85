// Per-scheme proxy entries and the slow-phase line.

#include "director/small_utilities.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillory::director {
namespace {

TEST(ProxyForScheme, Table) {
  struct Case {
    std::string_view list;
    std::string_view scheme;
    std::optional<std::string> address;
  };
  const std::vector<Case> cases = {
      {"http=proxy:80;https=secure:443", "http", "proxy:80"},
      {"http=proxy:80;https=secure:443", "https", "secure:443"},
      {"  HTTPS = secure:443 ;http=p", "https", "secure:443"},
      {"https=   ;https=later:1", "https", "later:1"},
      {"https=", "https", std::nullopt},
      {"proxy:8080", "http", std::nullopt},
      {"proxy:8080", "https", std::nullopt},
      {"ftp=files:21", "ftp", std::nullopt},
      {"", "http", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_proxy_for_scheme(c.list, c.scheme), c.address) << c.list << " / " << c.scheme;
  }
}

TEST(SlowPhases, LineFromTheThresholdOn) {
  PhaseTimer timer;
  timer.phases = {{"load", 400}, {"verify", 599}};
  EXPECT_EQ(slow_phases_line(timer, kAccountSessionRecheckSlow, kAccountSessionRecheckThreshold,
                             std::chrono::milliseconds(999)),
            std::nullopt);
  EXPECT_EQ(slow_phases_line(timer, kAccountSessionRecheckSlow, kAccountSessionRecheckThreshold,
                             std::chrono::milliseconds(1000)),
            "account_session_recheck_slow:total=1000ms:load=400,verify=599");
  PhaseTimer marked;
  mark_phase(marked, "first");
  mark_phase(marked, "second");
  ASSERT_EQ(marked.phases.size(), 2U);
  EXPECT_EQ(marked.phases[1].first, "second");
}

}  // namespace
}  // namespace quillory::director
