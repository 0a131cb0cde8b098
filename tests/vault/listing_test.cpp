/*
 * Checks how directory entries are ordered, listed and searched: compare_file_entries and
 * sort_file_entries, read_directory, and search_files. Every test builds a real tree in a TempDir.
 * Expected results come from std::stable_sort with the same comparator over the order the system
 * lists entries, so stability against that order is checked directly. The SearchFiles fixture
 * writes one fixed tree in SetUp, and every search test starts from that tree and may add to it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/commands.hpp"
#include "vault/listing.hpp"
#include "vault/support/vault_support.hpp"

namespace fs = std::filesystem;
using namespace norvu_app_lib;
using norvu::FileEntry;
using vault_test::TempDir;

namespace {

// Keeping only the names makes failed comparisons print short, readable lists.
std::vector<std::string> names_of(const std::vector<FileEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// The path is a fixed "/v/" join and children is empty, because these comparisons only depend on
// name and is_dir.
FileEntry entry(std::string name, bool dir) { return {name, "/v/" + name, dir, std::nullopt}; }

}  // namespace

TEST(CompareFileEntries, FoldersFirstThenLowerCasedBytes) {
  // Each case records both a<b and b<a, so a pair where both are false is checked to be equal in
  // the order rather than merely unordered one way.
  struct Case {
    FileEntry a, b;
    bool a_first, b_first;
  };
  // A folder beats any file whatever its letters. Files compare by lower-cased bytes, so "a.md"
  // precedes "b.md", and "zebra" precedes a name whose leading byte lies above every ASCII byte.
  const Case cases[] = {
      {entry("zeta", true), entry("A.md", false), true, false},
      {entry("A.md", false), entry("b.md", false), true, false},
      {entry("Notes", false), entry("notes", false), false, false},  // equal in the order
      {entry("ab", false), entry("abc", false), true, false},        // prefix first
      {entry("zebra", false),
       entry("\xC3\x89"
             "clair",
             false),
       true, false},
      // Ω lower-cases to ω: "ωa" < "ωb" only with full Unicode lower-casing.
      {entry("\xCE\xA9"
             "b",
             false),
       entry("\xCF\x89"
             "a",
             false),
       false, true},
  };
  for (const auto& c : cases) {
    // Calling in both directions catches a comparator that is not asymmetric, which would break
    // std::stable_sort.
    EXPECT_EQ(compare_file_entries(c.a, c.b), c.a_first) << c.a.name << " vs " << c.b.name;
    EXPECT_EQ(compare_file_entries(c.b, c.a), c.b_first) << c.b.name << " vs " << c.a.name;
  }
}

// The folder "b" comes first, then "a", then the three names that are equal after lower-casing, in
// their input order. This proves sort_file_entries is stable and not just correctly ordered.
TEST(SortFileEntries, StableForNamesEqualAfterLowerCasing) {
  std::vector<FileEntry> v = {entry("notes", false), entry("b", true), entry("Notes", false), entry("NOTES", false),
                              entry("a", false)};
  sort_file_entries(v);
  EXPECT_EQ(names_of(v), (std::vector<std::string>{"b", "a", "notes", "Notes", "NOTES"}));
}

// The hidden ".git" folder, created by writing a file inside it, must be left out. Paths are the
// directory joined with the name, and children stays unset for a plain listing.
TEST(ReadDirectory, OrderHiddenAndPaths) {
  TempDir dir;
  dir.write(".git/config");
  dir.write("b.md");
  dir.write("A.md");
  fs::create_directory(dir / "zeta");
  auto r = read_directory(dir.path());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(names_of(*r), (std::vector<std::string>{"zeta", "A.md", "b.md"}));
  EXPECT_EQ((*r)[0].path, dir / "zeta");
  EXPECT_TRUE((*r)[0].is_dir);
  EXPECT_FALSE((*r)[1].is_dir);
  EXPECT_FALSE((*r)[0].children.has_value());

  // A trailing slash on the input must give the same paths as the bare directory.
  auto slash = read_directory(dir.path() + "/");
  ASSERT_TRUE(slash.ok());
  EXPECT_EQ((*slash)[0].path, dir / "zeta");  // separator not doubled
}

// A link to a folder is listed as a folder, and a dangling link is listed as a non-folder instead
// of failing the whole read.
TEST(ReadDirectory, LinksCaseTwinsAndInvalidNames) {
  TempDir dir;
  fs::create_directory(dir / "real");
  ASSERT_EQ(::symlink("real", (dir / "to-folder").c_str()), 0);
  ASSERT_EQ(::symlink("gone", (dir / "dangling").c_str()), 0);
  dir.write("Notes");
  dir.write("notes");
  dir.write("bad\xFFname");

  auto r = read_directory(dir.path());
  ASSERT_TRUE(r.ok());
  std::map<std::string, bool> is_dir;
  for (const auto& e : *r) is_dir[e.name] = e.is_dir;
  EXPECT_TRUE(is_dir.at("to-folder"));
  EXPECT_FALSE(is_dir.at("dangling"));
  // The invalid byte in the name is replaced by the three-byte sequence the test checks, and the
  // reported path is built from the replaced name.
  EXPECT_TRUE(is_dir.count("bad\xEF\xBF\xBDname"));
  auto bad = std::find_if(r->begin(), r->end(), [](auto& e) { return e.name == "bad\xEF\xBF\xBDname"; });
  EXPECT_EQ(bad->path, dir / "bad\xEF\xBF\xBDname");

  // The case twins keep the order in which the system listed them.
  std::vector<std::string> system_order;
  // Case twins compare equal, so their expected order is whatever directory_iterator yields,
  // recorded here to compare against.
  for (auto& e : fs::directory_iterator(dir.path())) {
    std::string n = e.path().filename();
    if (n == "Notes" || n == "notes") system_order.push_back(n);
  }
  std::vector<std::string> listed;
  for (auto& n : names_of(*r))
    if (n == "Notes" || n == "notes") listed.push_back(n);
  EXPECT_EQ(listed, system_order);
}

// Mixing ASCII and non-ASCII names, case twins and names alike in their first
// sixteen lower-case bytes, the listing must match a plain stable sort of the
// system's order: with enough names per group for the bulk sort, and with a
// folder big enough to be read on a thread of its own and sorted and built in
// parts.
class LargeFolder : public ::testing::TestWithParam<int> {};

TEST_P(LargeFolder, MatchesAStableSortOfTheSystemOrder) {
  TempDir dir;
  const char* stems[] = {"note",
                         "Note",
                         "NOTE",
                         "\xC3\x89"
                         "t\xC3\xA9",
                         "\xC3\xA9t\xC3\xA9",
                         "\xCE\xA9mega",
                         "\xCF\x89mega",
                         "Meeting notes from",
                         "meeting notes from",
                         "z",
                         "Z",
                         "_x",
                         "a-b",
                         "a.b"};
  const int count = GetParam();
  for (int i = 0; i < count; ++i) {
    // Fourteen stems repeat in groups of fourteen, each suffixed with its group number and with a
    // space unless i is a multiple of three. For example, i=15 gives "Note1" and i=16 gives "NOTE
    // 1".
    std::string name = std::string(stems[i % 14]) + (i % 3 ? " " : "") + std::to_string(i / 14);
    // Every fifth name gets a tail long enough that names match well past their first sixteen
    // lower-case bytes. Every fourth entry becomes a folder.
    if (i % 5 == 0) name += " long tail after sixteen bytes " + std::to_string(i % 7);
    if (i % 4 == 0)
      fs::create_directory(dir / name);
    else
      dir.write(name);
  }
  std::vector<FileEntry> expected;
  // The expectation is taken from the system's own listing order, so a stable sort reproduces what
  // read_directory must return for equal names.
  for (auto& e : fs::directory_iterator(dir.path())) {
    std::string n = e.path().filename();
    expected.push_back({n, dir / n, e.is_directory(), std::nullopt});
  }
  std::stable_sort(expected.begin(), expected.end(), compare_file_entries);

  auto r = read_directory(dir.path());
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), expected.size());
  EXPECT_EQ(names_of(*r), names_of(expected));
  // Whole-entry equality also compares paths, is_dir and children, not only the order of names.
  EXPECT_EQ(*r, expected);

  // Reversing gives sort_file_entries an input order it did not produce itself, so its stability
  // is checked on fresh ties.
  auto shuffled = expected;
  std::reverse(shuffled.begin(), shuffled.end());
  auto by_hand = shuffled;
  std::stable_sort(by_hand.begin(), by_hand.end(), compare_file_entries);
  sort_file_entries(shuffled);
  EXPECT_EQ(names_of(shuffled), names_of(by_hand));
}

INSTANTIATE_TEST_SUITE_P(ReadDirectory, LargeFolder, ::testing::Values(140, 40000));

// A missing path and a regular file fail with different messages, each ending in the given path.
TEST(ReadDirectory, Failures) {
  TempDir dir;
  dir.write("file.md");
  auto missing = read_directory(dir / "missing");
  EXPECT_EQ(missing.error(), "Path does not exist: " + (dir / "missing"));
  auto file = read_directory(dir / "file.md");
  EXPECT_EQ(file.error(), "Path is not a directory: " + (dir / "file.md"));
}

class SearchFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("README.md");
    dir.write("notes/readme-too.txt");
    dir.write("node_modules_old/inside-nm.md");
    dir.write("targets/inside-targets.md");
    dir.write("Node_modules/inside-cap.md");
    dir.write("build/inside-build.md");
    dir.write(".config/inside-hidden.md");
    dir.write(".hidden-file.md");
    // The walk reaches six levels below the workspace but not seven. The folder at the seventh
    // level is still reported, though it is not entered.
    dir.write("a/b/c/d/e/deep6.md");    // six levels below the workspace
    dir.write("a/b/c/d/e/f/deep7.md");  // seven
  }
  // The limit defaults to 100 here so the basic tests are not cut short.
  std::vector<std::string> search(const std::string& q, std::optional<std::uint64_t> limit = 100) {
    auto r = search_files(dir.path(), q, limit);
    EXPECT_TRUE(r.ok());
    return names_of(*r);
  }
  TempDir dir;
};

TEST_F(SearchFiles, QueriesAndPrefixRules) {
  using V = std::vector<std::string>;
  struct Case {
    const char* query;
    V expected;
  };
  // Matching ignores case ("READ"). "inside" shows that "build" and the capitalised "Node_modules"
  // are entered, so the skip rule is case-sensitive. "hidden" shows that both a hidden file and
  // the contents of a hidden folder are excluded.
  const Case cases[] = {
      {"readme", {"readme-too.txt", "README.md"}},  // "-" sorts before "."
      {"READ", {"readme-too.txt", "README.md"}},
      {"inside", {"inside-build.md", "inside-cap.md"}},        // node_modules*/target* not entered, .config hidden
      {"node_modules", {"Node_modules", "node_modules_old"}},  // the folders themselves are reported
      {"targets", {"targets"}},
      {"deep", {"deep6.md"}},
      {"hidden", {}},
      {"no such name", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search(c.query), c.expected) << c.query;
}

