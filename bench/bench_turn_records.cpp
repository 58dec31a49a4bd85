// Accepting the coordinator's envelope stream against a plain parse: 10,000 lines of a turn
// (deltas, tool calls with output and an agent, asks, progress, stalls, facts and threads)
// go through the whole acceptance (line rules, header, strict record, limits, identity), and
// the same lines through one nlohmann::json::parse each. Prints the ratio of the two
// (goal: the acceptance at least 3x faster).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "director/coordinator_stream.h"

namespace {

namespace director = quillory::director;
using nlohmann::ordered_json;

constexpr int kLines = 10'000;

ordered_json head(const char* kind, int seq) {
  ordered_json out = ordered_json::object();
  out["v"] = 1;
  out["t"] = kind;
  out["chatId"] = "chat-0f3a9c2e-7b41-4d0e-9a55-1c2d3e4f5a6b";
  out["operationId"] = "op-7d1e2f3a-4b5c-6d7e-8f90-a1b2c3d4e5f6";
  out["seq"] = seq;
  return out;
}

const std::vector<std::string>& lines() {
  static const std::vector<std::string> built = [] {
    std::vector<std::string> out;
    for (int seq = 1; seq <= kLines; ++seq) {
      ordered_json line;
      switch (seq % 10) {
        case 0: {
          line = head("tool", seq);
          line["callId"] = "call-" + std::to_string(seq);
          line["tool"] = "edit_file";
          line["status"] = "done";
          line["detail"] = "Changed scripts/player.gd";
          line["output"] = std::string(600, 'o') + "\nline two\tend";
          line["exitCode"] = 0;
          line["agent"] = {{"role", "builder"}, {"task", "Make the player jump higher"}, {"steps", 4}, {"ms", 1200}};
          break;
        }
        case 3:
          line = head("ask", seq);
          line["requestId"] = seq;
          line["questions"] = ordered_json::array(
              {{{"key", "size"}, {"question", "Which size should the level be?"}, {"options", ordered_json::array({{{"label", "Small"}, {"description", "Quick to play"}}, {{"label", "Large"}, {"description", ""}}})}}});
          break;
        case 5:
          line = head("progress", seq);
          line["processed"] = seq * 10;
          line["total"] = 200000;
          break;
        case 7:
          line = head("stall", seq);
          line["afterMs"] = 60000;
          line["silence"] = {{"silentForMs", 61000}, {"lastNotificationMethod", "item/started"}, {"providerRequests", 12}};
          break;
        case 8:
          line = head("fact", seq);
          line["fact"] = "window";
          line["value"] = " 1280x720 ";
          break;
        case 9:
          line = head("thread", seq);
          line["threadId"] = "thread-8c1d2e3f";
          break;
        default:
          line = head("delta", seq);
          line["text"] = "The player now jumps a little higher, and the camera follows \u00e9 smoothly. ";
          line["m"] = seq / 100;
          break;
      }
      out.push_back(line.dump());
    }
    return out;
  }();
  return built;
}

std::size_t accept_all(const std::vector<std::string>& all) {
  director::CoordinatorEnvelopeStream stream("chat-0f3a9c2e-7b41-4d0e-9a55-1c2d3e4f5a6b",
                                             "op-7d1e2f3a-4b5c-6d7e-8f90-a1b2c3d4e5f6");
  std::size_t events = 0;
  for (const std::string& line : all) {
    events += dispatch_coordinator_envelope(stream, {director::CoordinatorLineForm::complete, line}).index() != 0;
  }
  if (stream.refusal) {
    std::fprintf(stderr, "the stream was refused: %s\n", stream.refusal->c_str());
    std::exit(1);
  }
  return events;
}

std::size_t parse_each(const std::vector<std::string>& all) {
  std::size_t keys = 0;
  for (const std::string& line : all) keys += nlohmann::json::parse(line).size();
  return keys;
}

}  // namespace

int main(int argc, char** argv) {
  const auto& all = lines();
  const int rounds = quillory::bench::int_option(argc, argv, "rounds", 15);
  volatile std::size_t sink = 0;
  // The goal is acceptance at least 3x faster than the plain parse: ours / baseline <= 1/3.
  quillory::bench::compare(
      "accepting the stream / one nlohmann parse of each line", 1.0 / 3.0, rounds,
      [&] { sink = sink + accept_all(all); }, [&] { sink = sink + parse_each(all); }, kLines, "line");
  return 0;
}
