/*
 * Checks how single arguments are read out of a command's JSON object, and the exact error texts
 * that come back. A required key must be present and of the right type; an optional one may also
 * be absent or null. The command and key names passed in serve to build the messages, so each
 * expected text repeats them.
 */
#include "json/args.h"

#include <gtest/gtest.h>

namespace quillstead::json {
namespace {

TEST(Args, RequiredKeysAndShapes) {
  const Json args = {{"bookPath", "/b/书.dirad"},
                     {"chapterId", 42},
                     {"big", 5000000000LL},
                     {"neg", -1},
                     {"flag", true},
                     {"none", nullptr},
                     {"ratio", 0.5}};
  EXPECT_EQ(*required_arg<std::string>(args, "get_chapter", "bookPath"), "/b/书.dirad");
  EXPECT_EQ(*required_arg<std::int64_t>(args, "get_chapter", "chapterId"), 42);
  EXPECT_EQ(*required_arg<std::int64_t>(args, "x_command", "big"), 5000000000LL);
  EXPECT_TRUE(*required_arg<bool>(args, "x_command", "flag"));
  // A whole number is accepted where a double is asked for; the reverse, 0.5 read as an integer,
  // is refused below.
  EXPECT_EQ(*required_arg<double>(args, "x_command", "chapterId"), 42.0);

  struct Case {
    std::string got;
    const char* text;
  };
  // A value of the wrong kind gives "invalid type", while an integer that does not fit gives
  // "invalid value": 5000000000 passes as i64 above but is too large for i32. The last case shows
  // that an array in place of the object is answered like a missing key.
  const Case cases[] = {
      {required_arg<std::string>(args, "get_chapter", "missing").error(),
       "command get_chapter missing required key missing"},
      {required_arg<std::int64_t>(args, "get_chapter", "bookPath").error(),
       "invalid args `bookPath` for command `get_chapter`: invalid type: string \"/b/书.dirad\", "
       "expected i64"},
      {required_arg<bool>(args, "x_command", "none").error(),
       "invalid args `none` for command `x_command`: invalid type: null, expected a boolean"},
      {required_arg<std::int32_t>(args, "x_command", "big").error(),
       "invalid args `big` for command `x_command`: invalid value: integer `5000000000`, expected "
       "i32"},
      {required_arg<std::uint32_t>(args, "x_command", "neg").error(),
       "invalid args `neg` for command `x_command`: invalid value: integer `-1`, expected u32"},
      {required_arg<std::int64_t>(args, "x_command", "ratio").error(),
       "invalid args `ratio` for command `x_command`: invalid type: floating point `0.5`, expected "
       "i64"},
      {required_arg<std::string>(Json::array(), "x_command", "bookPath").error(),
       "command x_command missing required key bookPath"},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.text);
}

TEST(Args, OptionalKeysMayBeMissingOrNull) {
  const Json args = {{"draftId", nullptr}, {"limit", 3}, {"title", 5}};
  // The star unwraps the result, leaving the optional: absence is a success without a value and
  // not an error.
  EXPECT_EQ(*optional_arg<std::int64_t>(args, "list_volumes", "draftId"), std::nullopt);
  EXPECT_EQ(*optional_arg<std::int64_t>(args, "list_volumes", "absent"), std::nullopt);
  EXPECT_EQ(*optional_arg<std::int64_t>(args, "list_volumes", "limit"), 3);
  // Optional does not mean lenient: a value that is present but of the wrong type is still an
  // error and is not treated as absent.
  EXPECT_EQ(optional_arg<std::string>(args, "list_volumes", "title").error(),
            "invalid args `title` for command `list_volumes`: invalid type: integer `5`, expected "
            "a string");
}

}  // namespace
}  // namespace quillstead::json
