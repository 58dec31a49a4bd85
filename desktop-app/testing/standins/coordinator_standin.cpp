// Stands in for the local director coordinator: installed as "node" beside a bundle file, run
// as [node, bundle] with the bundle's folder as its working folder. Never shipped.
//
// What it does comes from a scenario: a small script named by the file "scenario" beside the
// bundle (read before the request, so a scenario can act before reading it) or, without that
// file, by a "scenario:<name>" prefix of the request's `message` ("happy" when neither names
// one). Scripts are the files "<name>.scenario" of the scenario folder below; every other file
// there is a further set of scenarios, so more can be added without touching this one.
//
// It records what it was started with in "standin-record.json" beside the bundle (owner-only):
// argv, working folder, environment, the request as read and the answers of tool calls; and its
// process id in "standin.pid".
//
// Script lines ({chatId}, {operationId}, {pid} and {nowMs} are replaced):
//   read                     read the request to its end (a scenario named by the request has
//                            read it already; one named beside the bundle reads only here)
//   out <line>               a standard-output line as written; out-nolf leaves off its line feed
//   delta <text>             a delta envelope (sequence numbers count up from 1)
//   result                   a sound result envelope
//   err <text>               a standard-error line
//   failure <code> [disp]    the coordinator's failure line on standard error
//   stack <Name>: <message>  a Node stack of an uncaught error on standard error
//   live <json>              the live turn state (written whole and renamed over)
//   file <relative> <text>   a file beneath the request's app-support folder (report.json, exit.json)
//   flood-out <bytes>        delta lines of about that many bytes in all
//   flood-err <bytes>        standard-error bytes, in lines
//   slow <count> <ms>        count delta lines, one every ms
//   grandchild               a child of its own that outlives it (pid in "grandchild.pid")
//   tool <name> <json>       one call through the turn pipe of the request's stage authority
//   close-out                closes standard output
//   delay <ms> | hang | exit <code> | signal <number>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/coordinator_emit/coordinator_emit.h"
#include "turn_pipe_client.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace emit = quillory::testing::coordinator_emit;

struct Run {
  std::vector<std::string> argv;
  fs::path beside;  // the bundle's folder
  std::string request_text;
  bool request_read = false;
  nlohmann::json request = nlohmann::json::object();
  nlohmann::json tool_answers = nlohmann::json::array();
  emit::TurnIds ids;
  std::uint64_t seq = 0;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_private(const fs::path& path, const std::string& text) {
  const std::string temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
  }
  ::chmod(temporary.c_str(), 0600);
  fs::rename(temporary, path);
}

void record(const Run& run) {
  nlohmann::json env = nlohmann::json::array();
  for (char** entry = environ; *entry != nullptr; ++entry) env.push_back(*entry);
  std::error_code ec;
  const nlohmann::json out{{"argv", run.argv},
                           {"folder", fs::current_path(ec).string()},
                           {"environment", env},
                           {"requestRead", run.request_read},
                           {"request", run.request_text},
                           {"toolAnswers", run.tool_answers}};
  write_private(run.beside / "standin-record.json", out.dump(2));
}

void read_request(Run& run) {
  if (run.request_read) return;
  run.request_text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  run.request_read = true;
  run.request = nlohmann::json::parse(run.request_text, nullptr, false);
  if (!run.request.is_object()) run.request = nlohmann::json::object();
  run.ids.chat_id = run.request.value("chatId", std::string());
  run.ids.operation_id = run.request.value("operationId", std::string());
  record(run);
}

std::string scenario_text(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  return read_file(fs::path(QUILLORY_COORDINATOR_STANDIN_SCENARIOS) / (name + ".scenario"));
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string fill(const Run& run, std::string text) {
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  text = replace_all(std::move(text), "{chatId}", run.ids.chat_id);
  text = replace_all(std::move(text), "{operationId}", run.ids.operation_id);
  text = replace_all(std::move(text), "{pid}", std::to_string(::getpid()));
  return replace_all(std::move(text), "{nowMs}", std::to_string(now_ms));
}

void out_bytes(const std::string& bytes) { (void)emit::write_line(STDOUT_FILENO, bytes); }
void err_line(const std::string& text) { (void)emit::write_line(STDERR_FILENO, text + "\n"); }

fs::path support_root(const Run& run) { return run.request.value("appSupportRootPath", std::string()); }

void grandchild(const Run& run) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Keeps no pipe of its parent open, so only the job's clean-up ends it.
    for (int fd = 0; fd < 3; ++fd) ::close(fd);
    for (;;) ::pause();
  }
  if (pid > 0) write_private(run.beside / "grandchild.pid", std::to_string(pid));
}

