// The recursive delete never climbs out of the folder it was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/commands.hpp"
#include "vault/fs_util.hpp"
#include "vault/support/vault_support.hpp"

namespace fs = std::filesystem;
using vault_test::TempDir;

namespace {

// Each parameter is a path with a "." or ".." component, joined to the temp folder with a slash.
class DotComponents : public ::testing::TestWithParam<std::string> {};

// The file beside projects and the sibling "other" would disappear if a delete resolved the ".."
// instead of refusing it.
TEST_P(DotComponents, AreRefusedAndNothingIsRemoved) {
  TempDir dir;
  dir.write("keep.md", "keep");
  dir.write("projects/evil/epic.md", "id: ..");
  dir.write("projects/other/epic.md", "id: other");
  const std::string path = dir / GetParam();

  // The low-level call and both commands must fail; delete_directory wraps the same OS error text
  // with its own prefix, while delete_file is only required to fail.
  auto direct = norvu::vault::remove_tree(path);
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error(), "Invalid argument (os error 22)");
  auto command = norvu_app_lib::delete_directory(path);
  ASSERT_FALSE(command.ok());
  EXPECT_EQ(command.error(), "Failed to delete directory: Invalid argument (os error 22)");
  auto file_command = norvu_app_lib::delete_file(path);
  EXPECT_FALSE(file_command.ok());

  // All three files still read back unchanged, so nothing was removed before the refusal.
  EXPECT_EQ(dir.read("keep.md"), "keep");
  EXPECT_EQ(dir.read("projects/evil/epic.md"), "id: ..");
  EXPECT_EQ(dir.read("projects/other/epic.md"), "id: other");
}

INSTANTIATE_TEST_SUITE_P(RemoveTree, DotComponents,
                         ::testing::Values("projects/evil/..", "projects/evil/../", "projects/..", "projects/.",
                                           "projects/./evil", "./projects/evil", "projects/evil/../../projects"));

// Dots that are part of a longer name are not "." or ".." components and must delete normally, as
// must a path with a doubled and a trailing slash.
TEST(RemoveTree, NamesThatOnlyLookLikeDotsAreFolders) {
  TempDir dir;
  dir.write("keep.md", "keep");
  for (const char* name : {"...", ".hidden", "..x", "x.."}) {
    dir.write(std::string("tree/") + name + "/a.md", "x");
    EXPECT_TRUE(norvu::vault::remove_tree(dir / (std::string("tree/") + name)).ok()) << name;
    EXPECT_FALSE(fs::exists(dir / (std::string("tree/") + name))) << name;
  }
  dir.write("slashes/a.md", "x");
  EXPECT_TRUE(norvu::vault::remove_tree(dir.path() + "//slashes/").ok());
  EXPECT_FALSE(fs::exists(dir / "slashes"));
  EXPECT_EQ(dir.read("keep.md"), "keep");
}

}  // namespace
