// The span and quote a reader shows of one stored mention: counted in
// characters, never cut inside one, clamped when the index is stale.
#include "mentions/mention_quote.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/plain_mentions.h"

namespace quillstead::mentions {
namespace {

std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(MentionQuote, CutsTheMentionsLineByCharacters) {
  const std::string forty = repeat("甲", 40);
  struct Case {
    const char* name;
    std::string text;
    std::size_t start, end;
    std::string want;
  } cases[] = {
      {"a short line whole, trimmed, other lines left out",
       "前一行\n\u3000\u3000林远走进京城。 \n后一行", 6, 8, "林远走进京城。"},
      {"40 before: the last 32 after an ellipsis", forty + "林远", 40, 42,
       "…" + repeat("甲", 32) + "林远"},
      {"exactly 56 after: no ellipsis", "林远" + repeat("乙", 56), 0, 2, "林远" + repeat("乙", 56)},
      {"57 after: the first 56 and an ellipsis", "林远" + repeat("乙", 57), 0, 2,
       "林远" + repeat("乙", 56) + "…"},
      {"four-byte characters count one each", repeat("😀", 33) + "林远", 33, 35,
       "…" + repeat("😀", 32) + "林远"},
      {"an empty span holds the character at start", "甲乙丙", 1, 1, "甲乙丙"},
      {"a start at the end gives nothing", "甲乙丙", 3, 5, ""},
      {"a start past the end gives nothing", "甲乙丙", 9, 11, ""},
      {"an end past the text clamps", "甲乙丙", 1, 40, "甲乙丙"},
  };
  for (const auto& c : cases) EXPECT_EQ(mention_quote(c.text, c.start, c.end), c.want) << c.name;
}

TEST(MentionQuote, SpansCountUtf16UnitsAndClampToTheEnd) {
  struct Case {
    std::string text;
    std::size_t start, end;
    Utf16Span want;
  } cases[] = {
      {"😀林远", 1, 3, {2, 4}},
      {"林远😀", 0, 2, {0, 2}},
      {"😀林远", 7, 9, {4, 4}},
      {"", 0, 2, {0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(char_span_to_utf16(c.text, c.start, c.end), c.want) << c.text;
}

// Texts with what makes a walk go wrong: characters of one to four bytes,
// line breaks, white space at the cuts, a line longer than both windows.
const std::vector<std::string>& walk_texts() {
  static const std::vector<std::string> texts = {
      "",
      "林远",
      "😀林远\n\n苏晚 走进" + repeat("甲", 40) + "京城😀😀。\n",
      "\n\u3000\u3000" + repeat("乙a😀", 30) + " \n" + repeat("丙", 70) + "\n末",
      repeat("x", 33) + "\n" + repeat("é", 90),
  };
  return texts;
}

TEST(MentionQuote, AWalkInStartOrderAnswersAsTheWholeText) {
  for (const auto& text : walk_texts()) {
    const testing::PlainText plain(text);
    const std::size_t n = plain.chars.size();
    // Every span from every start, one walk for the whole text, the starts
    // rising and several spans at each: as a chapter's mentions are read.
    MentionWalk walk(text);
    for (std::size_t start = 0; start <= n + 1; ++start) {
      for (const std::size_t end : {start, start + 1, start + 2, start + 60, n + 3}) {
        EXPECT_EQ(walk.span(start, end), plain.span(start, end))
            << text << " " << start << "-" << end;
        EXPECT_EQ(walk.quote(start, end), plain.quote(start, end))
            << text << " " << start << "-" << end;
        EXPECT_EQ(walk.line_of(start), plain.line_of(start)) << text << " " << start;
      }
    }
    // Starts that go back, and an end before its start, walk again.
    for (const auto& [start, end] : std::vector<std::pair<std::size_t, std::size_t>>{
             {n, n + 1}, {n / 2, 0}, {0, 2}, {n / 3, n / 2}, {1, 1}}) {
      EXPECT_EQ(walk.span(start, end), plain.span(start, end)) << text << " " << start;
      EXPECT_EQ(walk.quote(start, end), plain.quote(start, end)) << text << " " << start;
      EXPECT_EQ(mention_quote(text, start, end), plain.quote(start, end)) << text << " " << start;
      EXPECT_EQ(char_span_to_utf16(text, start, end), plain.span(start, end))
          << text << " " << start;
    }
  }
}

}  // namespace
}  // namespace quillstead::mentions
