#include "materials/source_text.h"

#include <gtest/gtest.h>

#include "materials/variant_fold.h"

namespace quillstead::materials {
namespace {

// The source's own words of a quote that differs from them only where the
// folding looks through: width, case, punctuation, white space, variants.
TEST(SourceText, FindsALooseQuoteInTheSourcesOwnWords) {
  struct Case {
    const char* source;
    const char* quote;
    const char* found;  // nullptr: none
  };
  const Case cases[] = {
      {"臣光曰：礼之大节在于分。", "礼之大节 在于分", "礼之大节在于分"},
      {"臣光曰：礼之大节在于分。", "「礼之大节」", "礼之大节"},
      {"萬國之於天下，其猶一家。", "万国之于天下", "萬國之於天下"},
      {"见于ＡＢＣ三书", "abc", "ＡＢＣ"},
      {"Rome, ROME and rome", "rome and", "ROME and"},
      {"建元 元年，春 正月", "元年春正月", "元年，春 正月"},
      {"甲乙甲乙", "甲乙", "甲乙"},  // the first occurrence
      {"\xFF甲乙", "甲乙", "甲乙"},  // a broken byte before the quote
      {"甲乙丙", "乙丁", nullptr},
      {"甲乙丙", "，。 ", nullptr},  // folds to nothing
      {"甲乙丙", "", nullptr},
      {"", "甲", nullptr},
  };
  for (const Case& c : cases) {
    auto got = source_text_of_quote(c.source, c.quote);
    if (!c.found) {
      EXPECT_FALSE(got) << c.source << " / " << c.quote << ": " << *got;
    } else {
      ASSERT_TRUE(got) << c.source << " / " << c.quote;
      EXPECT_EQ(*got, c.found) << c.source << " / " << c.quote;
    }
  }
}

// The walk back counts the folded characters' own lengths: 㑮 (three bytes)
// folds to 𫝈 (four), so every range after it would be one byte off if the
// source's lengths were counted instead.
TEST(SourceText, MapsRangesPastAFoldThatChangesTheLength) {
  ASSERT_EQ(map_text_chars("甲㑮"), "甲𫝈");
  const std::string source = "甲㑮，乙丙丁";
  auto range = find_quote_in_source(source, "乙丙");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->start.value, 9u);
  EXPECT_EQ(range->end.value, 15u);
  auto whole = find_quote_in_source(source, "𫝈乙");
  ASSERT_TRUE(whole);
  EXPECT_EQ(source.substr(whole->start.value, whole->end.value - whole->start.value), "㑮，乙");
}

}  // namespace
}  // namespace quillstead::materials
