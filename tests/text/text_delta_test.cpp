/*
 * Checks how two versions of a text are matched line by line and how a byte span of the old one is
 * carried into the new one. Most tests build a text pair, call text_delta strictly (lines equal
 * byte for byte) or loosely (equal letters and digits), run expect_invariants on the result and
 * then compare spans from map_span_through_delta. Tables and hand-worked cases come first, then
 * the memo and the letter comparison, and at the end seeded random edits and a text of over a
 * megabyte.
 */
#include "text/text_delta.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace quillstead::text {
namespace {

using text::ByteRange;

// Offsets are bytes and the end is excluded, so br(4, 7) is one three-byte character.
ByteRange br(std::size_t s, std::size_t e) { return ByteRange{{s}, {e}}; }

// Line feeds go between lines and not after the last, so a line's start is the sum of the earlier
// sizes plus one for each earlier line.
std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string_view cut(std::string_view t, ByteRange r) {
  return t.substr(r.start.value, r.end.value - r.start.value);
}

// The structural promises of every delta, whatever the texts.
void expect_invariants(const TextDelta& d, std::string_view old_text, std::string_view new_text,
                       bool loose) {
  // These are ASSERTs because the loops below index one list with positions from another.
  ASSERT_EQ(d.old_to_new.size(), d.old_lines.size());
  ASSERT_EQ(d.new_to_old.size(), d.new_lines.size());
  ASSERT_EQ(d.old_unchanged.size(), d.old_lines.size());
  // A final line feed opens one more, empty line: "A\n" has two lines and the empty text has one.
  EXPECT_EQ(d.old_lines.size(), static_cast<std::size_t>(std::ranges::count(old_text, '\n')) + 1);
  for (std::size_t i = 0; i < d.old_to_new.size(); ++i) {
    const auto j = d.old_to_new[i];
    // A line without a partner must not be marked unchanged either.
    if (!j) {
      EXPECT_FALSE(d.old_unchanged[i]);
      continue;
    }
    ASSERT_LT(*j, d.new_to_old.size());
    EXPECT_EQ(d.new_to_old[*j], i) << "partnership is symmetric";
    const auto o = cut(old_text, d.old_lines[i]);
    const auto n = cut(new_text, d.new_lines[*j]);
    if (loose) {
      EXPECT_EQ(keep_alphanumeric(o), keep_alphanumeric(n));
      // Loose partners may differ in punctuation, so the unchanged flag has to tell whether the
      // bytes are equal as well.
      EXPECT_EQ(d.old_unchanged[i], o == n);
    } else {
      EXPECT_EQ(o, n);
      EXPECT_TRUE(d.old_unchanged[i]);
    }
  }
  // The loop above starts from old lines alone; this one catches a new line that names an old line
  // which does not point back.
  for (std::size_t j = 0; j < d.new_to_old.size(); ++j) {
    if (const auto i = d.new_to_old[j]) {
      EXPECT_EQ(d.old_to_new[*i], j);
    }
  }
  EXPECT_EQ(d.alnum_map.has_value(), loose);
  if (d.alnum_map) {
    const auto& segs = d.alnum_map->segments;
    // Segments may touch, one's end being the next one's start, but must stand in old-text order.
    for (std::size_t k = 1; k < segs.size(); ++k) {
      EXPECT_LE(segs[k - 1].old_end, segs[k].old_start) << "segments never overlap";
    }
  }
}

// An empty `want` means that the span cannot be carried over and the mapping must answer with
// nothing.
struct SpanCase {
  ByteRange span;
  std::optional<ByteRange> want;
};

// The changed lists hold byte ranges, while old_to_new holds, for each old line, the index of its
// new partner or nothing.
struct DeltaCase {
  const char* name;
  std::string old_text;
  std::string new_text;
  bool loose;
  std::vector<ByteRange> old_changed;
  std::vector<ByteRange> new_changed;
  std::vector<std::optional<std::size_t>> old_to_new;
  std::vector<SpanCase> spans;
};

TEST(TextDelta, LineCases) {
  using std::nullopt;
  // In the moved-line case "A\nB\nC\nD" becomes "A\nC\nB\nD". C alone goes from 4..5 to 2..3, but
  // 2..5 covers B and C, whose partners now stand in the opposite order, so it maps to nothing. An
  // added empty line shows up as a range without length, such as 2..2.
  const std::vector<DeltaCase> cases = {
      {"two empty texts", "", "", false, {}, {}, {0}, {{br(0, 0), br(0, 0)}}},
      {"identical texts",
       "A\nB\nC",
       "A\nB\nC",
       false,
       {},
       {},
       {0, 1, 2},
       {{br(0, 1), br(0, 1)}, {br(2, 5), br(2, 5)}, {br(0, 5), br(0, 5)}}},
      {"empty old text",
       "",
       "abc",
       false,
       {br(0, 0)},
       {br(0, 3)},
       {nullopt},
       {{br(0, 0), nullopt}}},
      {"line inserted", "A\nB", "A\nX\nB", false, {}, {br(2, 3)}, {0, 2}, {{br(2, 3), br(4, 5)}}},
      {"line changed",
       "A\nB\nC",
       "A\nb\nC",
       false,
       {br(2, 3)},
       {br(2, 3)},
       {0, nullopt, 2},
       {{br(2, 3), nullopt}, {br(0, 5), nullopt}, {br(4, 5), br(4, 5)}}},
      {"line deleted",
       "A\nB\nC",
       "A\nC",
       false,
       {br(2, 3)},
       {},
       {0, nullopt, 1},
       {{br(4, 5), br(2, 3)}}},
      {"text gains a final line feed",
       "A",
       "A\n",
       false,
       {},
       {br(2, 2)},
       {0},
       {{br(0, 1), br(0, 1)}}},
      {"line moved: crossing partners",
       "A\nB\nC\nD",
       "A\nC\nB\nD",
       false,
       {},
       {},
       {0, 2, 1, 3},
       {{br(4, 5), br(2, 3)}, {br(2, 5), nullopt}}},
      {"two lines swapped", "A\nB", "B\nA", false, {}, {}, {1, 0}, {{br(0, 1), br(2, 3)}}},
      {"repeated lines: tail never reuses the head's line",
       "X\nY\nX",
       "X\nX",
       false,
       {br(2, 3)},
       {},
       {0, nullopt, 1},
       {}},
      {"carriage return gained, strict",
       "A\nB",
       "A\r\nB",
       false,
       {br(0, 1)},
       {br(0, 2)},
       {nullopt, 1},
       {{br(0, 1), nullopt}}},
      {"carriage return gained, loose: paired but not unchanged, trimmed",
       "A\nB",
       "A\r\nB",
       true,
       {},
       {},
       {0, 1},
       {{br(0, 1), br(0, 1)}, {br(2, 3), br(3, 4)}}},
      {"span start after its end", "A\nB", "A\nB", false, {}, {}, {0, 1}, {{br(2, 1), nullopt}}},
      {"span beyond the text", "AB", "AB", false, {}, {}, {0}, {{br(1, 3), nullopt}}},
      // 山 is 3 bytes, 😀 4: offsets stay on byte boundaries of the new line.
      {"characters outside the BMP",
       "😀山\n尾",
       "前\n😀山\n尾",
       false,
       {},
       {br(0, 3)},
       {1, 2},
       {{br(4, 7), br(8, 11)}, {br(0, 11), br(4, 15)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = text_delta(c.old_text, c.new_text, c.loose);
    // The shape is checked before the exact values, so each table row also proves that partners
    // agree in both directions.
    expect_invariants(d, c.old_text, c.new_text, c.loose);
    EXPECT_EQ(d.old_changed, c.old_changed);
    EXPECT_EQ(d.new_changed, c.new_changed);
    EXPECT_EQ(d.old_to_new, c.old_to_new);
    for (const auto& s : c.spans) {
      EXPECT_EQ(map_span_through_delta(d, s.span), s.want)
          << s.span.start.value << ".." << s.span.end.value;
    }
  }
}

TEST(TextDelta, LooseLinePunctuationChangeIsCarriedThroughLetters) {
  const std::string old_text = "开头\n他说走吧\n结尾";
  const std::string new_text = "开头\n他说：“走吧。”\n结尾";
  const auto d = text_delta(old_text, new_text, true);
  expect_invariants(d, old_text, new_text, true);
  EXPECT_EQ(d.old_to_new[1], 1u);
  EXPECT_FALSE(d.old_unchanged[1]);
  // The old line has a partner with the same letters, so the added punctuation does not count as
  // changed text.
  EXPECT_TRUE(d.new_changed.empty());
  // The span 说走吧 crosses the inserted colon and quotation mark.
  const std::size_t s = old_text.find("说");
  // 说走吧 is three characters of three bytes each, hence the 9.
  const auto got = map_span_through_delta(d, br(s, s + 9));
  ASSERT_TRUE(got);
  EXPECT_EQ(cut(new_text, *got), "说：“走吧");
  // Under the strict comparison the edited line has no partner at all.
  EXPECT_FALSE(map_span_through_delta(text_delta(old_text, new_text, false), br(s, s + 9)));
}

TEST(TextDelta, LooseSplitLineIsFoundAsMovedFragments) {
  const std::string old_text = "甲\n天地玄黄\n乙";
  const std::string new_text = "甲\n天地\n玄黄\n乙";
  const auto d = text_delta(old_text, new_text, true);
  expect_invariants(d, old_text, new_text, true);
  EXPECT_FALSE(d.old_to_new[1]);
  // 甲 and its line feed take 4 bytes and the four characters 12, which gives 4..16. The old line
  // counts as changed because neither half alone is its partner, although both halves are found in
  // it.
  EXPECT_EQ(d.old_changed, std::vector<ByteRange>{br(4, 16)});
  EXPECT_TRUE(d.new_changed.empty()) << "both halves are covered";
  const std::size_t line = 4;
  // Offsets are relative to the split line; the helper adds the line's start and returns the text
  // the span lands on.
  auto map_text = [&](std::size_t s, std::size_t e) -> std::string {
    const auto got = map_span_through_delta(d, br(line + s, line + e));
    return got ? std::string(cut(new_text, *got)) : "<none>";
  };
  EXPECT_EQ(map_text(0, 6), "天地");
  EXPECT_EQ(map_text(6, 12), "玄黄");
  EXPECT_EQ(map_text(0, 12), "天地\n玄黄");
  // 3..9 is 地玄, which the new line feed now divides, so the carried span takes the feed in.
  EXPECT_EQ(map_text(3, 9), "地\n玄");
}

// A delta given again from a memo is the one worked out afresh, reads the
// texts it was asked about (the first pair is gone by then), and is never
// handed out for texts that differ; the memo leaves with its scope.
TEST(DeltaMemo, GivesTheFreshDeltaOfTheSameTextsPointedAtTheCallersCopies) {
  const std::string old_text = "甲\n天地玄黄\n乙";
  const std::string new_text = "甲\n天地\n玄黄\n乙";
  // Worked out before any memo exists, so it can serve as the measure for the later ones.
  const TextDelta fresh = text_delta(old_text, new_text, true);
  const auto same = [&](const TextDelta& d) {
    EXPECT_EQ(d.old_lines, fresh.old_lines);
    EXPECT_EQ(d.new_lines, fresh.new_lines);
    EXPECT_EQ(d.old_to_new, fresh.old_to_new);
    EXPECT_EQ(d.new_to_old, fresh.new_to_old);
    EXPECT_EQ(d.old_changed, fresh.old_changed);
    EXPECT_EQ(d.new_changed, fresh.new_changed);
    EXPECT_EQ(d.old_unchanged, fresh.old_unchanged);
    // An ASSERT, since the next line reads through the optional.
    ASSERT_TRUE(d.alnum_map);
    EXPECT_EQ(d.alnum_map->segments, fresh.alnum_map->segments);
  };
  {
    const DeltaMemo memo;
    {
      // These copies end with the inner block. The next call passes equal texts at other
      // addresses, so an answer still viewing this pair would read freed memory.
      const std::string first_old = old_text;
      const std::string first_new = new_text;
      same(text_delta(first_old, first_new, true));
    }
    const std::string again_old = old_text;
    const std::string again_new = new_text;
    const TextDelta again = text_delta(again_old, again_new, true);
    same(again);
    // Comparing addresses, not contents, shows that the views point into the strings of this call.
    EXPECT_EQ(again.alnum_map->old_text.data(), again_old.data());
    EXPECT_EQ(again.alnum_map->new_text.data(), again_new.data());
    const auto got = map_span_through_delta(again, br(4, 10));
    ASSERT_TRUE(got);
    EXPECT_EQ(cut(again_new, *got), "天地");

    // Only the last character differs and the byte length is the same, so length alone could not
    // tell this text from the earlier one.
    const std::string other_new = "甲\n天地\n玄黄\n丙";
    const TextDelta other = text_delta(old_text, other_new, true);
    // The lambda limits the inner memo to this one call; once it returns, the outer memo is in
    // force again.
    const TextDelta other_fresh = [&] {
      const DeltaMemo inner;  // an inner memo stands in for the outer one
      return text_delta(old_text, other_new, true);
    }();
    EXPECT_EQ(other.new_changed, other_fresh.new_changed);
    EXPECT_NE(other.new_changed, fresh.new_changed);
    EXPECT_FALSE(text_delta(old_text, new_text, false).alnum_map) << "strict is kept apart";
  }
  // The memo's scope has ended, and the same texts must still give the same delta.
  same(text_delta(old_text, new_text, true));
}

TEST(TextDelta, LooseMergedLinesAreFoundInTheRunOfUnpairedLines) {
  const std::string old_text = "一二\n三四\n尾";
  const std::string new_text = "一二三四\n尾";
  const auto d = text_delta(old_text, new_text, true);
  expect_invariants(d, old_text, new_text, true);
  // The keys of consecutive unpaired old lines are scanned as one buffer, so
  // the merged line is a moved fragment spanning both.
  EXPECT_TRUE(d.new_changed.empty());
  // The two lines are reported as one range with the line feed between them: 6 + 1 + 6 bytes.
  EXPECT_EQ(d.old_changed, std::vector<ByteRange>{br(0, 13)});
  EXPECT_EQ(map_span_through_delta(d, br(0, 6)), br(0, 6));
  EXPECT_EQ(map_span_through_delta(d, br(3, 10)), br(3, 9)) << "二 across the old line feed to 三";
}

// One uncovered new line is searched for in the old run without an
// automaton: it must still take only its first, non-overlapping occurrence,
// at the very start and the very end of the text alike.
TEST(TextDelta, LooseSingleUncoveredLineRepeatingItsNeighbours) {
  struct Case {
    const char* name;
    std::string old_text;
    std::string new_text;
    std::vector<SpanCase> spans;
  };
  using std::nullopt;
  // In the first case 天天 can be taken once from 天天天, so 0..6 is carried, while any span that needs
  // the third character, such as 3..9, maps to nothing. In the second, 4..10 is 地 with its comma;
  // the comma has no counterpart, so the result shrinks to 4..7.
  const std::vector<Case> cases = {
      {"repeated letters at the start",
       "天天天\n尾",
       "天天\n尾",
       {{br(0, 6), br(0, 6)},
        {br(3, 9), nullopt},
        {br(6, 9), nullopt},
        {br(0, 9), nullopt},
        {br(10, 13), br(7, 10)}}},
      {"repeated letters at the end, punctuation between",
       "头\n地，地地",
       "头\n地地",
       {{br(4, 10), br(4, 7)},
        {br(4, 13), br(4, 10)},
        {br(13, 16), nullopt},
        {br(4, 16), nullopt}}},
      {"the line is found again after a merge",
       "甲乙\n甲乙\n尾",
       "甲乙甲乙\n尾",
       {{br(0, 6), br(0, 6)}, {br(7, 13), br(6, 12)}, {br(3, 10), br(3, 9)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = text_delta(c.old_text, c.new_text, true);
    expect_invariants(d, c.old_text, c.new_text, true);
    for (const auto& s : c.spans) {
      EXPECT_EQ(map_span_through_delta(d, s.span), s.want)
          << s.span.start.value << ".." << s.span.end.value;
    }
  }
}

TEST(TextDelta, LooseEmptyKeyLinesNeitherChangeNorMatch) {
  const std::string old_text = "甲\n——\n乙";
  const std::string new_text = "甲\n\n……\n乙";
  const auto d = text_delta(old_text, new_text, true);
  expect_invariants(d, old_text, new_text, true);
  // The added empty line and …… have no letter or digit, so neither counts as new text.
  EXPECT_TRUE(d.new_changed.empty());
  EXPECT_FALSE(map_span_through_delta(d, br(4, 10))) << "no letter or digit in the span";
}

TEST(TextDelta, CandidateBudgetFallsBackToUniqueLines) {
  // 1000 × 1000 equal middle lines are a million candidate pairs.
  std::vector<std::string> old_lines = {"头"};
  // Head and tail differ between the sides, so the repeated lines are not framed by equal ones.
  std::vector<std::string> new_lines = {"首"};
  for (int i = 0; i < 1000; ++i) {
    old_lines.push_back("X");
    new_lines.push_back("X");
    // The pair goes in after the X of the same round, so 501 equal lines stand before it and 499
    // after it on both sides.
    if (i == 500) {
      old_lines.push_back("独一");
      new_lines.push_back("独一");
    }
  }
  old_lines.push_back("旧尾");
  new_lines.push_back("新尾");
  const auto old_text = join(old_lines);
  const auto new_text = join(new_lines);
  const auto d = text_delta(old_text, new_text, false);
  expect_invariants(d, old_text, new_text, false);
  const auto unique_line = old_text.find("独一");
  EXPECT_EQ(map_span_through_delta(d, br(unique_line, unique_line + 6)),
            br(new_text.find("独一"), new_text.find("独一") + 6));
  // 1000 X lines and the unique one make 1001; the two lines at the ends must stay without a
  // partner.
  const std::size_t paired = static_cast<std::size_t>(
      std::ranges::count_if(d.old_to_new, [](auto p) { return p.has_value(); }));
  EXPECT_EQ(paired, 1001u) << "every X and the unique line, not the changed head and tail";
}

TEST(KeepAlphanumeric, KeepsLettersAndDigitsOfEveryScript) {
  // Number characters such as Ⅻ and ½ stay, while the hyphen, the wide space and the emoji go.
  EXPECT_EQ(keep_alphanumeric("他说：“走吧！” A-1，Ⅻ½　😀Ωé"), "他说走吧A1Ⅻ½Ωé");
  EXPECT_EQ(keep_alphanumeric(""), "");
  EXPECT_EQ(keep_alphanumeric(" \t，。\r"), "");
}

// Runs of letters that end at different places on the two sides, broken
// bytes and texts whose letters are all the same but one at either end.
TEST(KeepAlphanumeric, SameLettersAsComparingWhatIsKept) {
  // Several rows put broken bytes where a comparison from either end would stop. "\xB8\x80乙"
  // shares its whole tail with "\xE4\xB8\x80乙", yet there those bytes belong to 一, so the letters
  // differ.
  const struct {
    std::string_view a;
    std::string_view b;
    bool same;
  } cases[] = {
      {"", "", true},
      {"，。", " ", true},
      {"他说：走吧", "他，说走 吧！", true},
      {"ab cd", "a bcd", true},
      {"他说走吧", "他说走", false},
      {"他说走", "他说走吧", false},
      {"x他说", "他说", false},
      {"A1", "A2", false},
      {"张三\x80李四", "张三李四", true},      // a stray byte is no letter
      {"张三\xE5\x8C李四", "张三李四", true},  // nor a cut-short character
      {"😀Ωé", "Ωé", true},
      {"Ωé", "Ω e", false},
      // the shared bytes at either end stop inside a character
      {"他一", "他丁", false},  // E4 B8 80 against E4 B8 81
      {"他一。", "他丁。", false},
      {"一，", "一", true},
      {"a\xE4\xB8", "a\xE4\xB8\x80", false},
      {"a\xE4\xB8，", "a\xE4，", true},
      {"甲\x80乙", "丙\x80乙", false},
      {"，\x80乙", "。\x80乙", true},
      {"\xB8\x80乙", "\xE4\xB8\x80乙", false},
  };
  for (const auto& c : cases) {
    // Both argument orders are tried, and the last check holds the table itself against
    // keep_alphanumeric, so the two functions cannot drift apart.
    EXPECT_EQ(same_alphanumeric(c.a, c.b), c.same) << c.a << " | " << c.b;
    EXPECT_EQ(same_alphanumeric(c.b, c.a), c.same) << c.b << " | " << c.a;
    EXPECT_EQ(keep_alphanumeric(c.a) == keep_alphanumeric(c.b), c.same) << c.a << " | " << c.b;
  }
}

// Paragraph-sized lines of mixed scripts; every line is distinct.
std::vector<std::string> make_paragraphs(std::mt19937& rng, std::size_t count, std::size_t length) {
  // No piece holds a line feed, so each paragraph stays one line. The carriage return, the
  // four-byte characters and the punctuation make the strict and loose comparisons see different
  // things.
  static const std::vector<std::string> pieces = {"山", "水", "风", "云", "a", "b", "7", "，",
                                                  "。", " ",  "😀",  "𠀋", "“", "”", "\r"};
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    // 段 closes the number: without it, paragraph 1 followed by a random 7 would begin like
    // paragraph 17.
    std::string p = "第" + std::to_string(i) + "段";
    for (std::size_t k = 0; k < length; ++k) p += pieces[pick(rng)];
    out.push_back(p);
  }
  return out;
}

// The property test casts a random number below 6 to this type, so that bound has to follow the
// number of values here.
enum class Edit { Insert, Delete, Move, ChangeChar, Duplicate, Split };

// Works on its own copy of the lines and needs at least one, because the range for `at` ends at
// size - 1.
std::vector<std::string> apply_edit(std::mt19937& rng, std::vector<std::string> lines, Edit e) {
  std::uniform_int_distribution<std::size_t> at(0, lines.size() - 1);
  const std::size_t i = at(rng);
  switch (e) {
    case Edit::Insert:
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i),
                   "新写的一段" + std::to_string(i));
      break;
    case Edit::Delete:
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    case Edit::Move: {
      auto moved = lines[i];
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      // `at` was set up for the size before the erase. That size equals the present one plus 1, so
      // the position can be the very end but not beyond it.
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at(rng) % (lines.size() + 1)),
                   moved);
      break;
    }
    case Edit::ChangeChar:
      lines[i] += "改";
      break;
    case Edit::Duplicate:
      // The line now occurs twice, which takes it out of the property test's check for lines that
      // survived.
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at(rng)), lines[i]);
      break;
    case Edit::Split: {
      auto& l = lines[i];
      // The middle byte may lie inside a character, so the loop steps back over continuation bytes
      // (10xxxxxx) to the character's first byte.
      std::size_t mid = l.size() / 2;
      while (mid > 0 && (static_cast<unsigned char>(l[mid]) & 0xC0) == 0x80) --mid;
      // The tail is copied before the line is cut short. `l` must not be used after the insert,
      // which may move the strings.
      auto tail = l.substr(mid);
      l.resize(mid);
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
      break;
    }
  }
  return lines;
}

