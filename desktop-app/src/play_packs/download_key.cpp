#include "play_packs/download_key.h"

#include <cstdio>
#include <mutex>
#include <string_view>

#include "common/text.h"
#include "local_state/connection.h"
#include "local_state/settings.h"

namespace quillory::play_packs {

namespace {

constexpr std::string_view kSettingKey = "download_visitor_key";

struct Resolved {
  std::mutex mutex;
  bool done = false;
  std::optional<std::string> key;
};

Resolved& resolved() {
  static Resolved state;
  return state;
}

std::optional<std::string> valid_key(std::string_view text) {
  const std::string_view key = common::trim_unicode_white_space(text);
  if (key.size() != 16) return std::nullopt;
  for (char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return std::string(key);
}

std::optional<std::string> read_key(const std::filesystem::path& db_path) {
  if (auto connection = local_state::open_local_state_db(db_path)) {
    if (auto stored = local_state::read_setting(*connection, kSettingKey); stored && *stored) {
      if (auto key = valid_key(**stored)) return key;
    }
  }
  std::fputs("install_claim_not_built\n", stderr);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> resolve_download_key(const std::filesystem::path& db_path) {
  Resolved& state = resolved();
  std::lock_guard guard(state.mutex);
  if (!state.done) {
    state.key = read_key(db_path);
    state.done = true;
  }
  return state.key;
}

void forget_download_key_for_tests() {
  Resolved& state = resolved();
  std::lock_guard guard(state.mutex);
  state.done = false;
  state.key.reset();
}

}  // namespace quillory::play_packs
