// quillory_turn_pipe_client --authority PATH --tool NAME [--request-json TEXT] [--caller-json TEXT]
//   [--request-id UUID] [--nonce HEX] [--sequence N] [--corrupt-mac] [--out FILE]
// Prints the verified resultJson text (into FILE when given). Exit 0 answered, 2 no answer, 3 an answer that does not
// verify, 1 any other failure.
#include <cstdio>
#include <cstring>
#include <string>

#include "turn_pipe_client.h"

int main(int argc, char** argv) {
  quillory::standins::TurnPipeClientRequest request;
  request.request_json = "{}";
  std::string out_path;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (flag == "--authority") request.authority_path = value();
    else if (flag == "--tool") request.tool_name = value();
    else if (flag == "--request-json") request.request_json = value();
    else if (flag == "--caller-json") request.caller_json = value();
    else if (flag == "--request-id") request.request_id = value();
    else if (flag == "--nonce") request.client_nonce = value();
    else if (flag == "--sequence") request.sequence = std::stoull(value());
    else if (flag == "--corrupt-mac") request.corrupt_mac = true;
    else if (flag == "--out") out_path = value();
    else {
      std::fprintf(stderr, "unknown argument %s\n", flag.c_str());
      return 1;
    }
  }
  const auto result = quillory::standins::call_turn_pipe(request);
  switch (result.outcome) {
    case quillory::standins::TurnPipeClientOutcome::answered: {
      std::FILE* out = out_path.empty() ? stdout : std::fopen(out_path.c_str(), "wb");
      if (out == nullptr) return 1;
      std::fwrite(result.result_json.data(), 1, result.result_json.size(), out);
      if (out != stdout) std::fclose(out);
      return 0;
    }
    case quillory::standins::TurnPipeClientOutcome::no_answer:
      return 2;
    case quillory::standins::TurnPipeClientOutcome::bad_answer:
      std::fprintf(stderr, "%s\n", result.detail.c_str());
      return 3;
    case quillory::standins::TurnPipeClientOutcome::failed:
      break;
  }
  std::fprintf(stderr, "%s\n", result.detail.c_str());
  return 1;
}
