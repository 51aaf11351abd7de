/*
 * Feeds each text through two routes and demands the same outcome: read_citation_text works on the
 * text directly, while json::parse_strict followed by read_citation goes through a parsed value.
 * The table holds no expected results, because the second route serves as the reference. A new
 * case therefore needs just its text, and a change to either route has to keep the other in step,
 * down to the wording of errors.
 */
#include "materials/citation_text.h"

#include <gtest/gtest.h>

#include <string>

#include "json/parse.h"

namespace quillstead::materials {
namespace {

// The direct reading of a stored citation says what reading its parsed value
// says, success or failure, message for message.
TEST(CitationText, ReadsAsTheParsedValueReads) {
  // Six hundred nested arrays, placed in a member that a citation does not use. Even a value that
  // is otherwise skipped has to be judged for depth as the strict parser judges it.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  // The integer cases stand on the edges of the signed 64-bit range: -9223372036854775808 still
  // fits, and 9223372036854775808 is one too large. Others give integers a fraction or an
  // exponent, repeat a key, or place text after the closing brace. The byte escapes near the end
  // include malformed UTF-8: an overlong form, a surrogate, a code point past the Unicode limit
  // and a sequence cut short.
  const std::string cases[] = {
      R"({"title":"资治通鉴","grade":"A"})",
      R"(  {"grade":"甲","passageId":-1,"title":"t","url":"https://x","clueId":9223372036854775807} )",
      R"({"title":"t","grade":"A","layer":{"x":[1,{"y":null}],"z":{}},"more":[[],{}]})",
      R"(["t",null,"A",null,null])",
      R"(["t","u","B",1,2])",
      R"(["t",{"a":1},"A",null,null])",
      R"({"title":{"a":1},"grade":"A"})",
      R"({"title":"t","grade":["A"]})",
      R"({"title":"t","grade":"A","layer":{"x":1,"x":2}})",
      R"({"title":"t","grade":"A","extra":1,"extra":2})",
      R"({"title":"t","grade":"A","url":null,"url":null})",
      R"({"title":null})",
      R"({"grade":"\ud83d\ude00","title":"t"})",
      R"({"title":"t","grade":"A","clueId":1.0})",
      R"({"title":"t","grade":"A","passageId":18446744073709551615})",
      R"({"title":"t","grade":"A"} [])",
      "\xEF\xBB\xBF{\"title\":\"t\",\"grade\":\"A\"}",
      R"({"title":"t","grade":"A","deep":)" + deep + "}",
      "true",
      "",
      // The stored form, and the near misses of it that the plain scan must
      // leave to the full reading.
      R"({"title":"t","url":null,"grade":"A","passageId":12,"clueId":null})",
      " {\t\"title\" :\n\"t\" , \"grade\":\"B\" ,\"clueId\": -0 }\r\n",
      R"({})",
      R"({"title":"t","grade":"A",})",
      R"({"title":"t","grade":"A","passageId":01})",
      R"({"title":"t","grade":"A","passageId":-})",
      R"({"title":"t","grade":"A","passageId":9223372036854775808})",
      R"({"title":"t","grade":"A","passageId":-9223372036854775808})",
      R"({"title":"t","grade":"A","passageId":12e0})",
      R"({"title":"t","grade":"A","url":nullx})",
      R"({"title":"t","grade":"A","url":nul})",
      R"({"title":"a\"b","grade":"A"})",
      R"({"title":"t","grade":"AB"})",
      R"({"title":"t","grade":""})",
      R"({"title":"t","grade":"A","grade":"A"})",
      "{\"title\":\"\x01\",\"grade\":\"A\"}",
      "{\"title\":\"\xC0\xAF\",\"grade\":\"A\"}",
      "{\"title\":\"\xED\xA0\x80\",\"grade\":\"A\"}",
      "{\"title\":\"\xF4\x90\x80\x80\",\"grade\":\"A\"}",
      "{\"title\":\"\xE4\xB8\",\"grade\":\"A\"}",
      "{\"title\":\"\xF0\x9F\x98\x80\",\"grade\":\"\xF0\x9F\x98\x80\"}",
      R"({"title":"t","grade":"A"}})",
  };
  for (const auto& text : cases) {
    auto direct = read_citation_text(text);
    auto parsed = json::parse_strict(text);
    // A parse failure is wrapped in the type read_citation returns, with its message unchanged, so
    // both kinds of failure can be compared with the direct route in the same way.
    auto via_value = parsed ? read_citation(*parsed)
                            : std::expected<Citation, std::string>(std::unexpect, parsed.error());
    // This has to stop the test on a mismatch, because the branches below read the value or the
    // error from both results, and each may only be read when it is there.
    ASSERT_EQ(direct.has_value(), via_value.has_value()) << text;
    if (direct)
      EXPECT_EQ(*direct, *via_value) << text;
    else
      EXPECT_EQ(direct.error(), via_value.error()) << text;
  }
}

}  // namespace
}  // namespace quillstead::materials
