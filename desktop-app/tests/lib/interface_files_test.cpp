#include "lib/interface_files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/base64.h"
#include "common/digest.h"

namespace quillory::lib {
namespace generated {
extern const InterfaceFileTable fixture_interface_files;
}
namespace {

const InterfaceFileTable& fixture() { return generated::fixture_interface_files; }

std::string text_of(const std::optional<std::vector<std::uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

TEST(InterfaceFiles, EveryFileIsOneBrotliStreamUnderItsPath) {
  EmbeddedInterfaceFiles files(fixture());
  std::set<std::string> paths;
  for (const auto& [path, stored] : files.list()) {
    paths.emplace(path);
    EXPECT_TRUE(decompress_brotli(stored)) << path;
  }
  EXPECT_EQ(paths, (std::set<std::string>{"/assets/app.js", "/assets/logo.svg", "/assets/space name.txt",
                                          "/assets/styles.css", "/docs/index.html", "/fonts/jetbrains-mono-regular.woff2",
                                          "/index.html", "/metadata.json", "/settings.html"}));
  // Stored even where compression does not pay.
  const InterfaceFileEntry* metadata = find_interface_file(fixture(), "/metadata.json");
  ASSERT_NE(metadata, nullptr);
  EXPECT_EQ(metadata->stored.size(), 53u);
  EXPECT_EQ(files.get("/metadata.json")->size(), 49u);
  EXPECT_EQ(text_of(files.get("/assets/app.js")), "window.fixtureLoaded = true;\n");
  // Exact byte match: no leading "/", other letter case or a folder is not a file.
  EXPECT_FALSE(files.get("index.html"));
  EXPECT_FALSE(files.get("/Index.html"));
  EXPECT_FALSE(files.get("/docs"));
}

TEST(InterfaceFiles, DamagedStreamsAnswerAsMissing) {
  const InterfaceFileEntry* entry = find_interface_file(fixture(), "/index.html");
  ASSERT_NE(entry, nullptr);
  std::vector<std::uint8_t> good(entry->stored.begin(), entry->stored.end());
  std::vector<std::uint8_t> corrupt = good;
  for (std::size_t i = 2; i < corrupt.size(); i += 3) corrupt[i] ^= 0x5a;
  std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0);
  const std::vector<std::uint8_t> garbage = {'n', 'o', 't', ' ', 'b', 'r'};

  const InterfaceFileEntry entries[] = {
      {"/corrupt.html", corrupt}, {"/cut.html", cut}, {"/garbage.js", garbage},
      {"/good.html", good},       {"/trailing.html", trailing}};
  InterfaceFileTable table{entries, {}, {}};
  EmbeddedInterfaceFiles files(table);
  EXPECT_TRUE(files.get("/good.html"));
  for (std::string_view path : {"/corrupt.html", "/cut.html", "/garbage.js", "/trailing.html"}) {
    EXPECT_FALSE(files.get(path)) << path;
  }
}

TEST(InterfaceFiles, PagesHashesAreTheScriptFilesAndThePagesInlineScripts) {
  EmbeddedInterfaceFiles files(fixture());
  auto digest = [](std::string_view text) {
    auto sum = common::sha256(text);
    return "'sha256-" + common::base64_encode(std::span<const std::uint8_t>(sum)) + "'";
  };
  std::vector<std::string> index;
  for (const auto& hash : files.csp_hashes("/index.html")) index.emplace_back(hash.source);
  EXPECT_EQ(index, (std::vector<std::string>{digest("window.fixtureLoaded = true;\n"),
                                             digest("document.documentElement.dataset.fixture=\"shell\";")}));
  EXPECT_EQ(index[0].size(), 53u);
  // A page without inline scripts gets the global hashes alone.
  EXPECT_EQ(files.csp_hashes("/settings.html").size(), 1u);
}

TEST(InterfaceFiles, ProgramTableHoldsTheShellDocumentWithItsInlineScriptHashes) {
  EmbeddedInterfaceFiles files(interface_file_table());
  auto shell = files.get("/index.html");
  ASSERT_TRUE(shell);
  // The shell's two inline scripts (theme and loading line) are allowed by hash.
  std::size_t inline_hashes = 0;
  for (const PageHashes& page : interface_file_table().page_hashes) {
    if (page.page_path == "/index.html") inline_hashes = page.hashes.size();
  }
  EXPECT_EQ(inline_hashes, 2u);
}

}  // namespace
}  // namespace quillory::lib
