#pragma once
// The keyed code of the turn pipe's requests and answers and of the operation journals:
// HMAC-SHA-256 over a domain tag, then each part after one zero byte. No lengths are written,
// so the zero byte is what keeps "ab","c" apart from "a","bc"; an empty part still adds its byte.

#include <initializer_list>
#include <span>
#include <string_view>

#include "common/digest.h"

namespace quillory::stage_host {

// The parts are fed to the MAC one by one, never copied into one message (a request part can
// be megabytes long). Any key length is taken.
[[nodiscard]] common::Sha256Digest keyed_digest(std::span<const std::uint8_t> key, std::string_view tag,
                                                std::span<const std::string_view> parts);
[[nodiscard]] common::Sha256Digest keyed_digest(std::span<const std::uint8_t> key, std::string_view tag,
                                                std::initializer_list<std::string_view> parts);

}  // namespace quillory::stage_host
