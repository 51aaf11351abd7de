/*
 * Tests the due places planned for clues: their JSON form, the draft and chapter order they are
 * counted in, and how they are set, shifted and checked. A date names a chapter by id, or a place
 * counted from 1, or nothing. Applying a place that the draft already reaches stores the id of the
 * chapter found there, and a larger one stays a number. The table tests first write a known date,
 * then call the function and read the row back, so a refusal must leave the old date standing. A
 * successful apply or shift answers with the date it replaced.
 */
#include "foreshadow/due.h"

#include <gtest/gtest.h>

#include <limits>

#include "chapters/catalogue.h"
#include "foreshadow/registry_base.h"
#include "support/due_book.h"
#include "support/fixture_book.h"

namespace quillstead::foreshadow {
namespace {

using json::Json;

// Ten chapters 101…110 in the novel draft (109 deleted, so nine live, 110
// ninth), two episodes of a screenplay draft; clue 1 heads a group with
// member 4, clue 2 stands alone, clue 3 sits in the screenplay draft.
class DueDates : public testing::FixtureBook {
 protected:
  void SetUp() override {
    testing::exec_ok(conn, testing::kDueBook);
    // With 109 deleted, ids and places part: 110 stands at place 9, so code that derives a place
    // from the id fails.
    testing::exec_ok(conn,
                     "UPDATE chapters SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = 109");
  }
  // After a failed read the test is already marked as failed, and the empty date merely lets it
  // run on.
  DueDate stored(std::int64_t clue) {
    auto due = read_due_date(conn, clue);
    EXPECT_TRUE(due) << due.error().debug();
    return due.value_or(DueDate{});
  }
  // Writes without the conversion that apply does, so a case can start from a row such as
  // planned(4), which apply would have stored as chapter 104.
  void store(std::int64_t clue, const DueDate& due) {
    auto w = write_due_date(conn, clue, due);
    ASSERT_TRUE(w) << w.error().debug();
  }
  std::vector<std::int64_t> order() { return *due_draft_chapters(conn, 1); }
};

// The default source is also what apply stores when it is given none, so an expected date without
// an explicit source reads as set by the author.
DueDate chapter(std::int64_t id, std::optional<std::string> source = "author") {
  return {id, std::nullopt, std::move(source)};
}
DueDate planned(std::uint64_t n, std::optional<std::string> source = "author") {
  return {std::nullopt, n, std::move(source)};
}

TEST(DueDateJson, ReadsLooselyWritesAllThreeKeys) {
  struct Case {
    const char* text;
    std::optional<DueDate> want;  // none: refused
  };
  // A missing key and an explicit null read alike and unknown keys are ignored, but a value of the
  // wrong type refuses the whole date, as does anything that is not an object.
  const Case cases[] = {
      {R"({})", DueDate{}},
      {R"({"chapterId":null,"ordinal":null,"source":null})", DueDate{}},
      {R"({"ordinal":3,"source":"weave","extra":[1]})", planned(3, "weave")},
      {R"({"chapterId":57})", chapter(57, std::nullopt)},
      {R"({"ordinal":-1})", std::nullopt},
      {R"({"ordinal":1.5})", std::nullopt},
      {R"({"chapterId":"57"})", std::nullopt},
      {R"({"source":7})", std::nullopt},
      {R"([57,null,null])", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = read_due_date_json(Json::parse(c.text));
    // Fatal on purpose: once both sides agree, a parsed date means that want holds one too, so
    // both can be dereferenced.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.text;
    }
  }
  // Compared as text, so the order of the keys is fixed as well, and an absent field must appear
  // as null.
  EXPECT_EQ(serialize_due_date(chapter(57)).dump(),
            R"({"chapterId":57,"ordinal":null,"source":"author"})");
  EXPECT_EQ(serialize_due_date(DueDate{}).dump(),
            R"({"chapterId":null,"ordinal":null,"source":null})");
  EXPECT_EQ(serialize_due_date(planned(12, std::nullopt)).dump(),
            R"({"chapterId":null,"ordinal":12,"source":null})");
}

TEST_F(DueDates, ClueDraftIsThatOfTheGroupsOwnPassage) {
  EXPECT_EQ(clue_draft_id(conn, 1), 1);
  EXPECT_EQ(clue_draft_id(conn, 3), 2);
  // A merged member is no group of its own, and an unknown id is nothing.
  for (std::int64_t id : {4, 99})
    EXPECT_EQ(clue_draft_id(conn, id).error(), AppError::lore(std::string(kClueChanged))) << id;
  // The same unknown id is a database error here, whereas the draft lookup above answers that the
  // clue has changed.
  EXPECT_EQ(read_due_date(conn, 99).error().kind(), AppError::Kind::Database);
  // 110 follows 108 directly, as a deleted chapter leaves no gap in the order.
  EXPECT_EQ(order(), (std::vector<std::int64_t>{101, 102, 103, 104, 105, 106, 107, 108, 110}));
  EXPECT_EQ(due_draft_chapters(conn, 7).error().text(), "找不到这份稿，它可能已被删除");
}

TEST_F(DueDates, ChapterOrderIsTheCatalogues) {
  // Volumes out of id order, one of another draft, and chapters in none.
  testing::exec_ok(conn, R"sql(
    DELETE FROM volumes;
    INSERT INTO volumes (id, title, sort, draft_id) VALUES (1, '下', 2, 1), (2, '上', 1, 1), (3, '外', 0, 2);
    UPDATE chapters SET volume_id = 1 WHERE id IN (101, 102);
    UPDATE chapters SET volume_id = 2, sort = 9 - sort WHERE id IN (103, 104, 105);
    UPDATE chapters SET volume_id = 3 WHERE id = 106;
  )sql");
  // Volume 2 sorts first and its chapters were reversed, giving 105, 104, 103; volume 1 adds 101
  // and 102. Chapter 106 sits in a volume of another draft and is listed with the chapters that
  // have none. The comparison with the catalogue keeps the two orders from drifting apart.
  auto ours = due_draft_chapters(conn, 1);
  ASSERT_TRUE(ours) << ours.error().debug();
  EXPECT_EQ(*ours, (std::vector<std::int64_t>{105, 104, 103, 101, 102, 106, 107, 108, 110}));
  EXPECT_EQ(*ours, *chapters::draft_chapter_ids(conn, 1));
  EXPECT_EQ(*due_draft_chapters(conn, 2), *chapters::draft_chapter_ids(conn, 2));
}

TEST_F(DueDates, ApplyChecksConvertsAndAnswersThePreviousDate) {
  struct Case {
    const char* name;
    DueDate before;
    DueDate due;
    std::optional<DueDate> stored;  // none: InvalidOrder, nothing written
  };
  // The draft has nine live chapters, so place 9 becomes chapter 110 while place 12 stays a
  // number. Numbers from 1 to 99999 are accepted. A chapter named by id needs to belong to the
  // clue's draft but not to be live, which is why 109 passes and 201 does not.
  const Case cases[] = {
      {"a number within the chapters becomes that chapter",
       {},
       planned(3, "weave"),
       chapter(103, "weave")},
      {"places count live chapters only", {}, planned(9, std::nullopt), chapter(110)},
      {"a number beyond them stays planned", {}, planned(12, std::nullopt), planned(12)},
      {"the largest number", {}, planned(99999), planned(99999)},
      {"a chapter of the draft", planned(4), chapter(105, std::nullopt), chapter(105)},
      {"a deleted chapter row still counts", {}, chapter(109, "weave"), chapter(109, "weave")},
      {"a clear drops the source", chapter(104), DueDate{std::nullopt, std::nullopt, "weave"},
       DueDate{}},
      {"chapter and number together", chapter(104), DueDate{105, 3, "author"}, std::nullopt},
      {"number 0", chapter(104), planned(0), std::nullopt},
      {"number 100000", chapter(104), planned(100000), std::nullopt},
      {"a chapter of another draft", chapter(104), chapter(201), std::nullopt},
      {"no such chapter", chapter(104), chapter(999), std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case resets clue 2, so no case depends on the one before it.
    store(2, c.before);
    auto answered = apply_due_date(conn, 2, c.due);
    if (c.stored) {
      ASSERT_TRUE(answered) << c.name << ": " << answered.error().debug();
      EXPECT_EQ(*answered, c.before) << c.name;
      EXPECT_EQ(stored(2), *c.stored) << c.name;
    } else {
      ASSERT_FALSE(answered) << c.name;
      EXPECT_EQ(answered.error(), AppError::invalid_order()) << c.name;
      EXPECT_EQ(stored(2), c.before) << c.name;
    }
  }
}

TEST_F(DueDates, ApplyRefusalsOfOtherKinds) {
  store(1, chapter(102));
  EXPECT_EQ(apply_due_date(conn, 4, planned(3)).error(), AppError::lore(std::string(kClueChanged)));
  // An unknown source is refused as a database error, not as InvalidOrder, and the date stored
  // before survives it.
  auto bad_source = apply_due_date(conn, 1, planned(3, "plan"));
  ASSERT_FALSE(bad_source);
  EXPECT_EQ(bad_source.error().kind(), AppError::Kind::Database);
  EXPECT_EQ(stored(1), chapter(102));
  // A restore writes what it is given, and the table still checks it.
  auto both = write_due_date(conn, 1, DueDate{103, 4, std::nullopt});
  EXPECT_EQ(both.error().kind(), AppError::Kind::Database);
  EXPECT_EQ(stored(1), chapter(102));
}

TEST_F(DueDates, ShiftCountsFromTheDueThenTheNumberThenTheStart) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    DueDate before;
    std::int64_t by;
    std::optional<std::int64_t> from;
    std::optional<DueDate> stored;  // none: InvalidOrder
  };
  // The count starts at the place of the due date, else at the start chapter. Chapter 108 is place
  // 8, and 8 + 3 = 11 lies past the nine live chapters, so it is stored as a number. In the second
  // case 102 has a place of its own, so the start chapter 110 is ignored: 2 + 3 = 5 gives 105.
  // Results below 1 are raised to 1, and a shift stores "author" even where the old source was
  // "weave".
  const Case cases[] = {
      {"past the written chapters", chapter(108, "weave"), 3, std::nullopt, planned(11)},
      {"within them", chapter(102), 3, 110, chapter(105)},
      {"by nothing rewrites the place", planned(5, "weave"), 0, std::nullopt, chapter(105)},
      {"never before the first chapter", chapter(105), -20, std::nullopt, chapter(101)},
      {"from the start chapter without a due date", {}, 1, 110, planned(10)},
      {"a due chapter out of the order counts from the start", chapter(109), 1, 101, chapter(102)},
      {"nothing to count from", {}, 1, std::nullopt, std::nullopt},
      {"a start chapter out of the order", {}, 1, 109, std::nullopt},
      {"saturates, then is past the limit", planned(99999), kMax, std::nullopt, std::nullopt},
      {"far below the first", planned(3), std::numeric_limits<std::int64_t>::min(), std::nullopt,
       chapter(101)},
  };
  const auto chapters = order();
  for (const auto& c : cases) {
    store(2, c.before);
    auto answered = shift_due_date(conn, 2, c.before, c.by, c.from, 1, chapters);
    if (c.stored) {
      ASSERT_TRUE(answered) << c.name << ": " << answered.error().debug();
      EXPECT_EQ(*answered, c.before) << c.name;
      EXPECT_EQ(stored(2), *c.stored) << c.name;
    } else {
      EXPECT_EQ(answered.error(), AppError::invalid_order()) << c.name;
      EXPECT_EQ(stored(2), c.before) << c.name;
    }
  }
}

TEST_F(DueDates, PositionsAndTheUndoCheck) {
  const auto chapters = order();
  // A chapter's place is its index in the given list plus one, so a chapter missing from the list
  // has none; a planned number is its own place.
  EXPECT_EQ(due_position(chapter(110), chapters), 9u);
  EXPECT_EQ(due_position(chapter(109), chapters), std::nullopt);
  EXPECT_EQ(due_position(planned(4), chapters), 4u);
  EXPECT_EQ(due_position(DueDate{}, chapters), std::nullopt);

  // The number after the connection is a draft here, not a clue: chapter 201 passes for draft 2
  // and fails for draft 1, while apply refuses it for clue 2. The deleted chapter 109 passes, so
  // an undo can bring back a date that points at it.
  EXPECT_TRUE(check_due_date(conn, 1, chapter(109, std::nullopt)));
  EXPECT_TRUE(check_due_date(conn, 1, DueDate{}));
  EXPECT_TRUE(check_due_date(conn, 2, chapter(201)));
  for (const auto& due : {chapter(201), DueDate{103, 2, std::nullopt}, planned(0), planned(100000)})
    EXPECT_EQ(check_due_date(conn, 1, due).error(), AppError::invalid_order());
}

TEST_F(DueDates, MuteFlagReadsAsABoolean) {
  EXPECT_EQ(read_dormant_muted(conn, 1), false);
  testing::exec_ok(conn, "UPDATE foreshadow_registry_clues SET dormant_muted = 1 WHERE id = 1");
  EXPECT_EQ(read_dormant_muted(conn, 1), true);
  // An unknown clue is an error and does not read as unmuted.
  EXPECT_EQ(read_dormant_muted(conn, 99).error().kind(), AppError::Kind::Database);
}

}  // namespace
}  // namespace quillstead::foreshadow
