#include "dispatch/command_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quillory::dispatch {

namespace {

constexpr std::size_t kLengthSlots = kLongestCommandName - kShortestCommandName + 1;

// The names grouped by length, and each name's first eight bytes as one word, so a lookup
// compares one word before it compares the rest.
struct NameIndex {
  std::array<std::uint16_t, kCommandCount> by_length{};
  std::array<std::uint16_t, kLengthSlots + 1> first{};  // first[len - 8] .. first[len - 7]
  std::array<std::uint64_t, kCommandCount> head{};      // in by_length order
};

constexpr std::uint64_t head_word(std::string_view name) {
  std::array<char, 8> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = name[i];
  return std::bit_cast<std::uint64_t>(bytes);
}

constexpr NameIndex build_name_index() {
  NameIndex index;
  for (std::size_t i = 0; i < kCommandCount; ++i) index.by_length[i] = static_cast<std::uint16_t>(i);
  std::sort(index.by_length.begin(), index.by_length.end(), [](std::uint16_t a, std::uint16_t b) {
    const std::string_view x = kCommandTable[a].name;
    const std::string_view y = kCommandTable[b].name;
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  });
  std::size_t at = 0;
  for (std::size_t slot = 0; slot <= kLengthSlots; ++slot) {
    while (at < kCommandCount && kCommandTable[index.by_length[at]].name.size() < slot + kShortestCommandName) ++at;
    index.first[slot] = static_cast<std::uint16_t>(at);
  }
  for (std::size_t i = 0; i < kCommandCount; ++i) index.head[i] = head_word(kCommandTable[index.by_length[i]].name);
  return index;
}

constexpr bool names_are_well_formed() {
  for (const CommandSpec& spec : kCommandTable) {
    if (spec.name.size() < kShortestCommandName || spec.name.size() > kLongestCommandName) return false;
    for (char c : spec.name) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    if (spec.kind == CommandKind::async && !spec.args.empty()) return false;
  }
  return true;
}

constexpr bool names_are_unique() {
  NameIndex index = build_name_index();
  for (std::size_t i = 1; i < kCommandCount; ++i) {
    if (kCommandTable[index.by_length[i]].name == kCommandTable[index.by_length[i - 1]].name) return false;
  }
  return true;
}

static_assert(kCommandCount <= UINT16_MAX);
static_assert(names_are_well_formed(), "every command name is 8 to 37 bytes of [a-z0-9_]");
static_assert(names_are_unique(), "command names are unique");

constinit const NameIndex kNameIndex = build_name_index();

}  // namespace

std::optional<std::size_t> find_command(std::string_view name) {
  if (name.size() < kShortestCommandName || name.size() > kLongestCommandName) return std::nullopt;
  const std::size_t slot = name.size() - kShortestCommandName;
  std::uint64_t head = 0;
  std::memcpy(&head, name.data(), sizeof head);
  for (std::size_t i = kNameIndex.first[slot]; i < kNameIndex.first[slot + 1]; ++i) {
    if (kNameIndex.head[i] != head) continue;
    const std::size_t entry = kNameIndex.by_length[i];
    if (std::memcmp(kCommandTable[entry].name.data() + 8, name.data() + 8, name.size() - 8) == 0) return entry;
  }
  return std::nullopt;
}

}  // namespace quillory::dispatch
