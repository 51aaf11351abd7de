/*
 * Checks that a path given as text is taken only when it is absolute and free of control
 * characters, and is then kept byte for byte. The first two tests call PagePath::from_text
 * directly. The last sends the same kinds of text through the JSON argument readers, where the
 * refusal has to come out as the same kBadPathText.
 */
#include "platform/page_path.h"

#include <gtest/gtest.h>

#include <string>

#include "json/fields.h"

namespace quillstead::platform {
namespace page_path_test {

using json::Json;

TEST(PagePath, AbsolutePathsWithoutControlCharactersAreKept) {
  // U+200B is the bytes e2 80 8b, so a check that looked for 0x80 to 0x9f byte by byte would
  // wrongly refuse it; "/x/../y.dirad" must come back with its ".." unresolved.
  for (const std::string text :
       {"/书/夜.dirad", "/a b/ c .md", "/", "/x/../y.dirad", "/\xe2\x80\x8b"}) {
    auto path = PagePath::from_text(text);
    ASSERT_TRUE(path) << text;
    EXPECT_EQ(path->text(), text);
    EXPECT_EQ(path->path(), std::filesystem::path(text));
  }
}

TEST(PagePath, EmptyRelativeAndControlCharactersAreRefused) {
  // The two strings with a NUL need an explicit length: built from the literal alone, the first
  // would end at the NUL and become the valid path "/b/书.dirad".
  const std::string cases[] = {
      "",
      std::string("/b/书.dirad\0.md", 15),
      std::string("\0/b.md", 6),
      "/b/a\n.md",
      "/b/a\t.md",
      "/b/a\r",
      "/b/\x01.md",
      "/b/\x1f.md",
      "/b/\x7f.md",
      "/b/\xc2\x80.md",  // U+0080
      "/b/\xc2\x9f.md",  // U+009F
      "书.dirad",
      ".",
      "..",
      "./a.md",
      " /a.md",
      "~/a.md",
  };
  for (const auto& text : cases) {
    auto path = PagePath::from_text(text);
    ASSERT_FALSE(path) << json::Json(text).dump(-1, ' ', true);
    EXPECT_EQ(path.error(), kBadPathText);
  }
  // U+00A0 and U+00C2 are letters of a name, not control characters.
  EXPECT_TRUE(PagePath::from_text("/b/\xc2\xa0\xc3\x82.md"));
}

TEST(PagePath, CommandArgumentsAnswerTheSystemsOwnText) {
  const Json args = {{"path", std::string("/b/书.dirad\0.md", 15)},
                     {"relative", "a.md"},
                     {"number", 7},
                     {"good", "/b/导出.md"}};
  EXPECT_EQ(json::required_arg<PagePath>(args, "storyboard_export", "path").error(), kBadPathText);
  // An optional argument that is present but bad is still an error, not treated as left out.
  EXPECT_EQ(json::optional_arg<PagePath>(args, "open_book", "relative").error(), kBadPathText);
  EXPECT_EQ(json::required_arg<PagePath>(args, "open_book", "number").error(),
            "invalid args `number` for command `open_book`: invalid type: integer `7`, expected "
            "a string");
  EXPECT_EQ(json::required_arg<PagePath>(args, "open_book", "gone").error(),
            "command open_book missing required key gone");
  EXPECT_EQ(json::required_arg<PagePath>(args, "open_book", "good")->text(), "/b/导出.md");

  struct Target {
    std::int64_t id = 0;
    PagePath path;
  };
  static const json::Field<Target> kFields[] = {json::field<&Target::id>("id"),
                                                json::field<&Target::path>("path")};
  // Reading a whole struct gives the bare path error too, with no command or field name around it.
  auto bad =
      json::read_args<Target>(Json{{"id", 1}, {"path", "/b/a\x01.md"}}, "script_export", kFields);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), kBadPathText);
  auto good =
      json::read_args<Target>(Json{{"id", 1}, {"path", "/b/剧.md"}}, "script_export", kFields);
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->path.path(), std::filesystem::path("/b/剧.md"));
}

}  // namespace page_path_test
}  // namespace quillstead::platform
