/*
 * Tests the defaults installer, which unpacks the entries under "folder/" of
 * resources/claude-defaults.zip into ~/.claude, writes one report line per action and records
 * SHA-256 digests of what it wrote in .norvu-manifest.json. The manifest decides what later starts
 * do: a file whose bytes still match its recorded digest is overwritten and reported as updated,
 * an edited one is skipped, a missing one is installed again, and without a readable manifest the
 * files already present are left alone. Skill entries also produce norvu-skills.md, a list of
 * "@skills/.../SKILL.md" lines after kIndexHeader, which skills_from_index and get_skills read
 * back as names. The Installer fixture builds a fresh resource folder and home folder for each
 * test, and the later tests drive the start-up entry point through FakeApp with HOME redirected.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "app/commands.hpp"
#include "claude/defaults_installer.hpp"
#include "json/value.hpp"
#include "support/fake_app.hpp"
#include "support/test_files.hpp"

namespace fs = std::filesystem;
using norvu::Result;
using norvu::defaults::install_defaults;
using norvu::defaults::kIndexHeader;
using norvu::testing::slurp;
using norvu::testing::spit;
using norvu::testing::TempDir;
using norvu::testing::write_zip;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

// Splits report text with getline, so a final newline adds no empty element: "a\nb\n" gives
// {"a","b"}, and "" gives nothing.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// One temporary world: a resource folder with its archive and a home folder.
class Installer : public ::testing::Test {
 protected:
  // Declared first so it is built before the paths below, which are all computed from tmp.path().
  TempDir tmp;
  fs::path resources = tmp.path() / "app" / "resources";
  fs::path home = tmp.path() / "home";
  // SetUp does not create this folder, so tests can tell whether the installer made it.
  fs::path claude = home / ".claude";

  void SetUp() override {
    fs::create_directories(resources);
    fs::create_directories(home);
  }

  // Overwrites the archive at the fixed name the installer looks for inside resources.
  void pack(const std::vector<std::pair<std::string, std::string>>& entries) {
    write_zip(resources / "claude-defaults.zip", entries);
  }

  // Runs the installer and gives its report lines.
  std::vector<std::string> run() {
    std::ostringstream report;
    // Both locations are passed as successful Results; ShellLookupFailuresAreReported passes
    // failures instead.
    install_defaults(Result<fs::path>(resources), Result<fs::path>(home), report);
    return lines_of(report.str());
  }

  // Uses EXPECT_TRUE because ASSERT can only return from a void function; an unparseable manifest
  // fails the test and yields an empty map, while a missing file makes slurp throw.
  std::map<std::string, std::string> manifest() {
    auto m = norvu::defaults::parse_manifest(slurp(claude / ".norvu-manifest.json"));
    EXPECT_TRUE(m.has_value());
    return m.value_or(std::map<std::string, std::string>{});
  }

  // Archive order is writer agent, rule, writer skill, then skill a; the two skills make the index
  // non-empty, and listing writer before a shows that the index is sorted.
  void pack_standard() {
    pack({{"folder/agents/writer.md", "agent v1"},
          {"folder/rules/vault.md", "rule v1"},
          {"folder/skills/writer/SKILL.md", "skill v1"},
          {"folder/skills/a/SKILL.md", "skill a"}});
  }
};

TEST(Digest, Sha256OfKnownTexts) {
  EXPECT_EQ(norvu::defaults::sha256_bytes(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(norvu::defaults::sha256_bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Manifest, OnlyAnObjectOfStringsParses) {
  using norvu::defaults::parse_manifest;
  // An object of strings maps one to one, and an empty object gives an empty map rather than a
  // failure.
  EXPECT_EQ(parse_manifest(R"({"a":"x","b":"y"})"), (std::map<std::string, std::string>{{"a", "x"}, {"b", "y"}}));
  EXPECT_EQ(parse_manifest("{}"), (std::map<std::string, std::string>{}));
  // A non-string value, a non-object top level, truncated text or empty text all give nullopt;
  // streaming bad names the input that failed.
  for (const char* bad : {R"({"a":"x","b":1})", R"({"a":null})", R"(["a"])", "\"a\"", "{", ""})
    EXPECT_FALSE(parse_manifest(bad).has_value()) << bad;
}

TEST(SkillIndex, HeaderIsThe115ByteText) {
  EXPECT_EQ(kIndexHeader.size(), 115u);
  // skill_index_lines keeps its input order (b before a) and only adds "@", so the sorted order
  // seen in installed indexes comes from the installer.
  EXPECT_THAT(norvu::defaults::skill_index_lines({"skills/b/SKILL.md", "skills/a/SKILL.md"}),
              ElementsAre("@skills/b/SKILL.md", "@skills/a/SKILL.md"));
}

TEST_F(Installer, MissingArchiveReportsOnceAndWritesNothing) {
  fs::remove(resources / "claude-defaults.zip");
  auto report = run();
  const std::string path = (resources / "claude-defaults.zip").string();
  EXPECT_THAT(report, ElementsAre("[Norvu] defaults zip not found at \"" + path + "\""));
  // The archive is checked before ~/.claude is created, so a missing archive leaves the home
  // folder untouched.
  EXPECT_FALSE(fs::exists(claude));
}

TEST_F(Installer, ArchivePathIsQuotedWithEscapes) {
  resources = tmp.path() / "we\"ird\\dir";
  auto report = run();
  EXPECT_THAT(report, ElementsAre("[Norvu] defaults zip not found at \"" + tmp.path().string() +
                                  "/we\\\"ird\\\\dir/claude-defaults.zip\""));
}

TEST_F(Installer, ShellLookupFailuresAreReported) {
  std::ostringstream report;
  // The resource_dir failure is reported with its message before any archive is needed, since none
  // has been packed yet.
  install_defaults(norvu::fail("no bundle"), Result<fs::path>(home), report);
  EXPECT_EQ(report.str(), "[Norvu] resource_dir error: no bundle\n");
  pack_standard();
  // Empties the stream so the second run's report is compared on its own.
  report.str("");
  install_defaults(Result<fs::path>(resources), norvu::fail("no home"), report);
  EXPECT_EQ(report.str(), "[Norvu] home_dir error: no home\n");
}

TEST_F(Installer, UncreatableClaudeFolderIsReported) {
  pack_standard();
  fs::remove(home);
  // A regular file at the home path makes creating ~/.claude fail with ENOTDIR; errors appear as
  // the system message followed by "(os error N)".
  spit(home, "a file where the home folder should be");
  EXPECT_THAT(run(), ElementsAre("[Norvu] cannot create ~/.claude: Not a directory (os error 20)"));
}

TEST_F(Installer, UnparseableArchiveIsReportedWithoutManifest) {
  spit(resources / "claude-defaults.zip", "this is not a zip archive at all");
  auto report = run();
  ASSERT_EQ(report.size(), 1u);
  // Only the prefix is fixed because the rest is the zip library's message; the run stops before
  // any manifest is written.
  EXPECT_THAT(report[0], ::testing::StartsWith("[Norvu] cannot parse zip: "));
  EXPECT_FALSE(fs::exists(claude / ".norvu-manifest.json"));
}

TEST_F(Installer, UnreadableArchiveIsReportedAsOpenFailure) {
  // A folder at the archive path fails at open time, which is reported apart from a parse failure.
  fs::create_directory(resources / "claude-defaults.zip");
  EXPECT_THAT(run(), ElementsAre("[Norvu] cannot open zip: Is a directory (os error 21)"));
}

TEST_F(Installer, FirstStartInstallsEverythingAndTheIndex) {
  pack_standard();
  // Files are reported in archive order, with the index line last.
  EXPECT_THAT(run(), ElementsAre("[Norvu] installed: agents/writer.md", "[Norvu] installed: rules/vault.md",
                                 "[Norvu] installed: skills/writer/SKILL.md", "[Norvu] installed: skills/a/SKILL.md",
                                 "[Norvu] generated: norvu-skills.md"));
  EXPECT_EQ(slurp(claude / "agents/writer.md"), "agent v1");
  EXPECT_EQ(slurp(claude / "skills/a/SKILL.md"), "skill a");
  // The index sorts skill paths: a comes before writer although the archive lists writer first.
  const std::string index = std::string(kIndexHeader) + "@skills/a/SKILL.md\n@skills/writer/SKILL.md\n";
  EXPECT_EQ(slurp(claude / "norvu-skills.md"), index);

  auto m = manifest();
  // Four installed files plus the generated index.
  EXPECT_EQ(m.size(), 5u);
  EXPECT_EQ(m["agents/writer.md"], norvu::defaults::sha256_bytes("agent v1"));
  EXPECT_EQ(m["norvu-skills.md"], norvu::defaults::sha256_bytes(index));
  // Pretty, two-space indent, no newline at the end.
  const std::string text = slurp(claude / ".norvu-manifest.json");
  EXPECT_THAT(text, ::testing::StartsWith("{\n  \""));
  EXPECT_EQ(text.back(), '}');
  // Nothing of the temporary files stays behind.
  for (auto& e : fs::recursive_directory_iterator(claude))
    EXPECT_EQ(e.path().filename().string().find(".norvu-tmp"), std::string::npos) << e.path();
}

TEST_F(Installer, SecondStartRefreshesEveryUnchangedFile) {
  pack_standard();
  run();
  pack({{"folder/agents/writer.md", "agent v2"},
        {"folder/rules/vault.md", "rule v1"},
        {"folder/skills/writer/SKILL.md", "skill v1"},
        {"folder/skills/a/SKILL.md", "skill a"}});
  // Every file whose bytes still match its manifest digest is rewritten and reported as updated,
  // including the three whose archive content did not change.
  EXPECT_THAT(run(), ElementsAre("[Norvu] updated: agents/writer.md", "[Norvu] updated: rules/vault.md",
                                 "[Norvu] updated: skills/writer/SKILL.md", "[Norvu] updated: skills/a/SKILL.md",
                                 "[Norvu] generated: norvu-skills.md"));
  EXPECT_EQ(slurp(claude / "agents/writer.md"), "agent v2");
  // The manifest follows the new content, so on the next start this file again matches its digest.
  EXPECT_EQ(manifest()["agents/writer.md"], norvu::defaults::sha256_bytes("agent v2"));
}

TEST_F(Installer, UserEditedFileIsKeptForGood) {
  pack_standard();
  run();
  spit(claude / "agents/writer.md", "my own agent");
  // Two more starts, to show the skip holds each time and not just once.
  for (int start = 0; start < 2; ++start) {
    auto report = run();
    EXPECT_THAT(report, ::testing::Contains("[Norvu] skipped (user-modified): agents/writer.md"));
    EXPECT_THAT(report, ::testing::Not(::testing::Contains("[Norvu] updated: agents/writer.md")));
    EXPECT_EQ(slurp(claude / "agents/writer.md"), "my own agent");
  }
  // The digest stays that of the installed v1 rather than the user's text; if the user's digest
  // were stored, the next start would see a match and overwrite the edit.
  EXPECT_EQ(manifest()["agents/writer.md"], norvu::defaults::sha256_bytes("agent v1"));
}

TEST_F(Installer, DeletedFileIsInstalledAgain) {
  pack_standard();
  run();
  fs::remove(claude / "rules/vault.md");
  // A file missing from disk is installed whatever the manifest records for it.
  EXPECT_THAT(run(), ::testing::Contains("[Norvu] installed: rules/vault.md"));
  EXPECT_EQ(slurp(claude / "rules/vault.md"), "rule v1");
}

TEST_F(Installer, WithoutManifestExistingFilesAreLeftSilently) {
  pack_standard();
  run();
  fs::remove(claude / ".norvu-manifest.json");
  fs::remove(claude / "skills/a/SKILL.md");
  spit(claude / "norvu-skills.md", "my index");
  // With no manifest, files already present produce no line; only the deleted skill is installed,
  // and the user's index is neither regenerated nor reported.
  EXPECT_THAT(run(), ElementsAre("[Norvu] installed: skills/a/SKILL.md"));
  EXPECT_EQ(slurp(claude / "norvu-skills.md"), "my index");
  // The new manifest holds only the one file written in this run.
  EXPECT_THAT(manifest(), ::testing::SizeIs(1));
}

TEST_F(Installer, ManifestWithNonTextValueCountsAsEmpty) {
  pack_standard();
  run();
  auto m = manifest();
  norvu::json::Object broken;
  for (auto& [k, v] : m) broken.emplace(k, norvu::json::Value(v));
  // A single integer value makes the whole manifest unparseable.
  broken.emplace("zz", norvu::json::Value(std::int64_t{1}));
  spit(claude / ".norvu-manifest.json", norvu::json::to_pretty(norvu::json::Value(broken)));
  EXPECT_THAT(run(), IsEmpty());  // every file now counts as the user's
  // Nothing was written in that run, so the rewritten manifest holds no entries.
  EXPECT_THAT(manifest(), IsEmpty());
}

TEST_F(Installer, UserEditedIndexIsLeft) {
  pack_standard();
  run();
  // The index is guarded like the other files: a digest mismatch keeps the user's text.
  spit(claude / "norvu-skills.md", "edited");
  auto report = run();
  EXPECT_THAT(report, ::testing::Not(::testing::Contains("[Norvu] generated: norvu-skills.md")));
  EXPECT_EQ(slurp(claude / "norvu-skills.md"), "edited");
}

TEST_F(Installer, FilterKeepsOnlyPlainEntriesBelowTheThreeFolders) {
  pack({{"folder/README.md", "readme"},
        {"other/skills/a.md", "outside the top folder"},
        {"folder/skills/a/__MACOSX/x", "resource fork"},
        {"folder/agents/.DS_Store", "finder"},
        {"folder/skills/", ""},
        {"folder/notes/x.md", "not one of the three"},
        {"folder/skills/../../x", "escape"},
        {"folder/agents/../../../escape.md", "escape"},
        {"folder/rules/./x.md", "dot"},
        {"folder/rules//y.md", "empty component"},
        {"folder/skills/b/..", "dot-dot at the end"},
        {"folder/agents/kept.md", "kept"}});
  // Only agents/kept.md survives; entries outside folder/, outside agents, rules and skills,
  // folder entries, names containing __MACOSX or .DS_Store, and paths with an empty, "." or ".."
  // component are all dropped.
  EXPECT_THAT(run(), ElementsAre("[Norvu] installed: agents/kept.md"));
  EXPECT_FALSE(fs::exists(claude / "norvu-skills.md"));  // no skill, no index
  EXPECT_FALSE(fs::exists(home / "x"));
  EXPECT_FALSE(fs::exists(tmp.path() / "x"));
  EXPECT_FALSE(fs::exists(tmp.path() / "escape.md"));
  std::vector<std::string> written;
  // Walks every regular file under tmp, so a rejected entry written anywhere, even outside home,
  // would show up; the manifest is written even here.
  for (auto& e : fs::recursive_directory_iterator(tmp.path()))
    if (e.is_regular_file()) written.push_back(fs::relative(e.path(), tmp.path()).string());
  EXPECT_THAT(written, UnorderedElementsAre("app/resources/claude-defaults.zip", "home/.claude/agents/kept.md",
                                            "home/.claude/.norvu-manifest.json"));
}

TEST_F(Installer, EmptyArchiveStillWritesTheManifest) {
  // libzip writes no file for an empty archive: the end record alone is one.
  spit(resources / "claude-defaults.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  // An archive with no entries yields no report lines and no index, yet the manifest is still
  // written as an empty object.
  EXPECT_THAT(run(), IsEmpty());
  EXPECT_EQ(slurp(claude / ".norvu-manifest.json"), "{}");
}

TEST_F(Installer, UnreadableSkillIsStillIndexed) {
  // write_zip stores entries without compression, so the marker appears verbatim in the archive
  // bytes.
  pack({{"folder/skills/good/SKILL.md", "fine"}, {"folder/skills/bad/SKILL.md", "SPOILMEPLEASE"}});
  const fs::path archive = resources / "claude-defaults.zip";
  std::string bytes = slurp(archive);
  auto at = bytes.find("SPOILMEPLEASE");
  ASSERT_NE(at, std::string::npos);
  // Both strings are 13 bytes, so every offset stays valid and only the entry's checksum check
  // fails on reading.
  bytes.replace(at, 13, "SPOILEDBYTEST");  // the stored checksum no longer matches
  spit(archive, bytes);
  // The failing entry gets neither a report line nor a file on disk.
  EXPECT_THAT(run(), ElementsAre("[Norvu] installed: skills/good/SKILL.md", "[Norvu] generated: norvu-skills.md"));
  EXPECT_FALSE(fs::exists(claude / "skills/bad/SKILL.md"));
  // The index still lists the entry whose file was not written, in sorted order with bad before
  // good.
  EXPECT_EQ(slurp(claude / "norvu-skills.md"),
            std::string(kIndexHeader) + "@skills/bad/SKILL.md\n@skills/good/SKILL.md\n");
}

TEST(SkillsFromIndex, NamesInOrderOfFirstAppearance) {
  using norvu::defaults::skills_from_index;
  // Names come from the first component after @skills/; surrounding spaces and tabs are trimmed, a
  // repeated name (writer) counts once, a bare @skills/a still counts, an empty component
  // (@skills//x) is skipped, and the header adds nothing.
  EXPECT_THAT(skills_from_index(std::string(kIndexHeader) +
                                "  @skills/writer/SKILL.md \t\n@skills/writer/notes.md\n@skills/a\n@skills//x"),
              ElementsAre("writer", "a"));
  // CRLF endings and the non-ASCII characters around the names are trimmed, and @rules/ lines are
  // ignored.
  EXPECT_THAT(skills_from_index("@skills/one/SKILL.md\r\n\xE3\x80\x80@skills/two\xE2\x80\x83\r\n@rules/x\n"),
              ElementsAre("one", "two"));
  // One invalid byte empties the whole result, even though a valid line comes before it.
  EXPECT_THAT(skills_from_index("@skills/ok\n\xFF\n"), IsEmpty());  // not UTF-8
  EXPECT_THAT(skills_from_index(""), IsEmpty());
}

}  // namespace

namespace {

// The archive the build packs, installed through the start-up entry point.
TEST(BundledDefaults, StartUpInstallsTheShippedArchive) {
  TempDir tmp;
  // HOME points at tmp, so the installer writes tmp/.claude and not the real home folder.
  norvu::testing::ScopedEnv home("HOME", tmp.path().c_str());
  norvu::testing::FakeApp app;
  // Uses the archive the build produced rather than one packed by the test.
  app.resources = fs::path(NORVU_BINARY_DIR) / "resources";
  ::testing::internal::CaptureStderr();
  // The start-up entry point writes its report to standard error, which is captured here.
  norvu_app_lib::install_claude_defaults(app);
  const auto report = lines_of(::testing::internal::GetCapturedStderr());
  EXPECT_THAT(report,
              ElementsAre("[Norvu] installed: agents/note-organiser.md", "[Norvu] installed: agents/researcher.md",
                          "[Norvu] installed: agents/writer.md", "[Norvu] installed: rules/task-items.md",
                          "[Norvu] installed: rules/vault-files.md", "[Norvu] installed: skills/daily-review/SKILL.md",
                          "[Norvu] installed: skills/note-to-tasks/SKILL.md",
                          "[Norvu] installed: skills/summarise-note/SKILL.md", "[Norvu] generated: norvu-skills.md"));
  const fs::path claude = tmp.path() / ".claude";
  // The installed agent must equal the source file the shipped archive was packed from.
  EXPECT_EQ(slurp(claude / "agents/writer.md"),
            slurp(fs::path(NORVU_SOURCE_DIR) / "resources/claude-defaults/folder/agents/writer.md"));
  // Reading the index back gives the three skill names in sorted order.
  EXPECT_THAT(norvu::defaults::skills_from_index(slurp(claude / "norvu-skills.md")),
              ElementsAre("daily-review", "note-to-tasks", "summarise-note"));
}

TEST(BundledDefaults, UnknownResourceFolderIsReported) {
  // resources stays an empty path, which the entry point reports as an unknown resource folder.
  norvu::testing::FakeApp app;  // no resource folder
  ::testing::internal::CaptureStderr();
  norvu_app_lib::install_claude_defaults(app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Norvu] resource_dir error: the resource folder is unknown\n");
}

}  // namespace

namespace {

TEST(GetSkills, ReadsTheIndexInTheHomeFolder) {
  TempDir tmp;
  norvu::testing::ScopedEnv home("HOME", tmp.path().c_str());
  // With no index file, get_skills returns an empty list rather than failing.
  EXPECT_THAT(norvu_app_lib::get_skills(), IsEmpty());  // no index yet
  fs::create_directories(tmp.path() / ".claude");
  spit(tmp.path() / ".claude/norvu-skills.md",
       std::string(kIndexHeader) + " @skills/writer/SKILL.md \n@skills/writer/notes.md\n@skills/a\n@skills//x\n");
  // Applies the same trimming and duplicate rules as skills_from_index, reading
  // $HOME/.claude/norvu-skills.md.
  EXPECT_THAT(norvu_app_lib::get_skills(), ElementsAre("writer", "a"));
}

}  // namespace