// The empty query matches everything within reach. The whole result is ordered by
// compare_file_entries across folders, not folder by folder.
TEST_F(SearchFiles, EmptyQueryReportsFoldersAndFilesInOrder) {
  auto r = search_files(dir.path(), "", 100);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(std::is_sorted(r->begin(), r->end(), compare_file_entries));
  auto names = names_of(*r);
  EXPECT_EQ(names.front(), "a");  // folders first
  EXPECT_EQ(std::count(names.begin(), names.end(), "f"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "deep7.md"), 0);
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](auto& n) { return n[0] == '.'; }), 0);
  auto deep = std::find_if(r->begin(), r->end(), [](auto& e) { return e.name == "deep6.md"; });
  EXPECT_EQ(deep->path, dir / "a/b/c/d/e/deep6.md");
}

// A limit of 0 yields nothing, and no limit falls back to 20 results, as the thirty added files
// show. The count runs across the whole walk, not per folder.
TEST_F(SearchFiles, LimitCountsAcrossTheWalk) {
  EXPECT_TRUE(search("", 0).empty());
  EXPECT_EQ(search("", 3).size(), 3u);
  EXPECT_EQ(search("inside", 1).size(), 1u);
  for (int i = 0; i < 30; ++i) dir.write("many/file" + std::to_string(i) + ".md");
  EXPECT_EQ(search("file", std::nullopt).size(), 20u);
  EXPECT_EQ(search("file", 30).size(), 30u);
}

