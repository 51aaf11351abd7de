/*
 * Checks how a path is turned into a display name and when two spellings count as the same path,
 * working on path text alone: none of the listed files is created on disk.
 */
#include "work/paths.h"

#include <gtest/gtest.h>

#include "prefs/prefs.h"

namespace quillstead::work {
namespace {

// A path without a usable last name, such as / or one ending in a dot component, falls back to 书
// instead of an empty stem.
TEST(FileStem, NamesCopiesAfterTheFileName) {
  struct Case {
    const char* path;
    const char* stem;
  } cases[] = {
      {"/书库/第一卷.dirad", "第一卷"},
      {"/a/a.b.dirad", "a.b"},
      {"/a/.dirad", ".dirad"},
      {"/a/plain", "plain"},
      {"/", "书"},
      {"/a/..", "书"},
      {"/a/b/.", "书"},
  };
  for (auto c : cases) EXPECT_EQ(file_stem_text(c.path), c.stem) << c.path;
  // The bytes FF and FE are not valid UTF-8. Each becomes one U+FFFD, encoded as EF BF BD, so two
  // bad bytes give two marks.
  EXPECT_EQ(file_stem_text(std::string("/a/\xFF\xFE.dirad")), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(SamePathComponents, IgnoresSeparatorSpellingButNotCase) {
  EXPECT_TRUE(same_path_components("C:\\书\\甲.dirad", "C:/书//甲.dirad"));
  EXPECT_TRUE(same_path_components("/a/./b/甲.dirad", "/a/b/甲.dirad"));
  EXPECT_FALSE(same_path_components("/a/b/甲.dirad", "/a/B/甲.dirad"));
  EXPECT_FALSE(same_path_components("/a/b", "a/b"));
  EXPECT_FALSE(same_path_components("/a/b/甲.dirad", "/a/b/甲.稿件/甲.dirad"));
}

TEST(SameBookPath, FoldsCaseAndBackslashes) {
  EXPECT_TRUE(prefs::same_book_path("C:\\Books\\ÄBC.dirad", "c:/books/äbc.dirad"));
  // Capital Σ matches σ even at the end of a word, where context-aware lowercasing would give ς.
  EXPECT_TRUE(prefs::same_book_path("/X/ΣΑΣ.dirad", "/x/σασ.dirad"));
  EXPECT_FALSE(prefs::same_book_path("/x/a.dirad", "/x/b.dirad"));
}

}  // namespace
}  // namespace quillstead::work
