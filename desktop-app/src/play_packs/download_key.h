#pragma once
// The download key of this install: the visitor key of the download page that brought the
// program, which the service uses to tell that the install page may be skipped.

#include <filesystem>
#include <optional>
#include <string>

namespace quillory::play_packs {

// The key, resolved once per process on first use: the settings row "download_visitor_key" when
// it holds, after trimming, exactly 16 characters of 0-9 and a-f; else nothing. Taking the key
// from the install claim beside the program is not built yet: that step writes one line
// "install_claim_not_built" to standard error and finds nothing.
[[nodiscard]] std::optional<std::string> resolve_download_key(const std::filesystem::path& db_path);

// Tests only: forgets the resolved key so the next call resolves it again.
void forget_download_key_for_tests();

}  // namespace quillory::play_packs
