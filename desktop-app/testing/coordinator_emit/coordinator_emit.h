#pragma once
// Test-only: writes what the local director coordinator writes, exactly as the program reads
// it, with knobs for every fault. Never linked into the program. One builder per envelope kind
// (keys in their declared order, compact), the live-state file and the failure line; and the
// scenario files beside this library (a stream, its standard error, delays and an exit code,
// with the outcome the turn must reach).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace quillory::testing::coordinator_emit {

using Json = nlohmann::ordered_json;

struct TurnIds {
  std::string chat_id;
  std::string operation_id;
};

// One envelope line: an object whose keys stay in the order they were declared.
class EnvelopeLine {
 public:
  explicit EnvelopeLine(Json object) : object_(std::move(object)) {}

  // Fault knobs.
  EnvelopeLine& set(const std::string& key, Json value);  // replaces in place, else appends
  EnvelopeLine& extra(const std::string& key, Json value);
  EnvelopeLine& drop(const std::string& key);
  EnvelopeLine& null_key(const std::string& key) { return set(key, nullptr); }
  EnvelopeLine& version(Json v) { return set("v", std::move(v)); }
  EnvelopeLine& kind(Json t) { return set("t", std::move(t)); }
  EnvelopeLine& seq(Json seq) { return set("seq", std::move(seq)); }
  // Spaces after the object until the line (without its line feed) is `bytes` long.
  EnvelopeLine& pad_to(std::size_t bytes);
  EnvelopeLine& without_line_feed();

  // The line without its line feed, and the bytes written (with it unless left out).
  [[nodiscard]] std::string body() const;
  [[nodiscard]] std::string bytes() const;
  [[nodiscard]] const Json& object() const { return object_; }

 private:
  Json object_;
  std::size_t pad_to_ = 0;
  bool line_feed_ = true;
};

// ---- builders ----

EnvelopeLine delta(const TurnIds& ids, std::uint64_t seq, std::string text, std::optional<std::uint64_t> m = {});
EnvelopeLine fact(const TurnIds& ids, std::uint64_t seq, std::string name, std::string value);
EnvelopeLine thread(const TurnIds& ids, std::uint64_t seq, std::string thread_id);
EnvelopeLine result(const TurnIds& ids, std::uint64_t seq, Json result);
EnvelopeLine ask(const TurnIds& ids, std::uint64_t seq, Json request_id, Json questions);
EnvelopeLine progress(const TurnIds& ids, std::uint64_t seq, std::uint64_t processed, std::uint64_t total);
// Further keys of the call (code, output, agent, ...) go on with set().
EnvelopeLine tool(const TurnIds& ids, std::uint64_t seq, std::string call_id, std::string tool_name,
                  std::string status);
EnvelopeLine stall(const TurnIds& ids, std::uint64_t seq, std::uint64_t after_ms, Json silence);
EnvelopeLine limits(const TurnIds& ids, std::uint64_t seq, std::string ai, Json windows);
// The coordinator's failure line (standard error).
EnvelopeLine failure(std::string code, std::string disposition = "preserve");
// A sound result object: ok, a thread, the reply and a clean process proof.
Json sound_result(std::string thread_id = "thread-1", std::string assistant_text = "Done.");

// ---- writing ----

// One write(2) per line, its line feed included (a short write is finished).
common::Result<void> write_line(int fd, std::string_view bytes);
// The live state of `operation_id` under `live_root`/director-turn-live-v1: written to a
// temporary name and renamed over (atomic), or rewritten in place (a reader may see it torn).
common::Result<void> write_live_state(const std::string& live_root, std::string_view operation_id,
                                      const Json& state, bool atomic);

// ---- scenarios ----

struct ScenarioStep {
  enum class Kind : std::uint8_t { stdout_line, stderr_text, delay } kind;
  std::string bytes;  // stdout: the line's bytes as written (line feed included unless cut)
  std::chrono::milliseconds delay{0};
};

struct Scenario {
  std::string name;
  std::vector<ScenarioStep> steps;
  std::uint32_t exit_code = 0;
  std::string expect;  // "result", "refused <code>" or "failed <failure detail>"
};

// Reads a scenario file. Lines: "# ..." comments; "out <line>" a stdout line ({chatId} and
// {operationId} replaced); "out-nolf <line>" the same without its line feed; "out-pad <bytes>
// <line>" padded with spaces to that many bytes; "err <text>" a standard error line; "delay
// <ms>"; "exit <code>"; "expect <outcome>".
common::Result<Scenario> read_scenario(const std::string& path, const TurnIds& ids);
// The folder of the scenario files.
std::string scenario_folder();

}  // namespace quillory::testing::coordinator_emit
