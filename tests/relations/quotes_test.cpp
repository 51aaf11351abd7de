/*
 * Checks where a stored quote is found in a chapter's text, with offsets counted in UTF-16 units.
 * The stored hash picks the path: if it matches the text, the quote must stand at its offset; if
 * not, it must occur exactly once.
 */
#include "relations/storage/quotes.h"

#include <gtest/gtest.h>

namespace quillstead::relations {
namespace {

using Span = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

TEST(QuotesTest, LocatesAQuoteAtItsPlaceOrByASingleOccurrence) {
  // "𠀀" lies outside the Basic Multilingual Plane: two UTF-16 units.
  const std::string text = "𠀀他说：来吧。\n她笑了，她笑了。啊啊啊";
  struct Case {
    const char* what;
    std::string quote;
    std::uint64_t offset;
    bool same_text;
    Span expected;
  };
  // Units 0 and 1 are the surrogate pair, so 来吧 covers 5 to 7, end excluded. 啊啊 fits at both 17
  // and 18, which makes it ambiguous.
  const Case cases[] = {
      {"at its place", "来吧", 5, true, std::pair{5u, 7u}},
      {"one unit into the surrogate pair", "𠀀他", 1, true, std::nullopt},
      {"past the end", "啊", 400, true, std::nullopt},
      {"not at its stored place", "来吧", 4, true, std::nullopt},
      {"blank, even at its own place", "\n", 8, true, std::nullopt},
      {"with a space added at its end", "来吧 ", 5, true, std::nullopt},
      {"changed text: found once by search", "来吧", 0, false, std::pair{5u, 7u}},
      {"changed text: two occurrences", "她笑了", 9, false, std::nullopt},
      {"changed text: overlapping occurrences count", "啊啊", 17, false, std::nullopt},
      {"changed text: gone", "走吧", 5, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ObservationRow row;
    row.quote = c.quote;
    row.start_offset = c.offset;
    row.source_hash = c.same_text ? "h" : "old";
    EXPECT_EQ(locate_observation_quote(row, text, "h"), c.expected);
  }
  // The match may run right up to the end of the text, from 17 to 20.
  EXPECT_TRUE(quote_at_offset(text, "啊啊啊", 17));
  EXPECT_FALSE(quote_at_offset(text, "  ", 0));
}

}  // namespace
}  // namespace quillstead::relations
