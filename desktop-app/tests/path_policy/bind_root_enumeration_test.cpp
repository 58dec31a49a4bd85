// Listings of a held folder through its descriptor: sorted names within a limit, emptiness,
// the two filtered listings, and one folder step of the asset search.

#include "path_policy/root_enumeration.h"

#include "bind_fixture.h"

namespace quillory::path_policy {
namespace {

using namespace bind_testing;
using Names = std::vector<std::string>;

class RootEnumeration : public BindFolder {
 protected:
  void touch(std::string_view relative) { write_file(relative, ""); }
};

TEST_F(RootEnumeration, AnEmptyFolderListsNothing) {
  for (std::uint64_t limit : {0u, 5u}) {
    auto names = enumerate_bound_root(root(), limit);
    ASSERT_TRUE(names) << error_of(names);
    EXPECT_TRUE(names->empty());
  }
  EXPECT_EQ(held_root_is_empty(root()), true);
  Names out;
  EXPECT_TRUE(list_history_purge_entries(root(), out));
  EXPECT_TRUE(list_stale_product_entries(root(), {}, out));
  EXPECT_TRUE(out.empty());
  touch("a");
  EXPECT_EQ(held_root_is_empty(root()), false);
}

TEST_F(RootEnumeration, NamesAreSortedByUtf16UnitsWithinTheLimit) {
  // U+1F600 is a surrogate pair (0xD83D ...), which sorts before U+FF21 although its UTF-8
  // bytes sort after.
  for (const char* name : {"B", "a", "A", "\xEF\xBC\xA1", "\xF0\x9F\x98\x80"}) touch(name);
  auto names = enumerate_bound_root(root(), 5);
  ASSERT_TRUE(names) << error_of(names);
  EXPECT_EQ(*names, (Names{"A", "B", "a", "\xF0\x9F\x98\x80", "\xEF\xBC\xA1"}));
  EXPECT_EQ(error_of(enumerate_bound_root(root(), 4)), "project_root_enumerate_limit");
}

TEST_F(RootEnumeration, ANameNoPortableFolderMayHoldEndsEveryListing) {
  touch("fine");
  touch("bad.");
  constexpr std::string_view invalid = "project_root_enumerate_name_invalid";
  EXPECT_EQ(error_of(enumerate_bound_root(root(), 10)), invalid);
  Names out;
  EXPECT_EQ(error_of(list_history_purge_entries(root(), out)), invalid);
  EXPECT_EQ(error_of(list_stale_product_entries(root(), {}, out)), invalid);
  EXPECT_EQ(held_root_is_empty(root()), false);  // makes no name check
}

TEST_F(RootEnumeration, TheFilteredListingsCollectOnlyTheirLeftovers) {
  for (const char* name : {".director-history-purge-", ".director-history-purge", ".director-history-purge-7",
                           "quillory-", "quillory-kept", "Quillory-other", "quillory-old", "other"}) {
    fs::create_directory(at(name));
  }
  Names purge;
  ASSERT_TRUE(list_history_purge_entries(root(), purge));
  std::sort(purge.begin(), purge.end());
  EXPECT_EQ(purge, (Names{".director-history-purge-", ".director-history-purge-7"}));

  Names stale{"already-there"};
  const Names owned{"quillory-kept"};
  ASSERT_TRUE(list_stale_product_entries(root(), owned, stale));
  std::sort(stale.begin() + 1, stale.end());
  EXPECT_EQ(stale, (Names{"already-there", "quillory-", "quillory-old"}));
}

TEST_F(RootEnumeration, TheHeldFolderIsListedWhereverItMovedButNotUnderAnotherIdentity) {
  touch("entry");
  fs::rename(project_path(), base_ / "moved");
  auto names = enumerate_bound_root(root(), 10);
  ASSERT_TRUE(names) << error_of(names);
  EXPECT_EQ(*names, Names{"entry"});

  auto changed = root_with_identity(root(), FilesystemIdentity::unix_variant(3, 4));
  Names out;
  EXPECT_EQ(error_of(enumerate_bound_root(changed, 10)), "project_root_binding_held_changed");
  EXPECT_EQ(error_of(list_history_purge_entries(changed, out)), "project_root_binding_held_changed");
  EXPECT_EQ(held_root_is_empty(changed), false);  // makes no binding check
}

class AssetSearchStepTest : public RootEnumeration {
 protected:
  AssetSearchContext context(std::uint64_t result_limit = 100) {
    AssetSearchContext search;
    search.result_limit = result_limit;
    search.build_candidate = [this](RootedReadStream& file, std::string_view relative_path) {
      built_.emplace_back(relative_path);
      return file.size > 0;
    };
    return search;
  }
  AssetSearchDirectory top() {
    auto duplicate = platform::duplicate_fd(root().handle());
    return AssetSearchDirectory{ProjectRoot(std::move(*duplicate), root().identity(), root().path()), "", 0};
  }
  Names queued(const AssetSearchContext& search) {
    Names paths;
    for (const auto& directory : search.queue) paths.push_back(directory.relative_path);
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  Names built_;
};

TEST_F(AssetSearchStepTest, FoldersAreQueuedAndMatchingFilesBuiltHiddenOnesPassedOver) {
  write_file("art/ship.png", "png");
  write_file("Ship.PNG", "png");
  write_file("empty-ship.png", "");
  write_file("notes.txt", "text");
  write_file(".hidden/ship.png", "png");
  write_file(".ship.png", "png");
  fs::create_symlink("Ship.PNG", at("ship-link.png"));

  auto search = context();
  search.terms = {"ship", ".png"};
  auto step = visit_directory_for_asset_search(top(), search);
  ASSERT_TRUE(step) << error_of(step);
  EXPECT_EQ(*step, AssetSearchStep::go_on);
  std::sort(built_.begin(), built_.end());
  EXPECT_EQ(built_, (Names{"Ship.PNG", "empty-ship.png"}));
  EXPECT_EQ(search.results, 1u);
  EXPECT_EQ(queued(search), Names{"art"});
  EXPECT_EQ(search.queue.front().depth, 1u);
  // notes.txt (no match), the link (cannot be opened as a plain file) and the empty file.
  EXPECT_EQ(search.skipped, 3u);
  EXPECT_EQ(search.visited, 7u);
  EXPECT_FALSE(search.truncated);

  auto deeper = visit_directory_for_asset_search(search.queue.front(), search);
  ASSERT_TRUE(deeper) << error_of(deeper);
  EXPECT_EQ(built_.back(), "art/ship.png");
}

TEST_F(AssetSearchStepTest, LimitsTruncateTheSearch) {
  fs::create_directory(at("deep"));
  write_file("one.png", "1");
  write_file("two.png", "2");

  auto at_depth_limit = context();
  AssetSearchDirectory directory = top();
  directory.depth = at_depth_limit.depth_limit;
  auto step = visit_directory_for_asset_search(directory, at_depth_limit);
  ASSERT_TRUE(step);
  EXPECT_TRUE(at_depth_limit.queue.empty());
  EXPECT_TRUE(at_depth_limit.truncated);

  auto one_result = context(1);
  step = visit_directory_for_asset_search(top(), one_result);
  ASSERT_TRUE(step);
  EXPECT_EQ(*step, AssetSearchStep::stop);
  EXPECT_TRUE(one_result.truncated);
  EXPECT_EQ(one_result.results, 1u);

  auto few_visits = context();
  few_visits.visit_limit = 1;
  step = visit_directory_for_asset_search(top(), few_visits);
  ASSERT_TRUE(step);
  EXPECT_EQ(*step, AssetSearchStep::stop);
  EXPECT_EQ(few_visits.visited, 1u);
  EXPECT_TRUE(few_visits.truncated);

  auto cancelled = context();
  cancelled.stop = [] { return common::Result<void>(common::fail("director_asset_search_cancelled")); };
  EXPECT_EQ(error_of(visit_directory_for_asset_search(top(), cancelled)), "director_asset_search_cancelled");
}

}  // namespace
}  // namespace quillory::path_policy
