// Committing a chapter's extraction on a real book file: the staleness
// check, the observations carried or replaced, their insertion order, the
// baseline row and the cleared retry; and the moving of candidate sources.
#include "results/extraction_baseline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "changes_book.h"
#include "lore/entity_schema.h"
#include "results/move_sources.h"

namespace quillstead::ai::results {
namespace {

// Puts a chapter whose stored analysis belongs to an older wording into the book and checks what a
// new extraction does to the rows tied to it. The fixture saves kAfter as the chapter's text and
// kBefore as the analysed one, then plants observations and retries; record() pairs the same two
// texts and store() commits them. Offsets are UTF-8 bytes, three to a Chinese character or mark,
// so the kept line moves from 0 to 10, while the rewritten one spans 19 to 37 before and 29 to 50
// after. Editing either text shifts the expected offsets.
constexpr const char* kBefore = "林墨十六岁。\n苏晚是弟子。";
constexpr const char* kAfter = "序章。\n林墨十六岁。\n苏晚成了长老。";

class ExtractionBaseline : public ChangesBook {
 protected:
  // The catalogue is set through free functions and lives outside the fixture, which is why
  // TearDown empties it again: later tests must not inherit it.
  void SetUp() override {
    lore::install_field_catalogue();
    chapter(1, kAfter);
    // Hash and source text both belong to the old wording, as after an edit made since the last
    // analysis. The year 2000 makes a refreshed updated_at easy to tell from an untouched one.
    run("INSERT INTO ai_chapters (chapter_id, text_hash, source_text, updated_at) VALUES (1, '" +
            text::text_fingerprint(kBefore) + "', ?1, '2000-01-01T00:00:00Z')",
        kBefore);
    // 1 stands in the kept line, 2 in the rewritten one, 3 has no start.
    run("INSERT INTO ai_observations (id, name, kind, field, value, chapter_id, quote, "
        "source_start) VALUES (1, '林墨', 'person', '年龄', '十六', 1, '林墨十六岁。', 6), "
        "(2, '苏晚', 'person', '身份', '弟子', 1, '苏晚是弟子。', 28), "
        "(3, '林墨', 'person', '性格', '', 1, '…林墨十六…', NULL)");
    run("INSERT INTO ai_chapter_part_retries (chapter_id, part, source_text, ignore_generation) "
        "VALUES (1, 'settings', 'x', 0), (1, 'arcs', 'x', 0)");
  }
  void TearDown() override { lore::set_field_catalogue({}); }

