// The helpers an analysis run's preparation uses on its walk of the chapters.
#include "analysis/chapter_selection.h"

#include <gtest/gtest.h>

#include "support/fixture_book.h"
#include "text/hash.h"

namespace quillstead::ai {
namespace {

// The id travels through the batching with its text, so the result can be compared by piece
// instead of by long strings.
struct Piece {
  std::string text;
  int id = 0;
};

// Builds one piece per size, with its index as id, and returns the ids batch by batch. Sizes 9000
// and 7000 come back as {0} and {1}.
std::vector<std::vector<int>> batch_ids(const std::vector<std::size_t>& sizes) {
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::string text;
    // Three bytes a character: batches count characters, not bytes.
    for (std::size_t n = 0; n < sizes[i]; ++n) text += "字";
    pieces.push_back({std::move(text), static_cast<int>(i)});
  }
  std::vector<std::vector<int>> out;
  for (const auto& batch : batch_extraction_pieces(std::move(pieces))) {
    out.emplace_back();
    for (const auto& p : batch) out.back().push_back(p.id);
  }
  return out;
}

// Two limits work together. A batch closes once it holds 10000 characters or more, and a piece
// that would lift an open batch past 15000 starts the next one. Pieces are never split, so 20000
// characters form a batch of their own. An unfilled last batch is still returned: 5000 and 1 make
// up {2, 3}.
TEST(ChapterSelection, BatchesCloseOncePastTenThousandCharacters) {
  using Ids = std::vector<std::vector<int>>;
  const struct {
    std::vector<std::size_t> sizes;
    Ids batches;
  } cases[] = {
      {{6000, 5000, 5000}, Ids{{0, 1}, {2}}},  // 11000 closes at once
      {{9000, 7000}, Ids{{0}, {1}}},           // 16000 would pass 15000
      {{20000}, Ids{{0}}},
      {{20000, 10}, Ids{{0}, {1}}},
      {{9999, 1, 1}, Ids{{0, 1}, {2}}},  // 9999 stays open, 10000 closes
      {{5000, 5000, 5000, 1}, Ids{{0, 1}, {2, 3}}},
      {{}, Ids{}},
  };
  for (const auto& c : cases) EXPECT_EQ(batch_ids(c.sizes), c.batches) << c.sizes.size();
}

// The flag decides only when no source text is stored. Otherwise the source text is fingerprinted
// and compared with the stored hash, where a single added full stop is enough to make the baseline
// stale.
TEST(ChapterSelection, BaselineStaleness) {
  const std::string text = "第一章 雨夜";
  const std::string hash = text::text_fingerprint(text);
  EXPECT_FALSE(extraction_baseline_stale(true, {hash, std::nullopt}));
  EXPECT_TRUE(extraction_baseline_stale(false, {hash, std::nullopt}));
  // With a source text only its agreement with the stored hash counts.
  EXPECT_FALSE(extraction_baseline_stale(false, {hash, text}));
  EXPECT_TRUE(extraction_baseline_stale(true, {hash, text + "。"}));
  // Pins the algorithm itself. Books keep these hashes, so a different result for the same text
  // would make stored baselines look stale.
  EXPECT_EQ(text::text_fingerprint(""), "07ee9607b4b1baeb") << "FNV-1a over \"4\\n\"";
}

// One letter or digit anywhere is enough, as in --7--. The superscript ² and the ordinal sign ª
// count too, while emoji, punctuation and the ideographic space do not.
TEST(ChapterSelection, LettersAndDigits) {
  const struct {
    const char* text;
    bool has;
  } cases[] = {{"", false},   {"。，！\n \u3000", false},
               {"……a", true}, {"²", true},
               {"一", true},  {"--7--", true},
               {"😀", false},  {"\u00AA", true}};
  for (const auto& c : cases) EXPECT_EQ(has_letter_or_digit(c.text), c.has) << c.text;
}

class ChapterSelectionBook : public testing::FixtureBook {};

TEST_F(ChapterSelectionBook, IgnoreRecordsOfTheChosenChapters) {
  testing::exec_ok(conn,
                   "INSERT INTO chapters (id, title, sort, content) VALUES (101, '一', 0, 'a'), "
                   "(102, '二', 1, 'b'), (103, '三', 2, 'c');"
                   "INSERT INTO ai_chapter_ignores (chapter_id, source_text, generation) VALUES "
                   "(101, 'a', 3), (102, NULL, 1), (103, 'c', 2)");
  auto all = conn.prepare(kChapterIgnoresSql);
  ASSERT_TRUE(all);
  // A NULL parameter selects the records of all chapters; a JSON array, as bound further down,
  // selects the listed ones.
  all->bind(1, nullptr);
  auto map = load_chapter_ignores(*all);
  ASSERT_TRUE(map);
  EXPECT_EQ(*map, (ChapterIgnoreMap{{101, {"a", 3}}, {102, {std::nullopt, 1}}, {103, {"c", 2}}}));

  auto chosen = conn.prepare(kChapterIgnoresSql);
  ASSERT_TRUE(chosen);
  // Chapter 109 has no record and is simply absent from the map; it is not an error.
  chosen->bind(1, "[102,103,109]");
  map = load_chapter_ignores(*chosen);
  ASSERT_TRUE(map);
  EXPECT_EQ(*map, (ChapterIgnoreMap{{102, {std::nullopt, 1}}, {103, {"c", 2}}}));

  // A later row of the same chapter wins.
  auto twice = conn.prepare("SELECT * FROM (VALUES (5, 'x', 1), (5, NULL, 4))");
  ASSERT_TRUE(twice);
  map = load_chapter_ignores(*twice);
  ASSERT_TRUE(map);
  EXPECT_EQ(*map, (ChapterIgnoreMap{{5, {std::nullopt, 4}}}));

  // SQLite raises an integer overflow for abs() of the smallest 64-bit value. The first row reads
  // normally, so the error comes in the middle of the walk, and the row already read must not be
  // returned as a result.
  auto broken =
      conn.prepare("SELECT 1, 'x', 1 UNION ALL SELECT abs(-9223372036854775807 - 1), 'y', 2");
  ASSERT_TRUE(broken);
  EXPECT_FALSE(load_chapter_ignores(*broken)) << "a failing step ends the walk with its error";
}

// The structure row counts only with an analysis source and stages that are not JSON null. An
// empty source string is still a source, so 101 counts and 103 does not. Chapter 104 counts
// through its arc row alone, and the unknown id 199 gives false, not an error.
TEST_F(ChapterSelectionBook, StructureCountsAnalysedStagesOrAnArcAssignment) {
  testing::exec_ok(conn,
                   "INSERT INTO chapters (id, title, sort, content) VALUES (101, '一', 0, ''), "
                   "(102, '二', 1, ''), (103, '三', 2, ''), (104, '四', 3, ''), (105, '五', 4, '');"
                   "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, "
                   "analysis_source) VALUES (101, '', '[]', ''), (102, '', 'null', ''), "
                   "(103, '', '[]', NULL);"
                   "INSERT INTO ai_chapter_arcs (chapter_id, source_text) VALUES (104, '')");
  const struct {
    std::int64_t id;
    bool has;
  } cases[] = {{101, true}, {102, false}, {103, false}, {104, true}, {105, false}, {199, false}};
  for (const auto& c : cases) {
    auto has = chapter_has_structure(conn, c.id);
    ASSERT_TRUE(has) << c.id;
    EXPECT_EQ(*has, c.has) << c.id;
  }
  // Chapter 101 would qualify through its structure row, yet the lookup fails without the arc
  // table, so the error is not hidden behind a result that is already known.
  testing::exec_ok(conn, "DROP TABLE ai_chapter_arcs");
  EXPECT_FALSE(chapter_has_structure(conn, 101)) << "a database failure is returned";
}

}  // namespace
}  // namespace quillstead::ai
