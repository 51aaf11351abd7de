// Chapter numbering on real book files: the number-part rule, the
// replacement forms, the plan in reading order, and the checked write with
// its undo.
#include "writing/numbering.h"

#include <gtest/gtest.h>

#include <map>

#include "script/conversion_undo.h"
#include "script/text_helpers.h"
#include "support/fixture_book.h"

namespace quillstead::writing {
namespace {

using testing::exec_ok;

// Offsets are bytes, not characters. 第 takes three, so "第12章" has its number at 3, and an
// ideographic space in front moves it to 6. Only spaces may come before 第, and nothing but a
// number and spaces may stand between it and the unit.
TEST(NumberingParseTitleNumber, FindsTheNumberPart) {
  const struct {
    const char* title;
    // A title numbered in the other unit counts as having no number, so a 章 title is not touched
    // in a script draft or a 集 title in a novel.
    std::string_view unit;
    std::optional<std::string> part;  // the number part, when there is one
    std::size_t start = 0;            // its first byte
  } cases[] = {
      {"第12章 归来", kNovelUnit, "12", 3},
      {"  第 三 章", kNovelUnit, "三", 6},  // the spaces beside the number stay outside
      {"\u3000第七章", kNovelUnit, "七", 6},
      {"第二十章章末", kNovelUnit, "二十", 3},  // stops at the first unit
      {"第１２章", kNovelUnit, "１２", 3},
      {"第两百零〇章", kNovelUnit, "两百零〇", 3},
      {"第壹仟亿章", kNovelUnit, "壹仟亿", 3},
      {"第5集", kScriptUnit, "5", 3},
      {"第5集", kNovelUnit, std::nullopt},
      {"第3章", kScriptUnit, std::nullopt},
      {"第一卷第3章", kNovelUnit, std::nullopt},
      {"第章", kNovelUnit, std::nullopt},
      {"第  章", kNovelUnit, std::nullopt},
      {"序章", kNovelUnit, std::nullopt},
      {"楔子", kNovelUnit, std::nullopt},
      {"Chapter 3", kNovelUnit, std::nullopt},
      {"风起 第3章", kNovelUnit, std::nullopt},  // the number is not at the start
      {"第3a章", kNovelUnit, std::nullopt},
      {"第萬章", kNovelUnit, std::nullopt},  // not one of the numeral characters
      {"", kNovelUnit, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string_view title = c.title;
    const auto range = parse_title_number(title, c.unit);
    // Both sides must agree on whether there is a number. After this, an empty range means that
    // none was expected.
    ASSERT_EQ(range.has_value(), c.part.has_value()) << c.title;
    if (!range) continue;
    EXPECT_EQ(title.substr(range->start.value, range->end.value - range->start.value), *c.part)
        << c.title;
    EXPECT_EQ(range->start.value, c.start) << c.title;
  }
}

// ASCII and full-width digits keep their own form and are padded to the old width when the old
// number has leading zeros: "007" at 12 gives "012", while "09" at 123 simply grows. Everything
// else becomes a plain Chinese numeral, including mixtures such as "1二" and "1１". Variant
// characters are not kept, so "壹" at 2 gives "二".
TEST(NumberingReplacementNumber, KeepsTheFormOfTheOldNumber) {
  const struct {
    const char* old_part;
    std::uint32_t position;
    const char* want;
  } cases[] = {
      {"1", 12, "12"},
      {"01", 1, "01"},
      {"01", 12, "12"},
      {"007", 12, "012"},
      {"09", 123, "123"},
      {"１", 12, "１２"},
      {"０１", 3, "０３"},
      {"０１", 123, "１２３"},
      {"一", 12, "十二"},
      {"壹", 2, "二"},
      {"九十九", 100, "一百"},
      {"九十九", 10, "十"},
      {"两", 1010, "一千零一十"},
      {"1二", 3, "三"},
      {"1１", 3, "三"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(replacement_number(c.old_part, c.position), c.want)
        << c.old_part << " @" << c.position;
}

// The leading 一 of 一十 is dropped only at the very start, so 10 is 十 but 110 is 一百一十 and 10015 is
// 一万零一十五. A run of skipped places gives a single 零, and trailing zeros give none. The part above 万
// follows the same rule: 110000 is 十一 and 万, and 100000000 is 一万 and 万.
TEST(NumberingChineseNumeral, WritesTheRule) {
  const struct {
    std::uint64_t n;
    const char* want;
  } cases[] = {
      {0, "零"},
      {1, "一"},
      {7, "七"},
      {10, "十"},
      {11, "十一"},
      {19, "十九"},
      {20, "二十"},
      {101, "一百零一"},
      {110, "一百一十"},
      {1001, "一千零一"},
      {1010, "一千零一十"},
      {2000, "二千"},
      {10000, "一万"},
      {10001, "一万零一"},
      {10015, "一万零一十五"},
      {11000, "一万一千"},
      {100000, "十万"},
      {110000, "十一万"},
      {100000000, "一万万"},
      {20020, "二万零二十"},
  };
  for (const auto& c : cases) EXPECT_EQ(script::chinese_numeral(c.n), c.want) << c.n;
}

// Starts from a book without chapters or volumes, so tests can choose their own ids. Draft 1 is
// the base fixture's and takes the novel chapters, while draft 2 is added here for episodes.
class Numbering : public testing::FixtureBook {
 protected:
  void SetUp() override {
    exec_ok(conn, "DELETE FROM chapters; DELETE FROM volumes;");
    exec_ok(conn, "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧本', 1)");
  }

  // A failed ASSERT in a helper leaves only the helper, and the test itself goes on with the
  // failure recorded.
  void volume(std::int64_t id, std::int64_t sort, std::int64_t draft = 1) {
    ASSERT_TRUE(db::execute(
        conn, "INSERT INTO volumes (id, title, sort, draft_id) VALUES (?1, 'v', ?2, ?3)", id, sort,
        draft));
  }
  // An empty volume is stored as NULL and means a chapter outside every volume.
  void chapter(std::int64_t id, std::optional<std::int64_t> volume, std::int64_t sort,
               const std::string& title, std::int64_t draft = 1) {
    ASSERT_TRUE(db::execute(conn,
                            "INSERT INTO chapters (id, volume_id, title, sort, draft_id) "
                            "VALUES (?1, ?2, ?3, ?4, ?5)",
                            id, volume, title, sort, draft));
  }
  // Reads every draft and deleted rows too, so comparing two of these maps also shows a title
  // changed where none should be.
  std::map<std::int64_t, std::string> titles() {
    std::map<std::int64_t, std::string> out;
    auto st = conn.prepare("SELECT id, title FROM chapters");
    EXPECT_TRUE(st);
    while (st && st->step().value_or(false)) out[st->int64(0)] = st->text(1);
    return out;
  }
};

// Positions in draft 1 run 楔子 1, 第1章 2, 第01章 3, then into volume 10 with 第 3 章 4, 第九十九章 5, 第5章 6
// and 第3集 7. The chapters without a volume follow at 8 and 9. The deleted 第9章 takes no position.
TEST_F(Numbering, PlansInReadingOrderAndCountsUnnumberedTitles) {
  volume(10, 1);
  volume(11, 0);  // comes first by its sort
  chapter(1, 11, 0, "楔子");
  chapter(2, 11, 1, "第1章");
  chapter(3, 11, 2, "第01章");
  chapter(4, 11, 3, "第9章");
  exec_ok(conn, "UPDATE chapters SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = 4");
  chapter(5, 10, 0, " 第 3 章：风起");
  chapter(6, 10, 1, "第九十九章");
  chapter(7, 10, 2, "第5章");
  chapter(8, 10, 3, "第3集");             // another unit: left alone, still counted
  chapter(9, std::nullopt, 0, "第八章");  // no volume: after every volume
  chapter(10, std::nullopt, 1, "第007章");
  // Draft 2 is numbered on its own and never mixed in.
  volume(20, 0, 2);
  chapter(20, 20, 0, "第3章", 2);
  chapter(21, 20, 1, "第5集", 2);

  auto plan = plan_chapter_numbering(conn, 1);
  ASSERT_TRUE(plan) << plan.error().debug();
  // Only titles that change are listed. 第八章 already stands at 8, so chapter 9 is absent although
  // it was counted.
  const std::vector<TitleChange> want = {
      {2, "第1章", "第2章"},       {3, "第01章", "第03章"}, {5, " 第 3 章：风起", " 第 4 章：风起"},
      {6, "第九十九章", "第五章"}, {7, "第5章", "第6章"},   {10, "第007章", "第009章"},
  };
  EXPECT_EQ(*plan, want);

  auto script_plan = plan_chapter_numbering(conn, 2);
  ASSERT_TRUE(script_plan);
  // 第3章 is not in the script unit, so it keeps its title but uses up position 1, which makes the
  // episode after it 第2集.
  EXPECT_EQ(*script_plan, (std::vector<TitleChange>{{21, "第5集", "第2集"}}));
}

TEST_F(Numbering, NothingToRenameAndMissingDrafts) {
  chapter(1, std::nullopt, 0, "楔子");
  chapter(2, std::nullopt, 1, "第2章");
  auto plan = plan_chapter_numbering(conn, 1);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->empty());
  // An empty list is accepted for a live draft. The same empty list fails below, so the draft is
  // checked even when there is nothing to write.
  EXPECT_TRUE(apply_chapter_numbering(conn, 1, {}, false));

  exec_ok(conn, "UPDATE drafts SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = 2");
  // Draft 2 exists but is marked deleted and 99 was never added. Both give the same message.
  for (const std::int64_t draft : {2, 99}) {
    auto missing = plan_chapter_numbering(conn, draft);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "找不到这份稿，它可能已被删除");
    auto applied = apply_chapter_numbering(conn, draft, {}, false);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().text(), "找不到这份稿，它可能已被删除");
  }
}

// The last argument picks the direction: false writes the new titles, true puts the old ones back.
// Both take the same list, so a caller has to keep the applied plan to be able to undo it.
TEST_F(Numbering, AppliesOnceAndUndoes) {
  chapter(1, std::nullopt, 0, "楔子");
  chapter(2, std::nullopt, 1, "第1章 风起");
  chapter(3, std::nullopt, 2, "第2章");
  const auto before = titles();
  auto plan = plan_chapter_numbering(conn, 1);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->size(), 2u);

