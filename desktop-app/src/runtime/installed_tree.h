#pragma once
// Proof that an installed tree on disk is exactly the one the release describes: the same
// folders, the same files, each with its size and SHA-256, and one digest over the whole list.
// Every folder and file is opened and held while it is checked, and the tree is walked again
// at the end to show that nothing changed during the check.
//
// Walks open each name beneath its held parent's final path without following links (a link
// is refused as a reparse entry), never across a volume.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/digest.h"
#include "common/result.h"
#include "runtime/launch_cache.h"
#include "runtime/pinned.h"

namespace quillory::runtime {

// The resource-tree domain tag: 33 ASCII characters and a zero byte, fed first into every
// tree digest. Whoever writes inventories uses the same bytes.
inline constexpr std::string_view kResourceTreeDomainTag{"quillory.resourceTree.sha256.v1.0\0", 34};

struct TreeInventoryEntry {
  std::string path;    // relative, "/"-separated
  std::string sha256;  // 64 lowercase hex digits
  std::uint64_t bytes = 0;
  friend bool operator==(const TreeInventoryEntry&, const TreeInventoryEntry&) = default;
};

// A held entry of a walked tree and its path relative to the root ("" for the root).
struct TreeEntry {
  std::string relative_path;
  PinnedEntry entry;
};

struct PinnedTree {
  TreeEntry root;
  std::vector<TreeEntry> directories;  // sorted by relative path
  std::vector<TreeEntry> files;        // sorted by relative path
};

struct VerifiedTree {
  PinnedTree tree;
  std::size_t hashed = 0;  // files whose contents were read
};

// The digest over `entries` in the given order: the domain tag, then per entry path, NUL,
// decimal size, NUL, digest, line feed.
[[nodiscard]] std::string resource_tree_digest(const std::vector<TreeInventoryEntry>& entries);

// The streaming form of the same digest for readers that build it from a filtered list.
class ResourceTreeHasher {
 public:
  ResourceTreeHasher() { stream_.update(kResourceTreeDomainTag); }
  void update(std::string_view bytes) { stream_.update(bytes); }
  void update_byte(char byte) { stream_.update(std::string_view(&byte, 1)); }
  // One entry line: path, NUL, size, NUL, digest, line feed.
  void add(std::string_view path, std::uint64_t bytes, std::string_view sha256);
  [[nodiscard]] std::string finish_hex();

 private:
  common::Sha256Stream stream_;
};

// "found=<n>:expected=<n>:unexpected=<path|none>:missing=<path|none>", naming the smallest
// path (byte order) found but not expected and expected but not found.
[[nodiscard]] std::string inventory_difference_text(const std::vector<std::string>& found,
                                                    const std::vector<std::string>& expected);

// Feeds `name`, the size of `content` as 8 little-endian bytes, then `content`.
void hash_named_blob(common::Sha256Stream& hasher, std::string_view name, std::string_view content);

// Walks the tree below the held root, depth first; see the header for the rules.
[[nodiscard]] common::Result<PinnedTree> walk_pinned_tree(const PinnedEntry& root, bool metadata_only,
                                                          std::string_view label,
                                                          std::chrono::nanoseconds open_retry_budget,
                                                          bool count_progress);

// Every held entry still verifies and a fresh walk finds the same entries with the same
// identities. "pinned_<label>_inventory_changed", "pinned_<label>_cross_volume_entry", or the
// entries' own codes.
[[nodiscard]] common::Result<void> reverify_pinned_tree(const PinnedTree& tree, std::string_view label);

// Proves the tree at `root` against the inventory. With a cache, unchanged files with known
// digests are not read, and matched files are recorded in it (saving it is the caller's work).
[[nodiscard]] common::Result<VerifiedTree> verify_pinned_tree(std::string_view root,
                                                              std::vector<TreeInventoryEntry> entries,
                                                              std::string_view expected_tree_sha256,
                                                              std::string_view label,
                                                              std::chrono::nanoseconds open_retry_budget,
                                                              bool background, RuntimeLaunchCache* cache);

}  // namespace quillory::runtime
