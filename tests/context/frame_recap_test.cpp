// The recap lines of a chapter on a real book file: the previous chapters
// with their stage titles, then the endings of events told wholly before it.
#include <gtest/gtest.h>

#include "context/frame_context.h"
#include "support/fixture_book.h"

namespace quillstead::context::frame_recap_test {
namespace {

using testing::exec_ok;
using weave::Fact;
using weave::Occurrence;

// An event without an ending is still open and must give no line. The parent id makes it a scene
// of a larger event, whose ending may be told through it.
Fact event(std::string id, std::string title, std::optional<std::string> ending,
           std::optional<std::string> parent = {}) {
  Fact f;
  f.id = std::move(id);
  f.title = std::move(title);
  f.ending = std::move(ending);
  f.parent_id = std::move(parent);
  return f;
}

Occurrence telling(std::string id, std::string fact, std::uint32_t from) {
  Occurrence t;
  t.id = std::move(id);
  t.fact_id = std::move(fact);
  t.from = from;
  return t;
}

// Chapters 21…25 of the novel draft; 24 has the stages 起 and 承.
class Recap : public testing::FixtureBook {
 protected:
  // The chapters get ids 21 to 25 and sort 1 to 5, all with the same text, and the stored stages
  // carry that text as their source. Index 4 makes chapter 25 the one being written.
  void SetUp() override {
    exec_ok(conn, R"sql(
      DELETE FROM chapters;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5)
        INSERT INTO chapters (id, title, sort, draft_id, content)
        SELECT 20 + i, '第' || i || '章', i, 1, '甲乙丙丁' FROM n;
      INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, manual, edit_version)
        VALUES (24, '甲乙丙丁', '[{"title":"起","startOffset":0,"endOffset":2},
                                 {"title":"承","startOffset":2,"endOffset":4}]', 1, 1);
    )sql");
    context.chapter_ids = {21, 22, 23, 24, 25};
    context.index = 4;
  }

  // A failure is recorded and then read as no lines, so tests that expect an error call the
  // function under test directly.
  std::vector<std::string> lines(const ChapterPlacement& placement) {
    auto got = earlier_lines(conn, context, placement);
    EXPECT_TRUE(got) << got.error().debug();
    return got ? *got : std::vector<std::string>{};
  }

  ChapterContext context;
};

// Four chapters come before the fifth, but only the nearest three are recalled, so 第1章 is left
// out. A chapter without stored stages still gives its title with a trailing blank.
TEST_F(Recap, ThreePreviousChaptersNearestFirst) {
  EXPECT_EQ(lines({}), (std::vector<std::string>{"第4章 起、承", "第3章 ", "第2章 "}));
  context.index = 1;
  EXPECT_EQ(lines({}), (std::vector<std::string>{"第1章 "}));
  context.index = 0;
  EXPECT_EQ(lines({}), std::vector<std::string>{});
  // With index 1 this id is the previous chapter, and a chapter that cannot be found fails the
  // whole call instead of being skipped.
  context.chapter_ids[0] = 99;  // no longer live
  context.index = 1;
  const auto failed = earlier_lines(conn, context, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), AppError::chapter_not_found());
}

TEST_F(Recap, EndingsOfEventsToldWhollyBefore) {
  context.index = 0;
  // 家变 is never told itself: its ending appears because its scene 争吵 is told. 孤场 names a parent
  // that does not exist and still gives its own ending.
  context.weave.facts = {
      event("case", "旧案", "真相大白"),   event("hunt", "追凶", "落网"),
      event("home", "家变", "和解"),       event("talk", "争吵", std::nullopt, "home"),
      event("open", "未完", std::nullopt), event("orphan", "孤场", "散场", "missing"),
  };
  ChapterPlacement placement;
  // The lines run from the latest telling to the earliest, and the two tellings of 旧案 give a
  // single line.
  placement.earlier = {telling("c1", "case", 0), telling("c2", "case", 1),
                       telling("h1", "hunt", 2), telling("t1", "talk", 3),
                       telling("o1", "open", 4), telling("r1", "orphan", 5)};
  const auto later_hunt = telling("h2", "hunt", 9);
  // Tellings are compared as whole values, so this copy with another start counts as one still to
  // come and holds back the ending of 旧案.
  auto moved_case = placement.earlier[0];
  moved_case.from = 7;  // the same id told again at another place
  const struct {
    const char* what;
    std::vector<Occurrence> after;
    std::vector<std::string> lines;
  } cases[] = {
      {"all told before", {}, {"孤场：散场", "家变：和解", "追凶：落网", "旧案：真相大白"}},
      {"an event told again after the chapter gives no line",
       {later_hunt},
       {"孤场：散场", "家变：和解", "旧案：真相大白"}},
      {"a telling that differs in one field is another telling",
       {moved_case},
       {"孤场：散场", "家变：和解", "追凶：落网"}},
      {"a scene told after the chapter keeps its parent's ending back",
       {telling("t2", "talk", 9)},
       {"孤场：散场", "追凶：落网", "旧案：真相大白"}},
  };
  // The weave holds the tellings before the chapter in one part and the later ones in another, so
  // whatever is not among the placement's earlier tellings counts as told afterwards.
  for (const auto& c : cases) {
    weave::Part before;
    before.occurrences = placement.earlier;
    weave::Part after;
    after.occurrences = c.after;
    context.weave.parts = {before, after};
    EXPECT_EQ(lines(placement), c.lines) << c.what;
  }
}

}  // namespace
}  // namespace quillstead::context::frame_recap_test
