/*
 * Tests the embedded asset table: a perfect hash over asset keys, percent decoding of request
 * paths, mapping request paths to assets with fallbacks, content types by extension, and brotli
 * decompression checked against a recorded size. AssetFixture builds a table from a map of keys to
 * contents, and an asset passed to its damage method is then treated by serve_asset as absent.
 */
#include <gtest/gtest.h>

#include <set>

#include "shell/core/asset_hash.hpp"
#include "shell/core/asset_table.hpp"
#include "support/asset_fixture.hpp"

namespace norvu::shell {
namespace {

using testing::AssetFixture;

// For table sizes from 0 to 1500, every key must be found and returned in a slot holding exactly
// that key. The set catches two keys sharing a slot. Unknown and empty keys give nullptr, even in
// an empty table.
TEST(PerfectHash, EveryKeyGetsItsOwnSlotAndAbsentKeysMiss) {
  for (int n : {0, 1, 2, 5, 40, 1500}) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < n; ++i) files["/assets/file-" + std::to_string(i) + ".js"] = std::to_string(i);
    AssetFixture fx(files);
    std::set<const AssetSlot*> seen;
    for (const auto& [k, v] : files) {
      const AssetSlot* s = find_asset(fx.table(), k);
      ASSERT_NE(s, nullptr) << k;
      EXPECT_EQ(std::string(s->key, s->key_size), k);
      EXPECT_TRUE(seen.insert(s).second);
    }
    EXPECT_EQ(find_asset(fx.table(), "/assets/file-x.js"), nullptr);
    EXPECT_EQ(find_asset(fx.table(), ""), nullptr);
  }
}

// Two copies of /a mean no perfect hash exists, so the builder returns an empty optional.
TEST(PerfectHash, DuplicateKeysHaveNone) { EXPECT_FALSE(build_perfect_hash({"/a", "/b", "/a"}).has_value()); }

// Only % followed by two hex digits of either case is decoded; anything else stays as written. For
// example, "/%41%" becomes "/A%": %41 is decoded and the lone trailing % is kept.
TEST(PercentDecode, DecodesValidEscapesAndKeepsTheRest) {
  EXPECT_EQ(percent_decode("/a%20b%2Fc"), "/a b/c");
  EXPECT_EQ(percent_decode("/%e2%9c%93"), "/\xe2\x9c\x93");
  EXPECT_EQ(percent_decode("/100%"), "/100%");
  EXPECT_EQ(percent_decode("/%zz%4"), "/%zz%4");
  EXPECT_EQ(percent_decode("/%41%"), "/A%");
}

class ServeAsset : public ::testing::Test {
 protected:
  const std::string index = "<!doctype html><title>Norvu</title>";
  AssetFixture fx{{
      {"/index.html", index},
      {"/assets/index-abc.js", std::string(300000, 'x') + "export{}"},
      {"/assets/index-abc.css", "body{}"},
      {"/vite.svg", "<svg/>"},
      {"/docs.html", "docs"},
      {"/guide/index.html", "guide"},
      {"/a b.txt", "spaced"},
      {"/drives_report.xlsx", std::string("PK\x03\x04", 4)},
      {"/empty.txt", ""},
  }};
};

// Paths are percent-decoded and a trailing slash is dropped. Then "/x" also tries "/x.html" and
// "/x/index.html". The empty path and "/" reach /index.html, and any path that still misses falls
// back to /index.html.
TEST_F(ServeAsset, PathRulesAndFallbacks) {
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/no/such/page", "/index.html"},
      {"/assets/", "/index.html"},
      {"/docs", "/docs.html"},
      {"/docs/", "/docs.html"},
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/a%20b.txt", "/a b.txt"},
      {"/assets/index-abc.js", "/assets/index-abc.js"},
      {"/vite.svg/", "/vite.svg"},
      {"/empty.txt", "/empty.txt"},
  };
  for (const auto& c : cases) {
    auto a = serve_asset(fx.table(), c.path);
    ASSERT_TRUE(a.has_value()) << c.path;
    EXPECT_EQ(a->key, c.key) << c.path;
  }
  EXPECT_EQ(serve_asset(fx.table(), "/")->bytes, index);
  // 300000 bytes of x plus the 8 bytes of "export{}" gives 300008, so the large asset comes back
  // whole.
  EXPECT_EQ(serve_asset(fx.table(), "/assets/index-abc.js")->bytes.size(), 300008u);
  // An empty asset is served as itself rather than treated as missing and sent to the fallback.
  EXPECT_EQ(serve_asset(fx.table(), "/empty.txt")->bytes, "");
}

TEST_F(ServeAsset, ContentTypesByKind) {
  EXPECT_EQ(serve_asset(fx.table(), "/")->content_type, "text/html");
  EXPECT_EQ(serve_asset(fx.table(), "/assets/index-abc.js")->content_type, "text/javascript");
  EXPECT_EQ(serve_asset(fx.table(), "/assets/index-abc.css")->content_type, "text/css");
  EXPECT_EQ(serve_asset(fx.table(), "/vite.svg")->content_type, "image/svg+xml");
  EXPECT_EQ(serve_asset(fx.table(), "/drives_report.xlsx")->content_type,
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  // The extension is matched without regard to case.
  EXPECT_EQ(content_type_for("/x/FILE.JSON"), "application/json");
  // The dot in the folder name x.y is not taken as an extension, so the default type applies.
  EXPECT_EQ(content_type_for("/x.y/noext"), "application/octet-stream");
}

// With /docs.html damaged, /docs falls through to the index. Once the index is damaged too,
// nothing is served at all.
TEST_F(ServeAsset, DamagedStreamCountsAsAbsent) {
  fx.damage("/docs.html");
  auto a = serve_asset(fx.table(), "/docs");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->key, "/index.html");
  fx.damage("/index.html");
  EXPECT_FALSE(serve_asset(fx.table(), "/nothing").has_value());
}

// Decompression succeeds only when the output is exactly the recorded size; one byte short, one
// byte over or a truncated stream all give no value.
TEST(BrotliDecompress, RequiresTheRecordedSize) {
  const std::string raw = "hello hello hello";
  const std::string packed = testing::brotli(raw);
  EXPECT_EQ(brotli_decompress(packed, raw.size()), raw);
  EXPECT_FALSE(brotli_decompress(packed, raw.size() - 1).has_value());
  EXPECT_FALSE(brotli_decompress(packed, raw.size() + 1).has_value());
  EXPECT_FALSE(brotli_decompress(packed.substr(0, packed.size() / 2), raw.size()).has_value());
}

}  // namespace
}  // namespace norvu::shell