// The linked note is reachable both directly and through notes/via-link but appears once. A link
// to its own parent is matched by name without looping. A missing workspace returns an empty
// success, not an error.
TEST_F(SearchFiles, LinkedFoldersAreFollowedAndUnreadableWorkspaceIsEmpty) {
  dir.write("elsewhere/linked-note.md");
  fs::create_directory(dir / "loop");
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "notes/via-link").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "loop").c_str(), (dir / "loop/again").c_str()), 0);  // a link back up the path
  auto linked = search("linked-note");
  EXPECT_EQ(linked.size(), 1u);           // each folder is walked once, by whichever path comes first
  EXPECT_EQ(search("again").size(), 1u);  // reported, not entered
  auto none = search_files(dir / "missing", "", std::nullopt);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(SearchFiles, LinkLoopsAreNotWalkedAgain) {
  // Twelve links to their own folder: walking each path through them
  // would list the folder 12^5 times.
  dir.write("knot/only-once.md");
  // All twelve self-links are reported by name. The extra link to the workspace root must not make
  // the readme files appear twice.
  for (int i = 0; i < 12; ++i)
    ASSERT_EQ(::symlink((dir / "knot").c_str(), (dir / ("knot/self" + std::to_string(i))).c_str()), 0);
  // And a link to an ancestor from deeper down.
  ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "knot/up").c_str()), 0);
  EXPECT_EQ(search("only-once"), std::vector<std::string>{"only-once.md"});
  EXPECT_EQ(search("self").size(), 12u);
  EXPECT_EQ(search("readme"), (std::vector<std::string>{"readme-too.txt", "README.md"}));
}