void node_stack(const std::string& headline) {
  err_line("file:///coordinator/coordinator.mjs:88");
  err_line("    throw error;");
  err_line("    ^");
  err_line("");
  err_line(headline);
  err_line("    at Object.openSync (node:fs:573:10)");
  err_line("    at main (file:///coordinator/coordinator.mjs:88:5)");
  err_line("");
  err_line("Node.js v24.0.0");
}

int run_script(Run& run, const std::string& script) {
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : fill(run, line.substr(space + 1));
    std::istringstream words(rest);
    if (verb == "read") {
      read_request(run);
    } else if (verb == "out") {
      out_bytes(rest + "\n");
    } else if (verb == "out-nolf") {
      out_bytes(rest);
    } else if (verb == "delta") {
      out_bytes(emit::delta(run.ids, ++run.seq, rest).bytes());
    } else if (verb == "result") {
      out_bytes(emit::result(run.ids, ++run.seq, emit::sound_result()).bytes());
    } else if (verb == "err") {
      err_line(rest);
    } else if (verb == "failure") {
      std::string code, disposition = "preserve";
      words >> code >> disposition;
      (void)emit::write_line(STDERR_FILENO, emit::failure(code, disposition).bytes());
    } else if (verb == "stack") {
      node_stack(rest);
    } else if (verb == "live") {
      auto state = emit::Json::parse(rest, nullptr, false);
      if (!state.is_discarded()) (void)emit::write_live_state(support_root(run).string(), run.ids.operation_id, state, true);
    } else if (verb == "file") {
      std::string relative;
      words >> relative;
      std::string text;
      std::getline(words >> std::ws, text);
      const fs::path path = support_root(run) / relative;
      std::error_code ec;
      fs::create_directories(path.parent_path(), ec);
      write_private(path, text);
    } else if (verb == "flood-out" || verb == "flood-err") {
      std::size_t bytes = 0;
      words >> bytes;
      const bool out = verb == "flood-out";
      for (std::size_t written = 0; written < bytes;) {
        const std::string chunk =
            out ? emit::delta(run.ids, ++run.seq, std::string(4000, 'x')).bytes() : std::string(4095, 'e') + "\n";
        (void)emit::write_line(out ? STDOUT_FILENO : STDERR_FILENO, chunk);
        written += chunk.size();
      }
    } else if (verb == "slow") {
      int count = 0, ms = 0;
      words >> count >> ms;
      for (int i = 0; i < count; ++i) {
        out_bytes(emit::delta(run.ids, ++run.seq, "t" + std::to_string(i)).bytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      }
    } else if (verb == "grandchild") {
      grandchild(run);
    } else if (verb == "tool") {
      quillory::standins::TurnPipeClientRequest call;
      words >> call.tool_name;
      std::getline(words >> std::ws, call.request_json);
      call.authority_path = run.request.value("stageCapabilityAuthorityDescriptorPath", std::string());
      const auto answer = quillory::standins::call_turn_pipe(call);
      run.tool_answers.push_back({{"tool", call.tool_name},
                                  {"answered", answer.outcome == quillory::standins::TurnPipeClientOutcome::answered},
                                  {"result", answer.result_json},
                                  {"detail", answer.detail}});
      record(run);
    } else if (verb == "close-out") {
      ::close(STDOUT_FILENO);
    } else if (verb == "delay") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(rest.c_str())));
    } else if (verb == "hang") {
      for (;;) ::pause();
    } else if (verb == "exit") {
      return std::atoi(rest.c_str());
    } else if (verb == "signal") {
      ::signal(std::atoi(rest.c_str()), SIG_DFL);
      ::raise(std::atoi(rest.c_str()));
    } else {
      err_line("coordinator_standin_unknown_verb:" + verb);
      return 70;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  Run run;
  run.argv.assign(argv, argv + argc);
  if (argc < 2) return 2;
  // The warm-up's run of the runtime.
  if (argc >= 3 && std::string(argv[2]) == "--warm") return 0;
  run.beside = fs::absolute(argv[1]).parent_path();
  write_private(run.beside / "standin.pid", std::to_string(::getpid()));
  record(run);

  std::string name;
  if (const std::string beside = read_file(run.beside / "scenario"); !beside.empty()) {
    name = beside.substr(0, beside.find_first_of(" \r\n"));
  } else {
    read_request(run);
    const std::string message = run.request.value("message", std::string());
    if (message.rfind("scenario:", 0) == 0) {
      name = message.substr(9, message.find_first_of(" \r\n") - 9);
    } else {
      name = "happy";
    }
  }
  const std::string script = scenario_text(name);
  if (script.empty()) {
    err_line("coordinator_standin_unknown_scenario:" + name);
    return 70;
  }
  return run_script(run, script);
}