  AnalysedChapter record() { return make_analysed_chapter(1, kAfter, std::string(kBefore)); }
  // A failed call yields -1, which no test expects as a code, so the caller's own comparison fails
  // as well.
  int store(const AnalysedChapter& c, std::vector<ChapterObservation> obs = {}) {
    auto r = store_chapter_observations(conn, c, {}, std::move(obs));
    EXPECT_TRUE(r) << r.error().debug();
    return r ? *r : -1;
  }
  std::string observations() {
    return rows(
        "SELECT id, name, field, IFNULL(source_start, '-'), quote FROM ai_observations "
        "ORDER BY id");
  }
};

// Row 1 moves from 6 to 16, since ten bytes were put before its line. Row 3 has no start to shift
// and gets 10 from its quote, matched without the ellipses. The new rows arrive as 40, none, 9 and
// are inserted as none, 9, 40, which gives them ids 4, 5 and 6. Row 5 repeats the name, field and
// quote of the carried row 1, and both stay.
TEST_F(ExtractionBaseline, CarriesKeptObservationsAndInsertsNewOnesInTextOrder) {
  auto c = record();
  c.ignore_generation = 0;
  c.custom_category_count = 2;
  ASSERT_EQ(
      store(c, {{.source_start = 40,
                 .name = "苏晚",
                 .kind = "person",
                 .field = "身份",
                 .value = "长老",
                 .quote = "苏晚成了长老。",
                 .chapter_id = 1},
                {.name = "苏晚", .kind = "person", .field = "性格", .quote = "", .chapter_id = 1},
                {.source_start = 9,
                 .name = "林墨",
                 .kind = "person",
                 .field = "年龄",
                 .value = "十六",
                 .quote = "林墨十六岁。",
                 .chapter_id = 1}}),
      0);
  // 1 keeps its id with a shifted start; 2 stood in the rewritten line.
  EXPECT_EQ(observations(),
            "1|林墨|年龄|16|林墨十六岁。;3|林墨|性格|10|…林墨十六…;4|苏晚|性格|-|;"
            "5|林墨|年龄|9|林墨十六岁。;6|苏晚|身份|40|苏晚成了长老。");
  // The leading 1 is the hash comparison made inside SQL and the trailing 1 says that updated_at
  // changed; between them stand the new text, the ignore generation and the category count.
  EXPECT_EQ(rows("SELECT text_hash = '" + text::text_fingerprint(kAfter) +
                 "', source_text, ignore_generation, custom_entity_type_count, updated_at != "
                 "'2000-01-01T00:00:00Z' FROM ai_chapters"),
            std::string("1|") + kAfter + "|0|2|1");
  // Storing observations settles the settings part alone, so the retry for arcs has to survive.
  EXPECT_EQ(rows("SELECT part FROM ai_chapter_part_retries"), "arcs");
}

// The new row getting id 1 shows the order of steps: the three old rows were gone before the
// insert, otherwise numbering would have gone on from 4.
TEST_F(ExtractionBaseline, ReplacedObservationsAreDroppedFirst) {
  auto c = record();
  c.replace_observations = true;
  ASSERT_EQ(store(c, {{.name = "苏晚", .kind = "person", .field = "性格", .chapter_id = 1}}), 0);
  EXPECT_EQ(observations(), "1|苏晚|性格|-|");
}

// Each refusal must leave the observations, the baseline row and the retries exactly as they were,
// so all three tables are compared as one string.
TEST_F(ExtractionBaseline, StaleChapterWritesNothing) {
  const std::string untouched = rows("SELECT * FROM ai_observations") + "#" +
                                rows("SELECT * FROM ai_chapters") + "#" +
                                rows("SELECT * FROM ai_chapter_part_retries");
  struct Case {
    const char* what;
    std::string setup;
    std::string text;
    int code;
  };
  // The setups pile up, as nothing is undone between cases. The ignore row from the second case is
  // still there in the third, where code 2 shows that a deleted chapter is reported ahead of a
  // changed ignore generation.
  const std::vector<Case> cases = {
      {"text moved on", "", "别的正文。", 2},
      {"ignore generation moved on",
       "INSERT INTO ai_chapter_ignores (chapter_id, source_text) VALUES (1, '旧')", kAfter, 1},
      {"chapter deleted", "UPDATE chapters SET deleted_at = '2026-01-01' WHERE id = 1", kAfter, 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    if (!k.setup.empty()) run(k.setup);
    auto c = make_analysed_chapter(1, k.text, std::string(kBefore));
    EXPECT_EQ(store(c, {{.name = "苏晚", .kind = "person", .field = "性格", .chapter_id = 1}}),
              k.code);
    EXPECT_EQ(rows("SELECT * FROM ai_observations") + "#" + rows("SELECT * FROM ai_chapters") +
                  "#" + rows("SELECT * FROM ai_chapter_part_retries"),
              untouched);
  }
}

// Row 2 sits in the rewritten line and cannot be carried. With the last argument true this gives a
// successful result holding false, not an error, so both layers are checked.
TEST_F(ExtractionBaseline, StopWhenUnmovableStopsAtTheFirstLostObservation) {
  const auto c = record();
  auto moved =
      move_chapter_observations(conn, 1, std::string_view(kBefore), kAfter, c.delta(), true);
  ASSERT_TRUE(moved);
  EXPECT_FALSE(*moved);
  // With no rows there is nothing to lose, and the same call over the same texts now gives true.
  run("DELETE FROM ai_observations");
  moved = move_chapter_observations(conn, 1, std::string_view(kBefore), kAfter, c.delta(), true);
  ASSERT_TRUE(moved);
  EXPECT_TRUE(*moved);
}

TEST(AnalysedChapterRecord, CopiesAndMovesKeepTheirDeltaOnTheirOwnTexts) {
  // Short texts live inside the string objects, so a view kept by a moved
  // delta would point into the record it came from.
  std::vector<AnalysedChapter> records;
  records.push_back(make_analysed_chapter(1, "乙。", std::string("甲。")));
  // Worked out before the copies, so they carry it rather than make their own.
  ASSERT_TRUE(records.front().delta().alnum_map);
  // Eight more elements also make the vector grow and relocate its records, so moves are exercised
  // along with copies.
  for (int i = 0; i < 8; ++i) records.push_back(records.front());
  for (const auto& r : records) {
    ASSERT_TRUE(r.delta().alnum_map);
    EXPECT_EQ(r.delta().alnum_map->old_text.data(), r.previous_text->data());
    EXPECT_EQ(r.delta().alnum_map->new_text.data(), r.text.data());
  }
}

// Row 10 shifts from 0-18 to 10-28. Candidate 2 loses two rows but is reported once, and candidate
// 1 is reported for row 15 although its row 10 was carried.
TEST_F(ExtractionBaseline, MovingSourcesKeepsCarriedRowsAndReportsLostCandidates) {
  run("INSERT INTO ai_candidates (id, type, name) VALUES (1, 'person', '林墨'), (2, 'person', "
      "'苏晚'), (3, 'person', '旁人')");
  // 1: kept line; 2: two rows in the rewritten line; 3: chapter-less rows
  // only; a negative start is lost.
  run("INSERT INTO ai_candidate_sources (id, candidate_id, chapter_id, source_start, source_end, "
      "payload) VALUES (10, 1, 1, 0, 18, 'p1'), (11, 2, 1, 19, 37, 'p2'), (12, 2, 1, 25, 37, "
      "'p3'), (13, 3, NULL, 0, 0, ''), (14, 3, NULL, 0, 0, 'kept'), (15, 1, 1, -1, 6, 'p4')");
  struct Case {
    const char* what;
    bool replace;
    std::vector<std::int64_t> lost;
    std::string rows;
  };
  // The order matters: the second case starts from what the first left. Row 10 is then the only
  // one still tied to the chapter, so replacing drops it and reports candidate 1 alone.
  const std::vector<Case> cases = {
      {"carried", false, {1, 2}, "10|1|1|10|28|p1;13|3|-|0|0|;14|3|-|0|0|kept"},
      {"replaced", true, {1}, "13|3|-|0|0|;14|3|-|0|0|kept"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto c = record();
    c.replace_observations = k.replace;
    auto lost = move_candidate_sources(conn, c);
    ASSERT_TRUE(lost) << lost.error().debug();
    std::vector<std::int64_t> ids(lost->begin(), lost->end());
    std::ranges::sort(ids);
    EXPECT_EQ(ids, k.lost);
    EXPECT_EQ(rows("SELECT id, candidate_id, IFNULL(chapter_id, '-'), source_start, source_end, "
                   "payload FROM ai_candidate_sources ORDER BY id"),
              k.rows);
  }
  // Nothing left in the chapter: nothing reported.
  auto none = move_candidate_sources(conn, record());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace quillstead::ai::results
