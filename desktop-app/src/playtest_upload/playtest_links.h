#pragma once
// The record of which chat each shared play pack came from ("playtest-links.json" in the
// application-support folder), read under the process-wide lock every reader and writer of
// that file takes.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace quillory::playtest_upload {

inline constexpr const char* kPlaytestLinksFileName = "playtest-links.json";

// The lock of the links file for this process.
[[nodiscard]] std::mutex& playtest_links_lock();

// Pack id -> the id of the chat it was shared from. Members whose value is not text are
// skipped; a missing, unreadable or oversized file, or one whose top level is not an object,
// gives an empty map.
[[nodiscard]] std::map<std::string, std::string> read_playtest_links(const std::filesystem::path& folder);

}  // namespace quillory::playtest_upload
