#include "turn_pipe_client.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace quillory::standins {
namespace {

constexpr const char* kRequestSchema = "quillory.localStageCapabilityHostRequest.v1";
constexpr const char* kResponseSchema = "quillory.localStageCapabilityHostResponse.v1";
constexpr const char* kAuthoritySchema = "quillory.localStageCapabilityHostAuthority.v3";

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

std::string random_hex(std::size_t bytes) {
  std::array<unsigned char, 32> buffer{};
  if (getrandom(buffer.data(), bytes, 0) != static_cast<ssize_t>(bytes)) return std::string(bytes * 2, '0');
  return hex(buffer.data(), bytes);
}

std::string new_uuid() {
  std::array<unsigned char, 16> b{};
  (void)getrandom(b.data(), b.size(), 0);
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  const std::string h = hex(b.data(), b.size());
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

// HMAC-SHA-256 over the tag and then, for each part, a zero byte and the part.
std::string tagged_mac(const std::string& key, const std::string& tag, std::initializer_list<std::string> parts) {
  std::string message = tag;
  for (const std::string& part : parts) {
    message.push_back('\0');
    message += part;
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), out, &size);
  return hex(out, size);
}

bool send_all(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<TurnPipeClientAuthority> load_turn_pipe_authority(const std::string& authority_path, std::string& detail) {
  const auto descriptor_text = read_file(authority_path);
  if (!descriptor_text) {
    detail = "authority_unreadable";
    return std::nullopt;
  }
  const auto descriptor = nlohmann::json::parse(*descriptor_text, nullptr, false);
  if (!descriptor.is_object() || descriptor.value("schemaVersion", "") != kAuthoritySchema ||
      !descriptor.contains("socketPath") || !descriptor["socketPath"].is_string()) {
    detail = "authority_invalid";
    return std::nullopt;
  }
  const std::string folder = authority_path.substr(0, authority_path.rfind('/'));
  auto key = read_file(folder + "/authority.key");
  if (!key || key->size() != 32) {
    detail = "key_unreadable";
    return std::nullopt;
  }
  return TurnPipeClientAuthority{descriptor["socketPath"].get<std::string>(), std::move(*key)};
}

TurnPipeClientResult call_turn_pipe(const TurnPipeClientRequest& request) {
  TurnPipeClientResult result;
  const auto authority = load_turn_pipe_authority(request.authority_path, result.detail);
  if (!authority) return result;
  return call_turn_pipe(*authority, request);
}

TurnPipeClientResult call_turn_pipe(const TurnPipeClientAuthority& authority, const TurnPipeClientRequest& request) {
  TurnPipeClientResult result;
  const std::string* key = &authority.key;
  const std::string nonce = request.client_nonce.value_or(random_hex(16));
  const std::string request_id = request.request_id.value_or(new_uuid());
  const std::string sequence = std::to_string(request.sequence);
  std::string mac = tagged_mac(*key, kRequestSchema,
                               {nonce, sequence, request_id, request.tool_name, request.request_json, request.caller_json});
  if (request.corrupt_mac) mac[0] = mac[0] == '0' ? '1' : '0';
  nlohmann::ordered_json frame = {{"schemaVersion", kRequestSchema},
                                  {"clientNonce", nonce},
                                  {"sequence", request.sequence},
                                  {"requestId", request_id},
                                  {"toolName", request.tool_name},
                                  {"requestJson", request.request_json},
                                  {"callerJson", request.caller_json},
                                  {"authorityMac", mac}};

  const std::string& socket_path = authority.socket_path;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof(address.sun_path)) {
    result.detail = "socket_path_too_long";
    return result;
  }
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    if (fd >= 0) ::close(fd);
    result.detail = "connect_failed";
    return result;
  }
  const std::string bytes = std::string(1, '\x51') + frame.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (!send_all(fd, bytes)) {
    ::close(fd);
    result.detail = "send_failed";
    return result;
  }
  std::string answer;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (answer.empty()) {
    result.outcome = TurnPipeClientOutcome::no_answer;
    return result;
  }
  result.outcome = TurnPipeClientOutcome::bad_answer;
  if (answer.back() != '\n' || answer.find('\n') != answer.size() - 1) {
    result.detail = "answer_not_one_line";
    return result;
  }
  answer.pop_back();
  const auto parsed = nlohmann::ordered_json::parse(answer, nullptr, false);
  if (!parsed.is_object() || parsed.size() != 4 || parsed.begin().key() != "schemaVersion" ||
      parsed.value("schemaVersion", "") != kResponseSchema || parsed.value("requestId", "") != request_id ||
      !parsed.contains("resultJson") || !parsed["resultJson"].is_string() || !parsed.contains("authorityMac") ||
      !parsed["authorityMac"].is_string()) {
    result.detail = "answer_invalid";
    return result;
  }
  const std::string result_json = parsed["resultJson"].get<std::string>();
  const std::string expected = tagged_mac(*key, kResponseSchema, {request_id, result_json});
  const std::string given = parsed["authorityMac"].get<std::string>();
  if (given.size() != expected.size() || CRYPTO_memcmp(given.data(), expected.data(), given.size()) != 0) {
    result.detail = "answer_mac_mismatch";
    return result;
  }
  result.outcome = TurnPipeClientOutcome::answered;
  result.result_json = result_json;
  return result;
}

}  // namespace quillory::standins