// Character boundaries of a line, so random spans never split a character.
std::vector<std::size_t> boundaries(std::string_view line) {
  std::vector<std::size_t> out;
  // Both ends are included: "ab" gives 0, 1 and 2, and an empty line gives 0, so a caller can
  // always pick from the result.
  for (std::size_t pos = 0;;) {
    out.push_back(pos);
    if (pos >= line.size()) break;
    text::decode_utf8(line, pos);
  }
  return out;
}

TEST(TextDeltaProperty, SpansOfSurvivingTextLandOnTheSameText) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The seed fixes the paragraphs, edits and probes, so a failure can be repeated from the seed
    // in its trace.
    std::mt19937 rng(seed);
    const auto before = make_paragraphs(rng, 40, 30);
    auto after = before;
    // One to five edits; with 40 paragraphs, deletions can never empty the list.
    const int edits = 1 + static_cast<int>(seed % 5);
    for (int k = 0; k < edits; ++k) {
      after = apply_edit(rng, after, static_cast<Edit>(rng() % 6));
    }
    const auto old_text = join(before);
    const auto new_text = join(after);
    std::map<std::string, int> old_count;
    std::map<std::string, int> new_count;
    std::map<std::string, std::size_t> new_start;
    for (const auto& l : before) ++old_count[l];
    std::size_t offset = 0;
    for (const auto& l : after) {
      ++new_count[l];
      // A repeated line keeps the start of its last occurrence, which does no harm because the
      // value is read only for lines that occur once.
      new_start[l] = offset;
      offset += l.size() + 1;
    }

    for (const bool loose : {false, true}) {
      const auto d = text_delta(old_text, new_text, loose);
      expect_invariants(d, old_text, new_text, loose);
      std::size_t line_start = 0;
      for (const auto& line : before) {
        const auto cuts = boundaries(line);
        std::uniform_int_distribution<std::size_t> pick(0, cuts.size() - 1);
        for (int probe = 0; probe < 4; ++probe) {
          std::size_t a = cuts[pick(rng)];
          std::size_t b = cuts[pick(rng)];
          if (a > b) std::swap(a, b);
          const auto got = map_span_through_delta(d, br(line_start + a, line_start + b));
          // A line found once on each side leaves no doubt about where its text went; with
          // duplicates several answers would be right.
          const bool survived = old_count[line] == 1 && new_count[line] == 1;
          // Only the strict comparison must always give an answer here. A loose span of
          // punctuation alone has no letters to follow, and trimming can shift its start.
          if (survived && !loose) {
            ASSERT_TRUE(got) << line;
            EXPECT_EQ(got->start.value, new_start[line] + a);
          }
          if (!got) continue;
          const auto old_piece = std::string_view(old_text).substr(line_start + a, b - a);
          // Whatever is carried must keep its text: the same letters and digits when loose, the
          // same bytes when strict.
          if (loose) {
            EXPECT_EQ(keep_alphanumeric(cut(new_text, *got)), keep_alphanumeric(old_piece));
          } else {
            EXPECT_EQ(cut(new_text, *got), old_piece);
          }
        }
        line_start += line.size() + 1;
      }
      // Spans over several lines land on the same text when they are carried.
      for (int probe = 0; probe < 20; ++probe) {
        // The + 1 lets an offset fall on the end of the text too.
        std::size_t a = rng() % (old_text.size() + 1);
        std::size_t b = rng() % (old_text.size() + 1);
        // The ends are put in order first; stepping each back to a character boundary then cannot
        // carry `b` before `a`.
        if (a > b) std::swap(a, b);
        while (a > 0 && !text::is_char_boundary(old_text, a)) --a;
        while (b > 0 && !text::is_char_boundary(old_text, b)) --b;
        const auto got = map_span_through_delta(d, br(a, b));
        // Spans touching an edited place may have no counterpart, so only those that are carried
        // are compared.
        if (!got) continue;
        const auto old_piece = std::string_view(old_text).substr(a, b - a);
        if (loose) {
          EXPECT_EQ(keep_alphanumeric(cut(new_text, *got)), keep_alphanumeric(old_piece));
        } else {
          EXPECT_EQ(cut(new_text, *got), old_piece);
        }
      }
    }
  }
}

TEST(TextDelta, MegabyteChapterWithOneParagraphChanged) {
  std::mt19937 rng(7);
  auto paragraphs = make_paragraphs(rng, 9500, 45);  // over 1 MB
  const auto old_text = join(paragraphs);
  ASSERT_GT(old_text.size(), 1'000'000u);
  // The new paragraph has another length, so everything after it moves and the last line tests a
  // shifted offset.
  paragraphs[4750] = "这一段被作者整个重写了";
  const auto new_text = join(paragraphs);
  for (const bool loose : {false, true}) {
    const auto d = text_delta(old_text, new_text, loose);
    ASSERT_EQ(d.old_changed.size(), 1u);
    EXPECT_EQ(cut(new_text, d.new_changed.at(0)), "这一段被作者整个重写了");
    // The last paragraph starts just after the final line feed, in the old text as in the new.
    const auto last = old_text.rfind('\n') + 1;
    EXPECT_EQ(map_span_through_delta(d, br(last, old_text.size())),
              br(new_text.rfind('\n') + 1, new_text.size()));
  }
}

}  // namespace
}  // namespace quillstead::text
