#include "stage_host/keyed_digest.h"

#include <vector>

namespace quillory::stage_host {

common::Sha256Digest keyed_digest(std::span<const std::uint8_t> key, std::string_view tag,
                                  std::span<const std::string_view> parts) {
  static constexpr char kSeparator = '\0';
  std::vector<std::string_view> framed;
  framed.reserve(1 + 2 * parts.size());
  framed.push_back(tag);
  for (std::string_view part : parts) {
    framed.emplace_back(&kSeparator, 1);
    framed.push_back(part);
  }
  return common::hmac_sha256(key, std::span<const std::string_view>(framed));
}

common::Sha256Digest keyed_digest(std::span<const std::uint8_t> key, std::string_view tag,
                                  std::initializer_list<std::string_view> parts) {
  return keyed_digest(key, tag, std::span<const std::string_view>(parts.begin(), parts.size()));
}

}  // namespace quillory::stage_host
