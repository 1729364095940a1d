#include "common/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace filcabex {
namespace {

TEST(Paths, SplitAtTheLastSeparatorOfThisMachine) {
  struct Case {
    std::string path;
    std::string directory;  // DirectoryPart
    std::string base;       // BaseName
  };
  const std::vector<Case> cases = {
      {"box.pfc", "", "box.pfc"},
      {"in/box.pfc", "in/", "box.pfc"},
      {"/a/b/box.pfc", "/a/b/", "box.pfc"},
      {"/box.pfc", "/", "box.pfc"},
      {"in/", "in/", ""},
      {"a//b", "a//", "b"},
      {"", "", ""},
#if defined(_WIN32)
      {"in\\box.pfc", "in\\", "box.pfc"},
      {"C:\\a/b\\box.pfc", "C:\\a/b\\", "box.pfc"},
      {"a\\b/c", "a\\b/", "c"},
#else
      // A backslash is a byte of a name like any other.
      {"in\\box.pfc", "", "in\\box.pfc"},
      {"a/b\\c", "a/", "b\\c"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DirectoryPart(c.path), c.directory);
    EXPECT_EQ(BaseName(c.path), c.base);
    EXPECT_EQ(std::string(DirectoryPart(c.path)) + std::string(BaseName(c.path)), c.path);
  }
}

}  // namespace
}  // namespace filcabex
