/*
 * Tests the vault file commands against a real temporary folder: the path and text helpers,
 * reading as text or base64, the refusal of special and oversized files, writing through a
 * temporary file that then takes the target's place, creating, deleting, renaming, copying, and
 * file facts. Errors are compared as full texts, which join an operation prefix to the system
 * message and its errno number. Tests that lower process limits run in a child process through
 * death tests, and tests that rely on folder permissions skip under root.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <random>

#include "app/commands.hpp"
#include "vault/base64.hpp"
#include "vault/fs_util.hpp"
#include "vault/support/vault_support.hpp"

namespace fs = std::filesystem;
using namespace norvu_app_lib;
using vault_test::TempDir;

namespace {

// Turns a result into its error text, or into <ok> so that an unexpected success shows up in a
// failed comparison.
template <class T>
std::string error_of(const norvu::Result<T>& r) {
  return r.ok() ? std::string("<ok>") : r.error();
}

// Runs the system base64 tool with line wrapping off and returns all it prints. The path sits in
// single quotes for the shell.
std::string run_base64_tool(const std::string& path) {
  std::string cmd = "base64 -w0 '" + path + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  ::stat(path.c_str(), &st);
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type.
  return st.st_mode & 07777;
}

// Sixteen bytes that open like a PNG file. The first byte, 0x89, cannot begin a UTF-8 sequence, so
// reading them as text must fail.
const std::string kPngHeader("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

}  // namespace

// --- path and text helpers ---------------------------------------------------

TEST(PathText, ParentAndFileNameFollowComponentRules) {
  // An empty optional means the helper returns no component.
  struct Case {
    const char* path;
    std::optional<std::string> parent, name;
  };
  // Trailing and doubled slashes are ignored, and a lone relative name has an empty parent. . and
  // .. have no file name, while / and the empty path have neither a parent nor a name.
  const Case cases[] = {
      {"a/b", "a", "b"},
      {"a/b/", "a", "b"},
      {"a", "", "a"},
      {"/a", "/", "a"},
      {"/", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"a/..", "a", std::nullopt},
      {"a//b", "a", "b"},
      {"./a", ".", "a"},
      {"/x/y/z.md", "/x/y", "z.md"},
      {".", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(norvu::vault::path_parent(c.path), c.parent) << c.path;
    EXPECT_EQ(norvu::vault::path_file_name(c.path), c.name) << c.path;
  }
  // Joining adds a slash only when the base does not already end in one.
  EXPECT_EQ(norvu::vault::path_join("/v", "a"), "/v/a");
  EXPECT_EQ(norvu::vault::path_join("/v/", "a"), "/v/a");
}

TEST(Text, LossyUtf8AndFullLowerCase) {
  struct Lossy {
    std::string in, out;
  };
  // A byte that can neither start nor continue a sequence becomes U+FFFD, and an overlong two-byte
  // form gives one replacement per byte.
  const Lossy lossy[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated sequence: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: one per byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : lossy) {
    EXPECT_EQ(norvu::vault::utf8_lossy(c.in), c.out);
    // Valid input is exactly the input that the lossy conversion leaves unchanged.
    EXPECT_EQ(norvu::vault::is_valid_utf8(c.in), c.in == c.out);
  }
  struct Lower {
    const char *in, *out;
  };
  const Lower lower[] = {
      {"README.md", "readme.md"},
      {"\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC"},  // ÄÖÜ
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ -> σας (final sigma)
      {"\xC4\xB0", "i\xCC\x87"},                                 // İ -> i + combining dot
  };
  for (const auto& c : lower) EXPECT_EQ(norvu::vault::lower_case(c.in), c.out) << c.in;
}

// --- reading ---------------------------------------------------------------------

TEST(ReadFileBase64, PaddingAndLengthsMatchTheStandard) {
  TempDir dir;
  struct Case {
    std::string bytes, expected;
  };
  // One leftover byte gives two = signs and two leftover bytes give one. The last case uses the +
  // and / alphabet: bytes 00 FF FE split into the 6-bit values 0, 15, 63 and 62, which are A, P, /
  // and +.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& c : cases) {
    // The same file is rewritten for each case.
    dir.write("f.bin", c.bytes);
    auto r = read_file_base64(dir / "f.bin");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.expected) << c.bytes.size() << " bytes";
  }
  EXPECT_EQ(error_of(read_file_base64(dir / "missing")), "Failed to read file: No such file or directory (os error 2)");
}

TEST(ReadFileBase64, LargeFileMatchesCoreutils) {
  TempDir dir;
  std::mt19937 rng(7);
  // 3 × 512 × 1024 × 2 + 4 = 3145732 bytes, which is 1048577 full groups and one byte over, so the
  // output ends in ==. The fixed seed gives every run the same bytes.
  std::string bytes(3 * 512 * 1024 * 2 + 4, '\0');  // spans block edges, ends in a partial group
  for (auto& b : bytes) b = static_cast<char>(rng());
  dir.write("big.bin", bytes);
  auto r = read_file_base64(dir / "big.bin");
  ASSERT_TRUE(r.ok());
  // The output is one unbroken line, as the tool gives with wrapping off.
  EXPECT_EQ(r->find('\n'), std::string::npos);
  EXPECT_EQ(*r, run_base64_tool(dir / "big.bin"));
  EXPECT_EQ(*r, norvu::vault::base64_encode(bytes));

  // Every length around the vector step and its tail, against one run of the tool.
  std::string script = "for n in $(seq 0 80); do base64 -w0 '" + dir.path() + "'/part$n.bin; echo; done";
  // Prefixes of 0 to 80 bytes are all encoded by one shell loop, where echo adds the newline that
  // -w0 leaves out, so each answer is one line.
  for (std::size_t len = 0; len <= 80; ++len) dir.write("part" + std::to_string(len) + ".bin", bytes.substr(0, len));
  FILE* p = ::popen(script.c_str(), "r");
  // 80 bytes encode to 108 characters, which fit this buffer along with the newline.
  char line[256];
  for (std::size_t len = 0; len <= 80; ++len) {
    ASSERT_TRUE(std::fgets(line, sizeof line, p));
    // strcspn cuts at the newline and leaves the encoding whole.
    std::string expected(line, std::strcspn(line, "\n"));
    EXPECT_EQ(norvu::vault::base64_encode(bytes.substr(0, len)), expected) << len;
  }
  ::pclose(p);
}

TEST(ReadFile, TextBinaryAndFailures) {
  TempDir dir;
  dir.write("note.md", "# Title\nh\xC3\xA9llo\n");
  dir.write("image.png", kPngHeader);
  fs::create_directory(dir / "folder");

  auto text = read_file(dir / "note.md");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "# Title\nh\xC3\xA9llo\n");

  struct Case {
    std::string path, error;
  };
  // The path with an embedded NUL needs the four-argument string constructor, or the literal would
  // end before the NUL.
  const Case cases[] = {
      {dir / "image.png", "Failed to read file: stream did not contain valid UTF-8"},
      {dir / "missing.md", "Failed to read file: No such file or directory (os error 2)"},
      {dir / "folder", "Failed to read file: Is a directory (os error 21)"},
      {dir.path() + std::string("/a\0b", 4), "Failed to read file: file name contained an unexpected NUL byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(read_file(c.path)), c.error) << c.path;
}

TEST(SpecialFiles, AreRefusedWithoutBlockingOrReading) {
  // A FIFO nobody writes to, an endless device and a link to it.
  TempDir dir;
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "zero-link");
  dir.write("plain.txt", "plain");
  struct Case {
    const char* what;
    std::function<std::string()> run;
    std::string error;
  };
  // Each case expects a refusal by file type, and the copy from a pipe gives a fixed text that
  // names no path.
  const Case cases[] = {
      {"read fifo", [&] { return error_of(read_file(fifo)); },
       "Failed to read file: " + fifo + " is not a regular file"},
      {"read device", [&] { return error_of(read_file("/dev/zero")); },
       "Failed to read file: /dev/zero is not a regular file"},
      {"read link to device", [&] { return error_of(read_file(dir / "zero-link")); },
       "Failed to read file: " + dir / "zero-link" + " is not a regular file"},
      {"base64 fifo", [&] { return error_of(read_file_base64(fifo)); },
       "Failed to read file: " + fifo + " is not a regular file"},
      {"base64 device", [&] { return error_of(read_file_base64(dir / "zero-link")); },
       "Failed to read file: " + dir / "zero-link" + " is not a regular file"},
      {"write fifo", [&] { return error_of(write_file(fifo, "x")); },
       "Failed to write file: " + fifo + " is not a regular file"},
      {"copy from fifo", [&] { return error_of(copy_file_to_vault(fifo, dir / "copy.txt")); },
       "Failed to copy file: the source path is neither a regular file nor a symlink to a regular file"},
      {"copy onto fifo", [&] { return error_of(copy_file_to_vault(dir / "plain.txt", fifo)); },
       "Failed to copy file: " + fifo + " is not a regular file"},
  };
  for (const auto& c : cases) {
    // Each call runs on its own thread. Opening a pipe for reading can block until a writer
    // appears, so a call that hangs is caught by the 30-second wait instead of stalling the test.
    auto job = std::async(std::launch::async, c.run);
    if (job.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      // Free the blocked call so the test can end.
      int unblock = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      ADD_FAILURE() << c.what << ": blocked";
      // The future must finish before the next case, and its destructor would wait for it anyway.
      job.wait();
      ::close(unblock);
      continue;
    }
    EXPECT_EQ(job.get(), c.error) << c.what;
  }
  // The refused copy created nothing, and the refused write left the pipe in place instead of
  // replacing it.
  EXPECT_FALSE(fs::exists(dir / "copy.txt"));
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(ReadLimit, FilesBeyondTheLimitAreRefusedBeforeReading) {
  // Sparse files: their size is there without the bytes on the disk.
  TempDir dir;
  // Returns the path of a file of exactly size bytes, made by ftruncate.
  auto sized = [&](const std::string& name, off_t size) {
    std::string p = dir / name;
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return p;
  };
  const off_t limit = static_cast<off_t>(norvu::vault::kMaxOpenBytes);
  const std::string over = sized("over.bin", limit + 1), huge = sized("huge.bin", off_t{1} << 30);
  // Sizes are shown in millions of bytes, rounded up: one byte over the limit already reads 101,
  // and 2^30 = 1073741824 bytes reads 1074.
  EXPECT_EQ(error_of(read_file(over)),
            "Failed to read file: " + over + " is too large to open here (101 MB, limit 100 MB)");
  EXPECT_EQ(error_of(read_file(huge)),
            "Failed to read file: " + huge + " is too large to open here (1074 MB, limit 100 MB)");
  // The base64 read applies the same limit.
  EXPECT_EQ(error_of(read_file_base64(huge)),
            "Failed to read file: " + huge + " is too large to open here (1074 MB, limit 100 MB)");
  // At the limit it still opens.
  auto at = read_file(sized("at.bin", limit));
  ASSERT_TRUE(at.ok()) << at.error();
  // A file of exactly the limit is read whole, and all its bytes are zero.
  EXPECT_EQ(at->size(), norvu::vault::kMaxOpenBytes);
}

// --- writing and creating -----------------------------------------------------------

TEST(WriteFile, CreatesParentsAndReplacesWholeContent) {
  TempDir dir;
  // The missing parent folders a/b are created first.
  ASSERT_TRUE(write_file(dir / "a/b/c.md", "first, longer content").ok());
  EXPECT_EQ(dir.read("a/b/c.md"), "first, longer content");
  // The shorter second write leaves no tail of the first.
  ASSERT_TRUE(write_file(dir / "a/b/c.md", "short").ok());
  EXPECT_EQ(dir.read("a/b/c.md"), "short");
  // No temporary file is left beside it.
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir / "a/b")) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"c.md"});
}

TEST(WriteFile, KeepsPermissionBitsAndWritesThroughLinks) {
  TempDir dir;
  dir.write("target.md", "old");
  ::chmod((dir / "target.md").c_str(), 0640);
  // The link target is relative, so it resolves against the link's own folder.
  ASSERT_EQ(::symlink("target.md", (dir / "link.md").c_str()), 0);

  ASSERT_TRUE(write_file(dir / "link.md", "new").ok());
  // The link stays a link and the target keeps its 0640 mode, so only the contents were replaced.
  EXPECT_TRUE(fs::is_symlink(dir / "link.md"));
  EXPECT_EQ(dir.read("target.md"), "new");
  EXPECT_EQ(mode_of(dir / "target.md"), 0640u);

  // A dangling link gets its target created.
  ASSERT_EQ(::symlink("later.md", (dir / "dangling.md").c_str()), 0);
  ASSERT_TRUE(write_file(dir / "dangling.md", "made").ok());
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.md"));
  EXPECT_EQ(dir.read("later.md"), "made");
}

TEST(WriteFile, NewFileGetsDefaultModeAndFailuresKeepTheirTexts) {
  TempDir dir;
  // With umask 022, 0666 minus 022 gives the expected 0644 on any machine, and the old mask is
  // restored right after.
  mode_t mask = ::umask(022);
  ASSERT_TRUE(write_file(dir / "fresh.md", "x").ok());
  ::umask(mask);
  EXPECT_EQ(mode_of(dir / "fresh.md"), 0644u);

  dir.write("file", "x");
  fs::create_directory(dir / "folder");
  // One missing level under a file fails at the write, and two missing levels fail while creating
  // folders, so the prefix tells which step failed.
  EXPECT_EQ(error_of(write_file(dir / "file/inner.md", "x")), "Failed to write file: Not a directory (os error 20)");
  EXPECT_EQ(error_of(write_file(dir / "file/deeper/inner.md", "x")),
            "Failed to create directory: Not a directory (os error 20)");
  // A folder at the target path is refused and survives.
  EXPECT_EQ(error_of(write_file(dir / "folder", "x")), "Failed to write file: Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(WriteFile, ReadOnlyFolderStillLetsAWritableFileChange) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempDir dir;
  dir.write("ro/note.md", "old");
  ::chmod((dir / "ro").c_str(), 0555);
  // At 0555 the folder allows no new entry, so the change has to reach the existing file without
  // creating another file beside it.
  EXPECT_TRUE(write_file(dir / "ro/note.md", "new").ok());
  EXPECT_EQ(dir.read("ro/note.md"), "new");
}

TEST(CreateFile, RefusesExistingPathsAndCreatesParents) {
  TempDir dir;
  dir.write("exists.md", "keep");
  fs::create_directory(dir / "folder");
  // A folder counts as existing too, and the refusal leaves the existing file untouched.
  EXPECT_EQ(error_of(create_file(dir / "exists.md", "x")), "File already exists");
  EXPECT_EQ(error_of(create_file(dir / "folder", std::nullopt)), "File already exists");
  EXPECT_EQ(dir.read("exists.md"), "keep");

  // nullopt content makes an empty file.
  ASSERT_TRUE(create_file(dir / "new/deep/empty.md", std::nullopt).ok());
  EXPECT_EQ(fs::file_size(dir / "new/deep/empty.md"), 0u);
  ASSERT_TRUE(create_file(dir / "with.md", std::string("body")).ok());
  EXPECT_EQ(dir.read("with.md"), "body");

  dir.write("blocker", "x");
  // A file where a parent folder should be makes the folder creation fail with errno 17.
  EXPECT_EQ(error_of(create_file(dir / "blocker/x.md", std::nullopt)),
            "Failed to create directory: File exists (os error 17)");
}

TEST(CreateDirectory, NestedExistingAndBlocked) {
  TempDir dir;
  ASSERT_TRUE(create_directory(dir / "x/y/z").ok());
  EXPECT_TRUE(fs::is_directory(dir / "x/y/z"));
  // Creating a folder that already exists succeeds, but a file at that path fails.
  EXPECT_TRUE(create_directory(dir / "x/y").ok());
  dir.write("file", "x");
  EXPECT_EQ(error_of(create_directory(dir / "file")), "Failed to create directory: File exists (os error 17)");
  EXPECT_EQ(error_of(create_directory(dir / "file/sub")), "Failed to create directory: Not a directory (os error 20)");
}

// --- deleting ---------------------------------------------------------------------------

TEST(DeleteFile, FilesFoldersAndLinks) {
  TempDir dir;
  dir.write("note.md", "x");
  dir.write("folder/sub/deep.md", "x");
  dir.write("outside/keep.md", "keep");
  // A link inside the tree must not lead the removal outside it.
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "folder/sub/out").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "dirlink").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);

  EXPECT_EQ(error_of(delete_file(dir / "missing.md")), "File does not exist");
  // Folders go with their contents, and links, whether to a folder or to nothing, are removed as
  // links. symlink_status looks at the entry itself, so a dangling link left behind would still
  // count as existing.
  for (const char* name : {"note.md", "folder", "dirlink", "dangling"}) {
    EXPECT_TRUE(delete_file(dir / name).ok()) << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / name))) << name;
  }
  EXPECT_EQ(dir.read("outside/keep.md"), "keep");
}

TEST(DeleteDirectory, MissingIsFineFileIsRefused) {
  TempDir dir;
  dir.write("file.md", "keep");
  dir.write("tree/a/b.md", "x");
  dir.write("outside/keep.md", "keep");
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "tree/a/link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);

  // A missing folder counts as already deleted, while a file is refused and kept.
  EXPECT_TRUE(delete_directory(dir / "missing").ok());
  EXPECT_EQ(error_of(delete_directory(dir / "file.md")), "Failed to delete directory: Not a directory (os error 20)");
  EXPECT_EQ(dir.read("file.md"), "keep");
  EXPECT_TRUE(delete_directory(dir / "tree").ok());
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_EQ(dir.read("outside/keep.md"), "keep");
  // A dangling link is removed as well.
  EXPECT_TRUE(delete_directory(dir / "dangling").ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dangling")));
}

TEST(DeleteDirectory, UnremovableContentReportsTheSystemMessage) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempDir dir;
  dir.write("tree/locked/x.md", "x");
  ::chmod((dir / "tree/locked").c_str(), 0555);
  // The 0555 folder cannot have x.md removed from it, and that system error is the one reported.
  EXPECT_EQ(error_of(delete_directory(dir / "tree")), "Failed to delete directory: Permission denied (os error 13)");
}

// --- rename, copy, facts --------------------------------------------------------------------

TEST(RenameFile, ReplacesTargetAndReportsFailure) {
  TempDir dir;
  dir.write("a.md", "from a");
  dir.write("b.md", "from b");
  // Renaming onto an existing file replaces it.
  ASSERT_TRUE(rename_file(dir / "a.md", dir / "b.md").ok());
  EXPECT_EQ(dir.read("b.md"), "from a");
  EXPECT_FALSE(fs::exists(dir / "a.md"));
  EXPECT_EQ(error_of(rename_file(dir / "a.md", dir / "c.md")),
            "Failed to rename: No such file or directory (os error 2)");
}

TEST(CopyFileToVault, CopiesReplacesAndKeepsPermissions) {
  TempDir dir;
  dir.write("src/tool.sh", "#!/bin/sh\n");
  ::chmod((dir / "src/tool.sh").c_str(), 0750);
  dir.write("vault/tool.sh", "old and longer content");

  ASSERT_TRUE(copy_file_to_vault(dir / "src/tool.sh", dir / "vault/tool.sh").ok());
  EXPECT_EQ(dir.read("vault/tool.sh"), "#!/bin/sh\n");
  // The permission bits, 0750 here, are copied along with the content.
  EXPECT_EQ(mode_of(dir / "vault/tool.sh"), 0750u);
  // Missing destination folders are created.
  ASSERT_TRUE(copy_file_to_vault(dir / "src/tool.sh", dir / "vault/new/folder/tool.sh").ok());
  EXPECT_EQ(dir.read("vault/new/folder/tool.sh"), "#!/bin/sh\n");

  EXPECT_EQ(error_of(copy_file_to_vault(dir / "src/missing", dir / "vault/x")),
            "Failed to copy file: No such file or directory (os error 2)");
  // A folder as source gets the fixed text about the file type.
  EXPECT_EQ(error_of(copy_file_to_vault(dir / "src", dir / "vault/x")),
            "Failed to copy file: the source path is neither a regular file nor a symlink to a regular file");
}

TEST(CopyFileToVault, SameFileIsRefusedAndKeptWhole) {
  TempDir dir;
  dir.write("note.md", "precious");
  ASSERT_EQ(::symlink("note.md", (dir / "alias.md").c_str()), 0);
  ASSERT_EQ(::link((dir / "note.md").c_str(), (dir / "hard.md").c_str()), 0);
  // Copying a file onto itself, by its own name, a symlink or a hard link, is refused before
  // anything is written; truncating the destination first would empty the source.
  for (const char* dest : {"note.md", "alias.md", "hard.md"}) {
    EXPECT_EQ(error_of(copy_file_to_vault(dir / "note.md", dir / dest)),
              "Failed to copy file: source and destination are the same file")
        << dest;
  }
  EXPECT_EQ(dir.read("note.md"), "precious");
}

TEST(GetFileInfo, FactsWithLinksFollowed) {
  TempDir dir;
  dir.write("folder/note.md", "12345");
  ASSERT_EQ(::symlink((dir / "folder").c_str(), (dir / "link").c_str()), 0);

  auto root = get_file_info("/");
  ASSERT_TRUE(root.ok());
  // The root has an empty name.
  EXPECT_EQ(root->name, "");
  EXPECT_TRUE(root->is_dir);

  auto note = get_file_info(dir / "folder/note.md");
  ASSERT_TRUE(note.ok());
  struct stat st;
  ::stat((dir / "folder/note.md").c_str(), &st);
  EXPECT_EQ(note->path, dir / "folder/note.md");
  EXPECT_EQ(note->name, "note.md");
  EXPECT_FALSE(note->is_dir);
  EXPECT_EQ(note->size, 5u);
  EXPECT_EQ(note->modified, static_cast<std::uint64_t>(st.st_mtim.tv_sec));  // seconds, not milliseconds

  auto link = get_file_info(dir / "link");
  ASSERT_TRUE(link.ok());
  ::stat((dir / "folder").c_str(), &st);
  EXPECT_TRUE(link->is_dir);
  // Through the link the facts are the folder's, its size included.
  EXPECT_EQ(link->size, static_cast<std::uint64_t>(st.st_size));

  auto trailing = get_file_info(dir.path() + "/folder/");
  ASSERT_TRUE(trailing.ok());
  // A trailing slash is ignored for the name, while a path ending in .. gets an empty name where
  // path_file_name gives none.
  EXPECT_EQ(trailing->name, "folder");
  auto dotdot = get_file_info(dir.path() + "/folder/..");
  ASSERT_TRUE(dotdot.ok());
  EXPECT_EQ(dotdot->name, "");

  EXPECT_EQ(error_of(get_file_info(dir / "missing")), "File does not exist");
  // A path below a file is reported as missing too, not as a folder error.
  EXPECT_EQ(error_of(get_file_info(dir / "folder/note.md/below")), "File does not exist");
  // a link that names itself is there, but cannot be examined
  ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
  // The failure keeps the system message and errno 40 under a metadata prefix instead of File does
  // not exist.
  EXPECT_EQ(error_of(get_file_info(dir / "loop")), "Failed to get metadata: Too many levels of symbolic links (os error 40)");
}

TEST(WriteFile, FailedWriteLeavesTheOldContentWhole) {
  TempDir dir;
  dir.write("note.md", "the whole old note");
  // 64 KiB is far past the 4096-byte limit set below, so the write must fail partway.
  std::string big(64 * 1024, 'x');
  // A file-size limit stands in for a full disk: the write fails partway.
  auto write_with_small_limit = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored just above, so going past this limit makes the write fail with errno 27
    // instead of killing the process.
    rlimit lim{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    auto r = write_file(dir / "note.md", big);
    std::fprintf(stderr, "%s", r.ok() ? "<ok>" : r.error().c_str());
    std::exit(0);
  };
  // EXPECT_EXIT runs the lambda in a child process, so the lowered limit and the ignored signal
  // never reach this process. The child prints its result to stderr, which is matched with escaped
  // parentheses.
  EXPECT_EXIT(write_with_small_limit(), ::testing::ExitedWithCode(0),
              "Failed to write file: File too large \\(os error 27\\)");
  EXPECT_EQ(dir.read("note.md"), "the whole old note");
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  // The failed temporary is gone too, leaving only note.md.
  EXPECT_EQ(names, std::vector<std::string>{"note.md"});
}

TEST(WriteFile, TemporaryLeftByAKilledWriteGoesAtTheNextWrite) {
  TempDir dir;
  dir.write("note.md", "old");
  dir.write(".other.md.norvu-0000abcd", "another file's, kept");
  dir.write(".note.md.norvu-notmine", "not our pattern, kept");
  // Killed by the file-size signal halfway through writing the temporary.
  auto killed_write = [&] {
    rlimit lim{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    (void)write_file(dir / "note.md", std::string(64 * 1024, 'x'));
    std::exit(0);
  };
  // With the signal left at its default, the child dies partway through the write and leaves its
  // temporary behind.
  EXPECT_EXIT(killed_write(), ::testing::KilledBySignal(SIGXFSZ), "");
  auto names = [&] {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  };
  auto left = names();
  // The four names are note.md, the two planted names and the leftover. Both names that start with
  // .note.md.norvu- share that prefix, so whichever sorts first passes the check.
  ASSERT_EQ(left.size(), 4u);
  EXPECT_TRUE(left[0].starts_with(".note.md.norvu-")) << left[0];
  EXPECT_EQ(dir.read("note.md"), "old");
  ASSERT_TRUE(write_file(dir / "note.md", "new").ok());
  // The next write removes the leftover but keeps the name with the other suffix and the other
  // file's temporary.
  EXPECT_EQ(names(), (std::vector<std::string>{".note.md.norvu-notmine", ".other.md.norvu-0000abcd", "note.md"}));
  EXPECT_EQ(dir.read("note.md"), "new");
}

TEST(ReadDirectory, UnreadableFolderReportsTheSystemMessage) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempDir dir;
  dir.write("locked/x.md");
  ::chmod((dir / "locked").c_str(), 0300);
  // 0300 allows entering the folder but not listing it.
  EXPECT_EQ(error_of(read_directory(dir / "locked")), "Failed to read directory: Permission denied (os error 13)");
}
