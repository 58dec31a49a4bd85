#include "testing/coordinator_emit/coordinator_emit.h"

#include <fstream>
#include <span>
#include <sstream>

#include "platform/file_ops.h"

namespace quillory::testing::coordinator_emit {
namespace {

Json envelope(const TurnIds& ids, std::string_view kind, std::uint64_t seq) {
  Json out = Json::object();
  out["v"] = 1;
  out["t"] = std::string(kind);
  out["chatId"] = ids.chat_id;
  out["operationId"] = ids.operation_id;
  out["seq"] = seq;
  return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

common::Result<void> write_whole(int fd, std::string_view bytes) {
  auto written = platform::write_all(fd, std::as_bytes(std::span(bytes.data(), bytes.size())));
  if (!written) return common::fail("coordinator_emit_write_failed");
  return common::ok();
}

}  // namespace

EnvelopeLine& EnvelopeLine::set(const std::string& key, Json value) {
  object_[key] = std::move(value);
  return *this;
}

EnvelopeLine& EnvelopeLine::extra(const std::string& key, Json value) { return set(key, std::move(value)); }

EnvelopeLine& EnvelopeLine::drop(const std::string& key) {
  object_.erase(key);
  return *this;
}

EnvelopeLine& EnvelopeLine::pad_to(std::size_t bytes) {
  pad_to_ = bytes;
  return *this;
}

EnvelopeLine& EnvelopeLine::without_line_feed() {
  line_feed_ = false;
  return *this;
}

std::string EnvelopeLine::body() const {
  std::string out = object_.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  if (out.size() < pad_to_) out.append(pad_to_ - out.size(), ' ');
  return out;
}

std::string EnvelopeLine::bytes() const { return line_feed_ ? body() + "\n" : body(); }

EnvelopeLine delta(const TurnIds& ids, std::uint64_t seq, std::string text, std::optional<std::uint64_t> m) {
  Json out = envelope(ids, "delta", seq);
  out["text"] = std::move(text);
  if (m) out["m"] = *m;
  return EnvelopeLine(std::move(out));
}

EnvelopeLine fact(const TurnIds& ids, std::uint64_t seq, std::string name, std::string value) {
  Json out = envelope(ids, "fact", seq);
  out["fact"] = std::move(name);
  out["value"] = std::move(value);
  return EnvelopeLine(std::move(out));
}

EnvelopeLine thread(const TurnIds& ids, std::uint64_t seq, std::string thread_id) {
  Json out = envelope(ids, "thread", seq);
  out["threadId"] = std::move(thread_id);
  return EnvelopeLine(std::move(out));
}

EnvelopeLine result(const TurnIds& ids, std::uint64_t seq, Json result) {
  Json out = envelope(ids, "result", seq);
  out["result"] = std::move(result);
  return EnvelopeLine(std::move(out));
}

EnvelopeLine ask(const TurnIds& ids, std::uint64_t seq, Json request_id, Json questions) {
  Json out = envelope(ids, "ask", seq);
  out["requestId"] = std::move(request_id);
  out["questions"] = std::move(questions);
  return EnvelopeLine(std::move(out));
}

EnvelopeLine progress(const TurnIds& ids, std::uint64_t seq, std::uint64_t processed, std::uint64_t total) {
  Json out = envelope(ids, "progress", seq);
  out["processed"] = processed;
  out["total"] = total;
  return EnvelopeLine(std::move(out));
}

EnvelopeLine tool(const TurnIds& ids, std::uint64_t seq, std::string call_id, std::string tool_name,
                  std::string status) {
  Json out = envelope(ids, "tool", seq);
  out["callId"] = std::move(call_id);
  out["tool"] = std::move(tool_name);
  out["status"] = std::move(status);
  return EnvelopeLine(std::move(out));
}

EnvelopeLine stall(const TurnIds& ids, std::uint64_t seq, std::uint64_t after_ms, Json silence) {
  Json out = envelope(ids, "stall", seq);
  out["afterMs"] = after_ms;
  out["silence"] = std::move(silence);
  return EnvelopeLine(std::move(out));
}

EnvelopeLine limits(const TurnIds& ids, std::uint64_t seq, std::string ai, Json windows) {
  Json out = envelope(ids, "limits", seq);
  out["ai"] = std::move(ai);
  out["windows"] = std::move(windows);
  return EnvelopeLine(std::move(out));
}

EnvelopeLine failure(std::string code, std::string disposition) {
  Json out = Json::object();
  out["event"] = "local_desktop_director_turn_failed";
  out["code"] = std::move(code);
  out["lifecycleDisposition"] = std::move(disposition);
  return EnvelopeLine(std::move(out));
}

Json sound_result(std::string thread_id, std::string assistant_text) {
  Json out = Json::object();
  out["ok"] = true;
  out["threadId"] = std::move(thread_id);
  out["assistantText"] = std::move(assistant_text);
  out["processProof"] = {{"reapedPids", Json::array({4242})}, {"ownedPids", Json::array()}};
  return out;
}

common::Result<void> write_line(int fd, std::string_view bytes) { return write_whole(fd, bytes); }

common::Result<void> write_live_state(const std::string& live_root, std::string_view operation_id, const Json& state,
                                      bool atomic) {
  const std::string folder = live_root + "/director-turn-live-v1";
  auto dir = platform::open_absolute_directory(live_root);
  if (!dir) return common::fail("coordinator_emit_live_root_missing");
  (void)platform::make_directory_beneath(dir->get(), "director-turn-live-v1", 0700);
  auto live = platform::open_absolute_directory(folder);
  if (!live) return common::fail("coordinator_emit_live_folder_missing");
  const std::string name = std::string(operation_id) + ".json";
  const std::string text = state.dump();
  platform::OpenOptions options;
  options.access = platform::Access::write;
  if (atomic) {
    const std::string temporary = name + ".tmp";
    options.disposition = platform::Disposition::open_or_create;
    auto file = platform::open_beneath(live->get(), temporary, options);
    if (!file) return common::fail("coordinator_emit_live_open_failed");
    (void)platform::truncate_fd(file->get(), 0);
    if (auto written = write_whole(file->get(), text); !written) return written;
    if (!platform::rename_beneath(live->get(), temporary, live->get(), name, false)) {
      return common::fail("coordinator_emit_live_rename_failed");
    }
    return common::ok();
  }
  options.disposition = platform::Disposition::open_or_create;
  auto file = platform::open_beneath(live->get(), name, options);
  if (!file) return common::fail("coordinator_emit_live_open_failed");
  (void)platform::truncate_fd(file->get(), 0);
  return write_whole(file->get(), text);
}

common::Result<Scenario> read_scenario(const std::string& path, const TurnIds& ids) {
  std::ifstream in(path);
  if (!in) return common::fail("coordinator_emit_scenario_unreadable", path);
  Scenario scenario;
  scenario.name = path.substr(path.rfind('/') + 1);
  std::string line;
  const auto ids_in = [&](std::string text) {
    return replace_all(replace_all(std::move(text), "{chatId}", ids.chat_id), "{operationId}", ids.operation_id);
  };
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    const std::size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (verb == "out") {
      scenario.steps.push_back({ScenarioStep::Kind::stdout_line, ids_in(rest) + "\n", {}});
    } else if (verb == "out-nolf") {
      scenario.steps.push_back({ScenarioStep::Kind::stdout_line, ids_in(rest), {}});
    } else if (verb == "out-pad") {
      const std::size_t gap = rest.find(' ');
      std::string body = ids_in(rest.substr(gap + 1));
      const std::size_t bytes = std::stoul(rest.substr(0, gap));
      if (body.size() < bytes) body.append(bytes - body.size(), ' ');
      scenario.steps.push_back({ScenarioStep::Kind::stdout_line, body + "\n", {}});
    } else if (verb == "err") {
      scenario.steps.push_back({ScenarioStep::Kind::stderr_text, ids_in(rest) + "\n", {}});
    } else if (verb == "delay") {
      scenario.steps.push_back({ScenarioStep::Kind::delay, {}, std::chrono::milliseconds(std::stoul(rest))});
    } else if (verb == "exit") {
      scenario.exit_code = static_cast<std::uint32_t>(std::stoul(rest));
    } else if (verb == "expect") {
      scenario.expect = rest;
    } else {
      return common::fail("coordinator_emit_scenario_invalid", scenario.name + ": " + verb);
    }
  }
  if (scenario.expect.empty()) return common::fail("coordinator_emit_scenario_invalid", scenario.name + ": no expect");
  return scenario;
}

std::string scenario_folder() { return QUILLORY_COORDINATOR_SCENARIOS; }

}  // namespace quillory::testing::coordinator_emit
