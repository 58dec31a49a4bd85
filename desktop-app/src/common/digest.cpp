#include "common/digest.h"

#include <openssl/crypto.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace quillory::common {
namespace {

[[noreturn]] void crypto_failed(const char* call) {
  const std::string line = std::string("crypto_failed:") + call + "\n";
  std::fputs(line.c_str(), stderr);
  std::abort();
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// OpenSSL treats a null pointer as "no data given" in places; an empty span may carry one.
const std::uint8_t* non_null(std::span<const std::uint8_t> data) {
  static const std::uint8_t nothing = 0;
  return data.data() != nullptr ? data.data() : &nothing;
}

template <std::size_t Size>
std::array<std::uint8_t, Size> digest_of(const char* name, std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, Size> out{};
  std::size_t written = 0;
  if (EVP_Q_digest(nullptr, name, nullptr, non_null(data), data.size(), out.data(), &written) != 1 ||
      written != Size) {
    crypto_failed("EVP_Q_digest");
  }
  return out;
}

EVP_MD_CTX* as_context(void* context) { return static_cast<EVP_MD_CTX*>(context); }

void start_sha256(EVP_MD_CTX* context) {
  if (EVP_DigestInit_ex2(context, EVP_sha256(), nullptr) != 1) crypto_failed("EVP_DigestInit_ex2");
}

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> data) { return digest_of<32>("SHA256", data); }
Sha256Digest sha256(std::string_view data) { return sha256(bytes_of(data)); }
Sha512Digest sha512(std::span<const std::uint8_t> data) { return digest_of<64>("SHA512", data); }
Sha512Digest sha512(std::string_view data) { return sha512(bytes_of(data)); }

std::string sha256_hex(std::span<const std::uint8_t> data) { return hex_lower(sha256(data)); }
std::string sha256_hex(std::string_view data) { return hex_lower(sha256(data)); }

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  Sha256Digest out{};
  std::size_t written = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, non_null(key), key.size(),
                non_null(data), data.size(), out.data(), out.size(), &written) == nullptr ||
      written != out.size()) {
    crypto_failed("EVP_Q_mac");
  }
  return out;
}

Sha256Digest hmac_sha256(std::string_view key, std::string_view data) {
  return hmac_sha256(bytes_of(key), bytes_of(data));
}

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::string_view> parts) {
  struct MacContext {
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* context = nullptr;
    ~MacContext() {
      EVP_MAC_CTX_free(context);
      EVP_MAC_free(mac);
    }
  } mac;
  mac.mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (mac.mac == nullptr) crypto_failed("EVP_MAC_fetch");
  mac.context = EVP_MAC_CTX_new(mac.mac);
  if (mac.context == nullptr) crypto_failed("EVP_MAC_CTX_new");
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                               OSSL_PARAM_construct_end()};
  if (EVP_MAC_init(mac.context, non_null(key), key.size(), params) != 1) crypto_failed("EVP_MAC_init");
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (EVP_MAC_update(mac.context, reinterpret_cast<const unsigned char*>(part.data()), part.size()) != 1) {
      crypto_failed("EVP_MAC_update");
    }
  }
  Sha256Digest out{};
  std::size_t written = 0;
  if (EVP_MAC_final(mac.context, out.data(), &written, out.size()) != 1 || written != out.size()) {
    crypto_failed("EVP_MAC_final");
  }
  return out;
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0F]);
  }
  return out;
}

bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  return constant_time_equal(bytes_of(a), bytes_of(b));
}

Sha256Stream::Sha256Stream() { ensure_context(); }

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(as_context(context_)); }

Sha256Stream::Sha256Stream(Sha256Stream&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)) {}

Sha256Stream& Sha256Stream::operator=(Sha256Stream&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(as_context(context_));
    context_ = std::exchange(other.context_, nullptr);
  }
  return *this;
}

void Sha256Stream::ensure_context() {
  if (context_ != nullptr) return;
  context_ = EVP_MD_CTX_new();
  if (context_ == nullptr) crypto_failed("EVP_MD_CTX_new");
  start_sha256(as_context(context_));
}

void Sha256Stream::update(std::span<const std::uint8_t> data) {
  ensure_context();
  if (data.empty()) return;
  if (EVP_DigestUpdate(as_context(context_), data.data(), data.size()) != 1) {
    crypto_failed("EVP_DigestUpdate");
  }
}

void Sha256Stream::update(std::string_view data) { update(bytes_of(data)); }

Sha256Digest Sha256Stream::finish() {
  ensure_context();
  Sha256Digest out{};
  unsigned int written = 0;
  if (EVP_DigestFinal_ex(as_context(context_), out.data(), &written) != 1 || written != out.size()) {
    crypto_failed("EVP_DigestFinal_ex");
  }
  start_sha256(as_context(context_));
  return out;
}

}  // namespace quillory::common
