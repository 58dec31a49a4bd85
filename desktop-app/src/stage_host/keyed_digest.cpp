#include "stage_host/keyed_digest.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quillory::stage_host {
namespace {

[[noreturn]] void crypto_failed(const char* call) {
  const std::string line = std::string("crypto_failed:") + call + "\n";
  std::fputs(line.c_str(), stderr);
  std::abort();
}

// Frees the MAC and its context on every path.
struct MacContext {
  EVP_MAC* mac = nullptr;
  EVP_MAC_CTX* context = nullptr;
  ~MacContext() {
    EVP_MAC_CTX_free(context);
    EVP_MAC_free(mac);
  }
};

void feed(EVP_MAC_CTX* context, std::string_view bytes) {
  if (bytes.empty()) return;
  if (EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
    crypto_failed("EVP_MAC_update");
  }
}

}  // namespace

common::Sha256Digest keyed_digest(std::span<const std::uint8_t> key, std::string_view tag,
                                  std::span<const std::string_view> parts) {
  MacContext mac;
  mac.mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (mac.mac == nullptr) crypto_failed("EVP_MAC_fetch");
  mac.context = EVP_MAC_CTX_new(mac.mac);
  if (mac.context == nullptr) crypto_failed("EVP_MAC_CTX_new");
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                               OSSL_PARAM_construct_end()};
  // OpenSSL refuses a null key pointer even for the empty key.
  static const unsigned char kNoKey = 0;
  const unsigned char* key_bytes = key.empty() ? &kNoKey : key.data();
  if (EVP_MAC_init(mac.context, key_bytes, key.size(), params) != 1) crypto_failed("EVP_MAC_init");
  feed(mac.context, tag);
  static constexpr char kSeparator = '\0';
  for (std::string_view part : parts) {
    feed(mac.context, std::string_view(&kSeparator, 1));
    feed(mac.context, part);
  }
  common::Sha256Digest out{};
  std::size_t written = 0;
  if (EVP_MAC_final(mac.context, out.data(), &written, out.size()) != 1 || written != out.size()) {
    crypto_failed("EVP_MAC_final");
  }
  return out;
}

common::Sha256Digest keyed_digest(std::span<const std::uint8_t> key, std::string_view tag,
                                  std::initializer_list<std::string_view> parts) {
  return keyed_digest(key, tag, std::span<const std::string_view>(parts.begin(), parts.size()));
}

}  // namespace quillory::stage_host
