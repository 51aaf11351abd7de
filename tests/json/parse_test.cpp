/*
 * Checks that the strict parser stops at the nesting cap and refuses repeated keys and trailing
 * text, with nested building the deep inputs.
 */
#include "json/parse.h"

#include <gtest/gtest.h>

namespace quillstead::json {
namespace {

// For depth 2, '[' gives [[]] and '{' gives {"k":{"k":0}}: an innermost object needs a value after
// its key, while an array may stay empty.
std::string nested(std::size_t depth, char open, char close, std::string_view inner = "") {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i)
    out += open == '{' ? std::string("{\"k\":") : std::string(1, open);
  out += inner.empty() ? (open == '{' ? "0" : "") : std::string(inner);
  for (std::size_t i = 0; i < depth; ++i) out += close;
  return out;
}

TEST(JsonParse, NestingIsCappedWhileParsing) {
  struct Case {
    std::size_t depth;
    char open, close;
    bool accepted;
  };
  // The cap itself passes and one level more fails; the huge depths must end in an ordinary error
  // and not exhaust the stack.
  const Case cases[] = {
      {kMaxRecordDepth, '[', ']', true}, {kMaxRecordDepth + 1, '[', ']', false},
      {kMaxRecordDepth, '{', '}', true}, {kMaxRecordDepth + 1, '{', '}', false},
      {100000, '[', ']', false},         {100000, '{', '}', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.depth << c.open);
    auto doc = parse_strict(nested(c.depth, c.open, c.close));
    EXPECT_EQ(doc.has_value(), c.accepted);
    if (doc) {
      nlohmann::json copy = *doc;  // a copy walks the whole depth
      EXPECT_EQ(copy, *doc);
    } else {
      EXPECT_EQ(doc.error(), "nested deeper than 512 levels");
    }
  }
}

TEST(JsonParse, RefusesRepeatedKeysAndTrailingText) {
  EXPECT_EQ(parse_strict(R"({"a":1,"a":2})").error(), "duplicate field `a`");
  EXPECT_FALSE(parse_strict("{} x").has_value());
  EXPECT_EQ(parse_strict(R"({"a":[1,{"b":null}]})").value()["a"][1]["b"], nullptr);
}

}  // namespace
}  // namespace quillstead::json