  ASSERT_TRUE(apply_chapter_numbering(conn, 1, *plan, false));
  EXPECT_EQ(titles(),
            (std::map<std::int64_t, std::string>{{1, "楔子"}, {2, "第2章 风起"}, {3, "第3章"}}));
  // Each call must close its own transaction, whether it succeeds or is refused.
  EXPECT_FALSE(conn.in_transaction());

  // The same list again: the fresh plan no longer holds these changes.
  auto again = apply_chapter_numbering(conn, 1, *plan, false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), kStaleNumbering);
  EXPECT_FALSE(conn.in_transaction());

  ASSERT_TRUE(apply_chapter_numbering(conn, 1, *plan, true));
  EXPECT_EQ(titles(), before);
  // A second undo finds the `before` titles, not the `after` ones.
  auto undo_again = apply_chapter_numbering(conn, 1, *plan, true);
  ASSERT_FALSE(undo_again);
  EXPECT_EQ(undo_again.error().text(), kUndoNumberingFailed);
}

// A list is taken whole or not at all. Moving or deleting 楔子 changes no title in the list, yet it
// makes 第1章 and 第2章 correct as they stand, so a fresh plan is empty and the old list is stale.
TEST_F(Numbering, RefusesListsThatNoLongerFitAndChangesNothing) {
  const struct {
    const char* name;
    bool undo;
    const char* setup;  // run after the preview (or after the apply, for an undo)
    bool add_other_draft;
    std::string_view want;
  } cases[] = {
      {"retitled since the preview", false, "UPDATE chapters SET title='第1章 雨' WHERE id=2",
       false, kStaleNumbering},
      {"reordered since the preview", false, "UPDATE chapters SET sort=9 WHERE id=1", false,
       kStaleNumbering},
      {"deleted since the preview", false,
       "UPDATE chapters SET deleted_at='2026-01-01T00:00:00Z' WHERE id=1", false, kStaleNumbering},
      {"a chapter of another draft", false, "", true, kStaleNumbering},
      {"undo after a retitle", true, "UPDATE chapters SET title='第九章' WHERE id=3", false,
       kUndoNumberingFailed},
      {"undo after a deletion", true,
       "UPDATE chapters SET deleted_at='2026-01-01T00:00:00Z' WHERE id=3", false,
       kUndoNumberingFailed},
      {"undo naming a chapter of another draft", true, "", true, kUndoNumberingFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same four chapters, so no setup carries over into the next.
    exec_ok(conn, "DELETE FROM chapters");
    chapter(1, std::nullopt, 0, "楔子");
    chapter(2, std::nullopt, 1, "第1章");
    chapter(3, std::nullopt, 2, "第2章");
    chapter(30, std::nullopt, 0, "第7集", 2);
    auto plan = plan_chapter_numbering(conn, 1);
    ASSERT_TRUE(plan);
    // An undo needs titles that were really applied, so this comes before the setup that disturbs
    // them.
    if (c.undo) {
      ASSERT_TRUE(apply_chapter_numbering(conn, 1, *plan, false));
    }
    // The added entry agrees with the present title of chapter 30: 第7集 is its old title when
    // applying and its new one when undoing. Comparing titles alone would let it through, so the
    // refusal has to come from the draft.
    if (c.add_other_draft)
      plan->push_back({30, c.undo ? "第1集" : "第7集", c.undo ? "第7集" : "第1集"});
    if (*c.setup) exec_ok(conn, c.setup);
    const auto kept = titles();
    auto r = apply_chapter_numbering(conn, 1, *plan, c.undo);
    ASSERT_FALSE(r);
    // A refusal has its own error kind, which callers can tell apart without reading the message.
    EXPECT_EQ(r.error().kind(), AppError::Kind::Lore);
    EXPECT_EQ(r.error().text(), c.want);
    // In the undo cases chapter 2 still fits its entry, but it must keep its title too when
    // another entry does not fit.
    EXPECT_EQ(titles(), kept);
    EXPECT_FALSE(conn.in_transaction());
  }
}

// RAISE(ABORT) takes back only the statement that failed and leaves SQLite's transaction open.
// Restoring the title of chapter 2 and closing the transaction is therefore up to
// apply_chapter_numbering.
TEST_F(Numbering, AFailingWriteLeavesEveryTitle) {
  chapter(1, std::nullopt, 0, "楔子");
  chapter(2, std::nullopt, 1, "第1章");
  chapter(3, std::nullopt, 2, "第2章");
  auto plan = plan_chapter_numbering(conn, 1);
  ASSERT_TRUE(plan);
  // The second of the two writes fails after the first went through.
  exec_ok(conn,
          "CREATE TEMP TRIGGER refuse BEFORE UPDATE OF title ON chapters WHEN NEW.id = 3 "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // Taken after the trigger is in place and before any write, so it holds 第1章 and 第2章.
  const auto kept = titles();
  auto r = apply_chapter_numbering(conn, 1, *plan, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "读写书籍文件时出错：refused");
  EXPECT_EQ(titles(), kept);
  EXPECT_FALSE(conn.in_transaction());
}

// An episode's hash covers its title, so a rename alone would make the stored record look out of
// date. Numbering has to update the hash in that record along with the title.
TEST_F(Numbering, EpisodesKeepTheConversionUndoRecordInStep) {
  chapter(40, std::nullopt, 0, "第9集 开端", 2);
  chapter(41, std::nullopt, 1, "第二集", 2);  // already right
  script::ConversionUndo record;
  record.path = "x";
  ASSERT_TRUE(script::note_episode_in_undo(record, conn, 40));
  // The record must be stored in the book before the rename, because that stored copy is the one
  // numbering updates. The local one keeps the hash from before.
  ASSERT_TRUE(script::save_conversion_undo(record, conn));

  auto plan = plan_chapter_numbering(conn, 2);
  ASSERT_TRUE(plan);
  ASSERT_EQ(*plan, (std::vector<TitleChange>{{40, "第9集 开端", "第1集 开端"}}));
  ASSERT_TRUE(apply_chapter_numbering(conn, 2, *plan, false));
  EXPECT_EQ(titles()[40], "第1集 开端");

  // The record now holds the episode's hash under its new title, so the
  // conversion's undo still sees it as untouched.
  auto episode = script::load_script_episode(conn, 40);
  ASSERT_TRUE(episode);
  auto stored = script::load_conversion_undo(conn);
  ASSERT_TRUE(stored && *stored);
  ASSERT_EQ((*stored)->episodes.size(), 1u);
  EXPECT_EQ((*stored)->episodes[0].hash, episode->hash);
  // The local record still has the hash of the old title. That it differs proves the rename
  // changed the hash, so the match above comes from an update and not from a hash that ignores
  // titles.
  EXPECT_NE(record.episodes[0].hash, episode->hash);

  ASSERT_TRUE(apply_chapter_numbering(conn, 2, *plan, true));
  EXPECT_EQ(titles()[40], "第9集 开端");
}

}  // namespace
}  // namespace quillstead::writing
