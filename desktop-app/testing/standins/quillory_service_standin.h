#pragma once
// Test-only: a loopback HTTPS stand-in of the Quillory service. Each test scripts the answers
// it should give, in order, and reads back every request it received. Its certificate is made
// at start-up and written beside the test's files so the client can be told to trust it.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillory::testing {

using StandinHeader = std::pair<std::string, std::string>;

struct StandinReply {
  int status = 200;
  std::vector<StandinHeader> headers;
  std::string body;
  // No Date header at all (the server would otherwise send the current time).
  bool without_date = false;
};

struct StandinRequest {
  std::string method;
  std::string target;
  std::vector<StandinHeader> headers;
  std::string body;
  // The value of the first header of that name (any case), or "" when absent.
  [[nodiscard]] std::string header(std::string_view name) const;
  [[nodiscard]] bool has_header(std::string_view name) const;
};

class QuilloryServiceStandin {
 public:
  // Listens on 127.0.0.1 at a free port; writes "standin-certificate.pem" into `folder`.
  explicit QuilloryServiceStandin(const std::filesystem::path& folder);
  ~QuilloryServiceStandin();
  QuilloryServiceStandin(const QuilloryServiceStandin&) = delete;
  QuilloryServiceStandin& operator=(const QuilloryServiceStandin&) = delete;

  // "https://127.0.0.1:<port>"
  [[nodiscard]] std::string origin() const;
  [[nodiscard]] std::string certificate_path() const { return certificate_path_.string(); }
  // Answers are given in the order scripted; with none left the stand-in answers 404.
  void script(StandinReply reply);
  [[nodiscard]] std::vector<StandinRequest> received() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::filesystem::path certificate_path_;
};

}  // namespace quillory::testing
