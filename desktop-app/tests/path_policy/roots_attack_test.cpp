// Paths and races that try to make a rooted operation write or read outside its root.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "path_policy/replace_write.h"
#include "path_policy/rooted_open.h"
#include "path_policy/rooted_read.h"
#include "roots_fixture.h"

namespace quillory::path_policy {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::error_of;
using testing::text_of;

class RootsAttack : public testing::RootsFolder {
 protected:
  void SetUp() override {
    RootsFolder::SetUp();
    write_path(outside_path() / "f", "OUTSIDE");
  }

  // Everything beneath the outside folder, with each file's content.
  std::vector<std::string> outside_tree() const {
    std::vector<std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(outside_path())) {
      tree.push_back(fs::relative(entry.path(), outside_path()).string() + "=" +
                     (entry.is_regular_file() ? read_path(entry.path()) : std::string("<dir>")));
    }
    std::sort(tree.begin(), tree.end());
    return tree;
  }
};

TEST_F(RootsAttack, PathsThatLeadOutsideAreRefusedByEveryOperation) {
  fs::create_directory(at("a"));
  fs::create_directory_symlink(outside_path(), at("a/out"));   // a link to outside as a middle component
  fs::create_symlink(outside_path() / "f", at("a/leaf"));      // a link to outside as the last component
  fs::create_directory_symlink(outside_path(), at("a/dirleaf"));
  const std::vector<std::string> paths = {
      "..", "../outside/f", "a/../../outside/f", std::string(outside_path() / "f"), std::string("a/f\0x", 5),
      "a/out/f", "a/out/new/g", "a/leaf", "a/dirleaf", "a/dirleaf/f",
  };
  const auto before = outside_tree();
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    auto read = project_rooted_read(root(), path, 1000);
    EXPECT_FALSE(read) << text_of(*read);
    auto optional = project_rooted_read_optional(root(), path, 1000);
    EXPECT_FALSE(optional && optional->has_value());
    EXPECT_FALSE(project_rooted_read_to_end(root(), path));
    EXPECT_FALSE(project_rooted_optional_stream_read_open(root(), path).value_or(std::nullopt).has_value());
    auto child = project_rooted_open_child(root(), path);
    EXPECT_FALSE(child && child->has_value());
    auto written = project_rooted_write(root(), path, "ATTACK");
    if (path == "a/leaf" || path == "a/dirleaf") continue;  // checked below
    EXPECT_FALSE(written) << path;
  }
  // Writing over a link replaces the link itself with a file inside the root.
  EXPECT_FALSE(fs::is_symlink(at("a/leaf")));
  EXPECT_EQ(read_file("a/leaf"), "ATTACK");
  EXPECT_EQ(outside_tree(), before);
}

TEST_F(RootsAttack, SwappingAFolderWithALinkToOutsideNeverLetsAnOperationOut) {
  fs::create_directory(at("a"));
  write_file("a/f", "INSIDE-0");
  write_file("a/leaf", "INSIDE-leaf");
  const auto before = outside_tree();
  std::atomic<bool> stop{false};
  std::atomic<int> outside_reads{0}, writes{0}, reads{0}, swaps{0};

  std::thread swapper([&] {
    std::error_code ignored;
    while (!stop) {
      // The folder on the path becomes a link to outside for a moment, then comes back.
      fs::rename(at("a"), at("a.away"), ignored);
      fs::create_directory_symlink(outside_path(), at("a"), ignored);
      std::this_thread::yield();
      fs::remove(at("a"), ignored);
      fs::rename(at("a.away"), at("a"), ignored);
      // The last component too.
      fs::rename(at("a/leaf"), at("a/leaf.away"), ignored);
      fs::create_symlink(outside_path() / "f", at("a/leaf"), ignored);
      std::this_thread::yield();
      fs::remove(at("a/leaf"), ignored);
      fs::rename(at("a/leaf.away"), at("a/leaf"), ignored);
      ++swaps;
    }
  });
  std::thread writer([&] {
    for (int n = 1; !stop; ++n) {
      const std::string content = "INSIDE-" + std::to_string(n);
      writes += project_rooted_write(root(), "a/f", content) ? 1 : 0;
      (void)project_rooted_write(root(), "a/leaf", content);
      (void)project_rooted_write(root(), "a/new/g", content);
    }
  });
  std::thread reader([&] {
    while (!stop) {
      for (const char* path : {"a/f", "a/leaf"}) {
        if (auto bytes = project_rooted_read(root(), path, 1000)) {
          ++reads;
          if (text_of(*bytes).rfind("INSIDE", 0) != 0) ++outside_reads;
        }
        if (auto bytes = project_rooted_read_to_end(root(), path)) {
          if (text_of(*bytes).rfind("INSIDE", 0) != 0) ++outside_reads;
        }
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  stop = true;
  swapper.join();
  writer.join();
  reader.join();

  RecordProperty("swaps", swaps.load());
  RecordProperty("writes", writes.load());
  RecordProperty("reads", reads.load());
  EXPECT_EQ(outside_reads, 0);
  EXPECT_EQ(outside_tree(), before);
  EXPECT_GT(swaps, 0);
  EXPECT_GT(writes, 0);
  EXPECT_GT(reads, 0);
}

}  // namespace
}  // namespace quillory::path_policy
