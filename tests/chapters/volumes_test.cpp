/*
 * Exercises the edits on volumes and on the order of chapters: creating, renaming and deleting
 * volumes, moving a chapter, and renumbering a volume. Most tests start from the rows that seed
 * writes, call one edit and compare the rows through sorts. Chapter order lives in the sort
 * column, which may be negative or have gaps until a reorder numbers it from 0. Refused edits must
 * leave the rows as they were and no transaction open.
 */
#include "chapters/volumes.h"

#include <gtest/gtest.h>

#include "chapters/catalogue.h"
#include "work/steps_fixture.h"

namespace quillstead::chapters {
namespace {

using work::steps_testing::StepBook;

// Gives one "id:sort@volume " part per row, in id order, with "-" for no volume and a space after
// each part, the last included. The where text goes straight into the SQL, so "1" selects every
// chapter, deleted ones too.
std::string sorts(StepBook& book, const std::string& where) {
  auto st =
      book.conn.prepare("SELECT id, sort, volume_id FROM chapters WHERE " + where + " ORDER BY id");
  EXPECT_TRUE(st.has_value());
  std::string out;
  // A failed step ends the loop just as the last row does, so it would show up as missing parts in
  // the compared string.
  while (st && st->step().value_or(false))
    out += std::to_string(st->int64(0)) + ":" + std::to_string(st->int64(1)) + "@" +
           (st->is_null(2) ? "-" : std::to_string(st->int64(2))) + " ";
  return out;
}

// The search starts at the volume count plus one, and the sort is the largest plus one. With 第一卷
// at 0 and 第三卷 at 4, it tries 第三卷, finds it taken, and gives 第四卷 at sort 5. A lone volume at -3
// leads to -2, so the sort is not raised to zero.
TEST(CreateVolume, TakesTheFirstFreeNumberFromTheCountOn) {
  const struct {
    const char* existing;  // titles of draft 1's volumes
    const char* want;
    std::int64_t sort;
  } cases[] = {
      {"", "第一卷", 0},
      {"('第一卷', 0), ('第三卷', 4)", "第四卷", 5},
      {"('第二卷', 0)", "第三卷", 1},
      {"('第一卷', -3)", "第二卷", -2},
  };
  for (const auto& c : cases) {
    StepBook book(51);
    // A screenplay draft's volume counts for nothing.
    book.exec(
        "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧', 1);"
        "INSERT INTO volumes (title, sort, draft_id) VALUES ('第二卷', 50, 2);");
    // With no titles given, the INSERT would have nothing after VALUES and be invalid SQL.
    if (*c.existing)
      book.exec(std::string("INSERT INTO volumes (title, sort) VALUES ") + c.existing);
    auto got = create_volume(book.conn);
    ASSERT_TRUE(got.has_value()) << got.error().debug();
    EXPECT_EQ(got->title, c.want) << c.existing;
    EXPECT_EQ(
        catalogue_volume_json(*got).dump(),
        R"({"id":)" + std::to_string(*got->id) + R"(,"title":")" + c.want + R"(","chapters":[]})");
    EXPECT_EQ(book.int64("SELECT sort FROM volumes WHERE id = " + std::to_string(*got->id)),
              c.sort);
    EXPECT_EQ(book.int64("SELECT draft_id FROM volumes WHERE id = " + std::to_string(*got->id)), 1);
    EXPECT_FALSE(book.conn.in_transaction());
  }
}

void seed(StepBook& book) {
  book.exec(R"sql(
    PRAGMA foreign_keys = ON;
    INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧本', 1);
    INSERT INTO volumes (id, title, sort, draft_id) VALUES (1, '上', 0, 1), (2, '下', 1, 1),
      (3, '空', 2, 1), (4, '剧本', 0, 2), (5, '残', 3, 1);
    INSERT INTO chapters (id, volume_id, title, sort, deleted_at, draft_id) VALUES
      (1, 1, 'a', 0, NULL, 1), (2, 1, 'b', 1, NULL, 1), (3, 1, 'c', 2, NULL, 1),
      (4, 1, 'd', 3, NULL, 1), (5, 1, 'e', 4, NULL, 1),
      (6, 2, 'f', 0, NULL, 1), (7, 5, 'g', 3, 'x', 1), (8, 5, 'h', 7, 'x', 1),
      (9, 4, 'ep', 0, NULL, 2), (10, NULL, 'i', 5, NULL, 1), (11, NULL, 'j', 6, NULL, 1),
      (12, 2, 'k', 1, 'x', 1);
  )sql");
}

// Volumes 1 (chapters at sorts 0 to 4), 2 (one live, one deleted), 3 (empty),
// 5 (only deleted chapters at sorts 3 and 7) of draft 1; volume 4 of draft 2.
class Volumes : public ::testing::Test {
 protected:
  StepBook book{51};
  // Each TEST_F gets its own freshly seeded book, so the edits of one test never reach another.
  void SetUp() override { seed(book); }
};

// Trimming covers the ideographic space U+3000 as well as blanks and tabs, but leaves an inner
// line break alone. A title with nothing left becomes 无题. Volume 4 exists in draft 2, yet gets the
// same error as the missing 99.
TEST_F(Volumes, RenameTrimsAndOnlyTouchesDraftOne) {
  const struct {
    std::int64_t volume;
    const char* title;
    std::expected<std::string, AppError> want;
  } cases[] = {
      {1, "  新卷名 \t", "新卷名"},
      {1, " \u3000 ", "无题"},
      {2, "下", "下"},  // the current title counts as a match
      {3, "上\n下", "上\n下"},
      {4, "剧", std::unexpected(AppError::volume_not_found())},
      {99, "x", std::unexpected(AppError::volume_not_found())},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rename_volume(book.conn, c.volume, c.title), c.want) << c.title;
  EXPECT_EQ(book.text("SELECT title FROM volumes WHERE id = 4"), "剧本");
}

TEST_F(Volumes, DeleteRefusesAVolumeWithLiveChapters) {
  EXPECT_EQ(delete_volume(book.conn, 2).error(), AppError::volume_not_empty());
  // Volume 4 belongs to draft 2 and is refused for its live episode, not as missing: unlike
  // renaming, deleting does not stop at draft 1.
  EXPECT_EQ(delete_volume(book.conn, 4).error(), AppError::volume_not_empty());
  EXPECT_EQ(delete_volume(book.conn, 99).error(), AppError::volume_not_found());
  EXPECT_EQ(book.int64("SELECT COUNT(*) FROM volumes"), 5);
  // Only deleted chapters: the volume goes and they are left without one.
  ASSERT_TRUE(delete_volume(book.conn, 5).has_value());
  EXPECT_EQ(sorts(book, "id IN (7, 8)"), "7:3@- 8:7@- ");
  ASSERT_TRUE(delete_volume(book.conn, 3).has_value());
  EXPECT_EQ(book.int64("SELECT COUNT(*) FROM volumes"), 3);
  EXPECT_FALSE(book.conn.in_transaction());
}

// The start is the volume's smallest sort minus one and the end its largest plus one, or 0 in an
// empty volume. Deleted chapters count: volume 5 holds only those, at 3 and 7, so its ends are 2
// and 8. Chapter 3 moves within its own volume, from 2 to 5.
TEST(MoveChapter, ToEitherEndOfTheVolume) {
  const struct {
    std::int64_t chapter, volume;
    bool to_start;
    std::int64_t want_sort;
  } cases[] = {
      {6, 1, true, -1}, {6, 1, false, 5},  {1, 3, true, 0},  {2, 3, false, 0},
      {10, 5, true, 2}, {11, 5, false, 8}, {3, 1, false, 5},
  };
  for (const auto& c : cases) {
    // Each case needs the seeded rows again: two cases move chapter 6, and two expect volume 3 to
    // be empty.
    StepBook book(51);
    seed(book);
    ASSERT_TRUE(move_chapter(book.conn, c.chapter, c.volume, c.to_start).has_value());
    EXPECT_EQ(sorts(book, "id = " + std::to_string(c.chapter)),
              std::to_string(c.chapter) + ":" + std::to_string(c.want_sort) + "@" +
                  std::to_string(c.volume) + " ")
        << c.chapter << " → " << c.volume;
  }
}

TEST_F(Volumes, BadMovesAndOrdersChangeNothing) {
  const std::string before = sorts(book, "1");
  // Chapter and volume are both missing here; the volume's error wins, so callers can rely on that
  // order.
  EXPECT_EQ(move_chapter(book.conn, 99, 98, true).error(), AppError::volume_not_found());
  EXPECT_EQ(move_chapter(book.conn, 1, 4, true).error(),
            AppError::volume_not_found());  // draft 2's
  EXPECT_EQ(move_chapter(book.conn, 7, 1, true).error(), AppError::chapter_not_found());  // deleted
  EXPECT_EQ(move_chapter(book.conn, 9, 1, true).error(),
            AppError::chapter_not_found());  // draft 2's
  // Volume 1 has the live chapters 1 to 5. In turn the orders lack one, add one of another volume,
  // repeat one at the right length, swap in a foreign id at the right length, repeat one beside a
  // full set, and name none.
  const std::vector<std::vector<std::int64_t>> bad_orders = {
      {1, 2, 3, 4}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 4}, {1, 2, 3, 4, 12}, {5, 4, 3, 2, 2, 1}, {}};
  for (const auto& ids : bad_orders)
    EXPECT_EQ(reorder_chapters(book.conn, 1, ids).error(), AppError::invalid_order());
  // Chapter 12 does belong to volume 2 but is deleted, so an order may not name it.
  const std::vector<std::int64_t> with_deleted = {6, 12};
  EXPECT_EQ(reorder_chapters(book.conn, 2, with_deleted).error(), AppError::invalid_order());
  EXPECT_EQ(sorts(book, "1"), before);
  EXPECT_FALSE(book.conn.in_transaction());
}

TEST_F(Volumes, ReorderRenumbersTheLiveChaptersOfOneVolume) {
  // A chapter's place in the list becomes its sort: 5 goes to 0, 3 to 1, 1 to 2, 2 to 3, and 4
  // stays at 4.
  const std::vector<std::int64_t> order = {5, 3, 1, 2, 4};
  ASSERT_TRUE(reorder_chapters(book.conn, 1, order).has_value());
  EXPECT_EQ(sorts(book, "volume_id = 1"), "1:2@1 2:3@1 3:1@1 4:4@1 5:0@1 ");
  // No volume: draft 1's chapters without one, nothing else.
  const std::vector<std::int64_t> loose = {11, 10};
  ASSERT_TRUE(reorder_chapters(book.conn, std::nullopt, loose).has_value());
  EXPECT_EQ(sorts(book, "volume_id IS NULL"), "10:1@- 11:0@- ");
  // A volume without live chapters takes the empty order; a deleted chapter
  // keeps its sort.
  ASSERT_TRUE(reorder_chapters(book.conn, 5, {}).has_value());
  const std::vector<std::int64_t> one = {6};
  ASSERT_TRUE(reorder_chapters(book.conn, 2, one).has_value());
  EXPECT_EQ(sorts(book, "volume_id = 2"), "6:0@2 12:1@2 ");
  // A screenplay volume is named by id and renumbered too.
  const std::vector<std::int64_t> episode = {9};
  // Volume 4 is draft 2's, which rename_volume and move_chapter refuse.
  EXPECT_TRUE(reorder_chapters(book.conn, 4, episode).has_value());
}

// The catalogue's edits and reads come back to the same statements: after a
// first round nothing is prepared again.
TEST_F(Volumes, RepeatedEditsAndReadsPrepareNothingNew) {
  std::uint64_t before = 0;
  for (int round = 0; round < 2; ++round) {
    // The count is taken once round 0 has run every call, so any statement prepared in round 1
    // makes the final comparison fail.
    if (round == 1) before = book.conn.prepare_count();
    auto made = create_volume(book.conn);
    ASSERT_TRUE(made) << made.error().debug();
    // Round 0 moves to the start here and to the end further down, so both directions have run
    // before the count is taken.
    ASSERT_TRUE(move_chapter(book.conn, 6, *made->id, round == 0));
    ASSERT_TRUE(rename_volume(book.conn, *made->id, "新卷"));
    const std::int64_t order[] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(reorder_chapters(book.conn, 1, order));
    ASSERT_TRUE(load_draft_catalogue(book.conn, 1));
    // Chapter 6 has to leave the new volume first, since delete_volume refuses one with live
    // chapters.
    ASSERT_TRUE(move_chapter(book.conn, 6, 2, false));
    ASSERT_TRUE(delete_volume(book.conn, *made->id));
  }
  EXPECT_EQ(book.conn.prepare_count(), before);
}

// Length and membership are not enough: {1, 1} against {1, 2} passes both, so repeats must be
// caught as well. Two empty lists match, which lets a volume without live chapters take an empty
// order.
TEST(IsPermutationOf, Cases) {
  const struct {
    std::vector<std::int64_t> ordered, live;
    bool want;
  } cases[] = {
      {{}, {}, true},       {{2, 1}, {1, 2}, true},     {{1, 1}, {1, 2}, false},
      {{1}, {1, 2}, false}, {{1, 2, 3}, {1, 2}, false}, {{1, 3}, {1, 2}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_permutation_of(c.ordered, c.live), c.want);
}

}  // namespace
}  // namespace quillstead::chapters
