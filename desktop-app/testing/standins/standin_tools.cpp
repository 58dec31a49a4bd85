// Stands in for the installed director tools, by the name it is started under:
//   codex app-server --listen stdio://   answers the initialize request (id 1) and reads on
//                                        until its input closes;
//   rg --version, codex-code-mode-host   exit 0;
//   node <script> --warm                 the script's first word decides: "exit" and a code,
//                                        or "hang" (after writing its pid to <script>.pid);
//                                        the environment it saw goes to <script>.env.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

extern char** environ;

namespace {

std::string stem_of(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (auto dot = name.find_last_of('.'); dot != std::string::npos && dot != 0) name.resize(dot);
  return name;
}

int codex(int argc, char** argv) {
  if (argc < 4 || std::string(argv[1]) != "app-server") return 2;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find("\"method\":\"initialize\"") != std::string::npos && line.find("\"id\":1") != std::string::npos) {
      std::cout << "{\"id\":1,\"result\":{\"userAgent\":\"standin\"}}" << std::endl;
    }
  }
  return 0;
}

int node(int argc, char** argv) {
  if (argc < 3 || std::string(argv[2]) != "--warm") return 2;
  const std::string script = argv[1];
  {
    std::ofstream env(script + ".env");
    for (char** entry = environ; *entry != nullptr; ++entry) env << *entry << "\n";
  }
  std::ifstream in(script);
  std::string word;
  in >> word;
  if (word == "exit") {
    int code = 0;
    in >> code;
    return code;
  }
  if (word == "hang") {
    std::ofstream(script + ".pid") << ::getpid();
    for (;;) ::pause();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = stem_of(argv[0]);
  if (name == "codex") return codex(argc, argv);
  if (name == "node") return node(argc, argv);
  if (name == "rg") {
    std::cout << "ripgrep stand-in\n";
    return 0;
  }
  if (name == "codex-code-mode-host") return 0;
  return 2;
}
