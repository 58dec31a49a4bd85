#pragma once
// Digests, HMAC and comparison of secrets (OpenSSL underneath). These cannot fail for a
// reason the caller could handle; if the crypto library itself breaks, the process ends
// with a "crypto_failed:<call>" line on stderr.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillory::common {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha512Digest = std::array<std::uint8_t, 64>;

Sha256Digest sha256(std::span<const std::uint8_t> data);
Sha256Digest sha256(std::string_view data);
Sha512Digest sha512(std::span<const std::uint8_t> data);
Sha512Digest sha512(std::string_view data);

// Lower-case hex of the SHA-256 of `data` (64 characters).
std::string sha256_hex(std::span<const std::uint8_t> data);
std::string sha256_hex(std::string_view data);

// HMAC-SHA-256 of `data` under `key` (any key length, the empty key included).
Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
Sha256Digest hmac_sha256(std::string_view key, std::string_view data);
// The same over the concatenation of `parts`, fed one by one (never copied into one message).
Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::string_view> parts);

// Two lower-case hex digits per byte.
std::string hex_lower(std::span<const std::uint8_t> bytes);

// Whether `a` and `b` hold the same bytes, taking the same time wherever they differ (the
// lengths are not treated as secret).
bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
bool constant_time_equal(std::string_view a, std::string_view b);

// SHA-256 over data given in pieces (large files, streams). Move-only; a moved-from stream
// starts over, empty.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(Sha256Stream&& other) noexcept;
  Sha256Stream& operator=(Sha256Stream&& other) noexcept;
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::span<const std::uint8_t> data);
  void update(std::string_view data);
  // The digest of everything given so far; the stream then starts over, empty.
  Sha256Digest finish();

 private:
  void ensure_context();

  void* context_ = nullptr;  // EVP_MD_CTX, kept out of this header
};

}  // namespace quillory::common
