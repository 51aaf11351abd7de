// The recogniser of text that needs no rewriting: whatever it accepts must
// read strictly and be written back byte for byte; what the writer would
// spell otherwise, or the parser refuses, it must turn down.
#include "json/canonical.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "json/value.h"

namespace quillstead::json {
namespace {

// The long way: what the reader would answer in place of the stored text.
std::optional<std::string> rewritten(std::string_view text) {
  auto value = parse_strict(text);
  if (!value) return std::nullopt;
  return compact_text(*value);
}

TEST(CanonicalText, AcceptsOnlyWhatTheWriterWritesBack) {
  const char* accepted[] = {
      "{}",
      "[]",
      "null",
      "true",
      "\"\"",
      R"({"":0,"a":{},"b":[],"c":null,"d":false})",
      R"({"map":{"height":640,"width":1000},"version":4})",
      R"([0,-1,123456789012345678,-123456789012345678])",
      R"([0.5,-0.125,0.0,-0.0,1.0,0.1,1000.5,0.0001,123456789012345.0])",
      R"({"A":1,"B":2,"a":3,"é":4,"推":5})",
      R"(["推演","\"\\\b\f\n\r\t","\u0000\u001f\u000b","/","DEL is raw: )"
      "\x7f\"]",
      "[\"\xf0\x9f\x98\x80\",\"\xed\x9f\xbf\",\"\xf4\x8f\xbf\xbf\",\"\xc2\x80\"]",
  };
  for (const char* text : accepted) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(is_canonical_text(text));
    EXPECT_EQ(rewritten(text), std::string(text));
  }
}

TEST(CanonicalText, RefusesWhatTheWriterWouldSpellOtherwise) {
  // Each reads, but is written back differently: passing it through would
  // answer other bytes than the long way.
  const char* respelled[] = {
      R"({ "a":1})",
      R"({"a":1} )",
      "{\"a\":1}\n",
      R"([1, 2])",
      R"({"b":1,"a":2})",
      R"({"a":{"y":1,"x":2}})",
      R"([1.50])",
      R"([-0])",
      R"([0.10000000000000001])",
      R"([1.00])",
      R"([100000000000000000.0])",
      R"(["\u0041"])",
      R"(["\/"])",
      R"(["\u001F"])",
      R"(["\u000a"])",
      R"(["\u0022"])",
  };
  for (const char* text : respelled) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(is_canonical_text(text));
    ASSERT_TRUE(rewritten(text).has_value());
    EXPECT_NE(*rewritten(text), text);
  }
}

TEST(CanonicalText, RefusesWhatTheParserRefuses) {
  const std::string refused[] = {
      "",
      R"({"a":1,"a":2})",
      R"({"a":{"x":1,"x":2}})",
      R"({"a":1,})",
      "[1,]",
      R"({"a"})",
      "[1 2]",
      "[01]",
      "[1.]",
      "[.5]",
      "[-]",
      "[+1]",
      R"({"a":1}x)",
      R"({}{})",
      "\xef\xbb\xbf{}",
      R"("abc)",
      "[",
      "[nul]",
      R"(["\x"])",
      R"(["\u00"])",
      "[\"\t\"]",
      "[\"\xff\"]",
      "[\"\xc0\x80\"]",            // overlong
      "[\"\xe0\x9f\xbf\"]",        // overlong
      "[\"\xed\xa0\x80\"]",        // a surrogate
      "[\"\xf4\x90\x80\x80\"]",    // above U+10FFFF
      "[\"\xe4\xb8\"]",            // cut short
      "[\"\xe4\xb8",               // cut short at the end
      std::string("[\"\0\"]", 5),  // a raw NUL
  };
  for (const auto& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(is_canonical_text(text));
    EXPECT_FALSE(rewritten(text).has_value());
  }
}

// Spellings the writer does produce but that are left to the long way.
TEST(CanonicalText, LeavesExponentsAndEscapedKeysToTheLongWay) {
  for (const char* text : {"[1e+20]", "[1.5e-05]", R"({"a\n":1})", "[1234567890123456789]"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(is_canonical_text(text));
    EXPECT_EQ(rewritten(text), std::string(text));
  }
}

TEST(CanonicalText, NestingUpToTheCap) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(is_canonical_text(nested(kMaxRecordDepth)));
  EXPECT_FALSE(is_canonical_text(nested(kMaxRecordDepth + 1)));
  EXPECT_FALSE(is_canonical_text(nested(100000)));
  EXPECT_TRUE(is_canonical_text(nested(3), 3));
  EXPECT_FALSE(is_canonical_text(nested(4), 3));
}

// Doubles from every part of the range, as the writer spells them and as
// other spellings of the same or a neighbouring value: the answer must agree
// with the long way each time it is yes.
TEST(CanonicalText, NumbersAgreeWithTheLongWay) {
  std::uint64_t seed = 0x9e3779b97f4a7c15;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  int passed = 0;
  for (int i = 0; i < 20000; ++i) {
    double value = 0;
    const std::uint64_t bits = next();
    if (i % 2 == 0) {
      std::memcpy(&value, &bits, sizeof value);
    } else {
      // Map-like values: a few decimals, as the board's points are.
      value = static_cast<double>(bits % 2'000'000) / static_cast<double>(1 << (bits >> 60));
    }
    if (!std::isfinite(value)) continue;
    const std::string written = compact_text(Json(value));
    const std::string texts[] = {written, written + "0", "-" + written,
                                 written.substr(0, written.size() - 1)};
    for (const auto& text : texts) {
      const std::string list = "[" + text + "]";
      if (!is_canonical_text(list)) continue;
      ++passed;
      ASSERT_EQ(rewritten(list), list);
    }
    // Every plain spelling of the writer's own is recognised.
    if (written.find('e') == std::string::npos) {
      EXPECT_TRUE(is_canonical_text(written)) << written;
    }
  }
  EXPECT_GT(passed, 10000);
}

}  // namespace
}  // namespace quillstead::json
