/*
 * Checks how stored relation observations are read back, from rows inserted into a scratch book.
 * The fixture makes two chapters and two person cards, each test inserts rows with observe, and
 * the loaders are then called on the same connection. Loading is covered for order, soft-deleted
 * chapters, empty requests and unreadable rows. The last two tests cover the query for an observed
 * revelation and the step that turns the two people of a change into roster persons.
 */
#include "relations/observations.h"

#include <gtest/gtest.h>

#include "relations/relation_fixture.h"

namespace quillstead::relations {
namespace {

using relation_testing::payload;
using relation_testing::ref;

class ObservationsTest : public relation_testing::RelationFixture {
 public:
  void SetUp() override {
    // The run of numerals sets the offsets: 林照 starts after 7 characters here and after 5 in c2.
    // Offsets count characters, as 7 characters of this text would be 21 bytes in UTF-8.
    c1 = chapter("一二三四五六七林照与沈砚争执。");
    c2 = chapter("一二三四五林照与沈砚和好。");
    lin = card("林照");
    shen = card("沈砚");
  }
  // Carries no revelation and no review, so a row built from it is readable and undecided unless
  // the test passes a decision.
  std::string plain() { return payload(ref("林照", lin), ref("沈砚", shen), "争执"); }

  // Keeps the order the loader returned, which is what the callers compare. A failed load is
  // recorded as a test failure and gives an empty list.
  std::vector<std::int64_t> ids(ObservationKey key, const std::vector<std::int64_t>& of) {
    std::vector<std::int64_t> out;
    auto rows = load_relation_observations(conn, key, of);
    EXPECT_TRUE(rows.has_value()) << (rows ? "" : rows.error().debug());
    if (rows)
      for (const auto& r : *rows) out.push_back(r.id);
    return out;
  }

  std::int64_t c1 = 0, c2 = 0, lin = 0, shen = 0;
};

// Sorting runs across chapters: offsets 0, 5 and 7 give start, early, late, although early lies in
// the other chapter. Grouping by chapter would give start, late, early, and insertion order late,
// early, start.
TEST_F(ObservationsTest, RowsOfLiveChaptersInterleavedByOffset) {
  const std::int64_t late = observe(c1, "林照与沈砚争执", plain());   // offset 7
  const std::int64_t early = observe(c2, "林照与沈砚和好", plain());  // offset 5
  // The decision marks the row ignored and the last argument stores it as not observed. The loader
  // still returns it, so filtering is left to its callers.
  const std::int64_t start = observe(c1, "一二三", plain(), R"({"ignored":true})", false);
  EXPECT_EQ(ids(ObservationKey::Chapter, {c1, c2}),
            (std::vector<std::int64_t>{start, early, late}));
  // The requested ids come as late, start; the result follows the offsets, not the request.
  EXPECT_EQ(ids(ObservationKey::Id, {late, start}), (std::vector<std::int64_t>{start, late}));

  auto rows = load_relation_observations(conn, ObservationKey::Id, {late, start});
  const ObservationRow& ignored = (*rows)[0];
  EXPECT_TRUE(ignored.review.ignored);
  EXPECT_FALSE(ignored.observed);
  EXPECT_EQ(ignored.start_offset, 0u);
  const ObservationRow& undecided = (*rows)[1];
  EXPECT_EQ(undecided.start_offset, 7u);
  EXPECT_EQ(undecided.quote, "林照与沈砚争执");
  EXPECT_EQ(undecided.chapter_id, c1);
  EXPECT_EQ(undecided.payload.change.label, "争执");
  // A row stored without a decision reads as a review with all its flags unset, not as an error.
  EXPECT_FALSE(undecided.review.ignored || undecided.review.adopted ||
               undecided.review.auto_written || undecided.review.correction ||
               undecided.review.kept_conflict);

  // Soft-deleting the chapter hides its row from the load although the observation itself is
  // untouched.
  run("UPDATE chapters SET deleted_at = '2026-01-01' WHERE id = ?1", c2);
  EXPECT_EQ(ids(ObservationKey::Chapter, {c1, c2}), (std::vector<std::int64_t>{start, late}));
}

TEST_F(ObservationsTest, AnEmptyListReadsNothing) {
  // The count of prepared statements proves that an empty list returns before any SQL is built,
  // which an empty result alone would not show.
  const auto before = conn.prepare_count();
  auto rows = load_relation_observations(conn, ObservationKey::Chapter, {});
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows->empty());
  EXPECT_EQ(conn.prepare_count(), before);
}

// One bad row fails the whole load instead of being skipped, even with a readable row beside it.
TEST_F(ObservationsTest, AnUnreadableRowFailsTheRead) {
  struct Case {
    const char* what;
    std::string payload;
    std::optional<std::string> decision;
  };
  const Case cases[] = {
      {"payload without a change", "{}", std::nullopt},
      {"payload that is no JSON", "争执", std::nullopt},
      {"review without ignored", plain(), R"({"adopted":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's bad row, which would otherwise fail this load too.
    run("DELETE FROM relation_observations");
    observe(c1, "争执", plain());
    const std::int64_t bad = observe(c1, "林照", c.payload, c.decision);
    auto rows = load_relation_observations(conn, ObservationKey::Chapter, {c1});
    ASSERT_FALSE(rows.has_value());
    EXPECT_EQ(rows.error().kind(), AppError::Kind::Database);
    // bad - 1 is the readable row inserted just before, so the failure above comes from the bad
    // row alone.
    EXPECT_TRUE(load_relation_observations(conn, ObservationKey::Id, {bad - 1}).has_value());
  }
}

TEST_F(ObservationsTest, WhetherAnyRevelationIsObserved) {
  const std::string revealing =
      payload(ref("林照", lin), ref("沈砚", shen), "争执",
              R"(,"revelation":{"kind":"staged","reference":"争执","chapterOrdinal":null})");
  EXPECT_FALSE(*any_revelation_observed(conn));
  // This payload would fail load_relation_observations, but the revelation query has to pass over
  // it and answer false.
  observe(c1, "争执", "not json");
  observe(c1, "林照", plain());
  // Holds a revelation but is stored as not observed, so it does not count. The row in c2 below
  // has both, and stops counting once its chapter is deleted.
  observe(c1, "沈砚", revealing, std::nullopt, false);
  EXPECT_FALSE(*any_revelation_observed(conn));
  observe(c2, "和好", revealing);
  EXPECT_TRUE(*any_revelation_observed(conn));
  run("UPDATE chapters SET deleted_at = '2026-01-01' WHERE id = ?1", c2);
  EXPECT_FALSE(*any_revelation_observed(conn));
}

// A card id decides over the written name: "x" with the id of 林照 is 林照, hence the same person
// twice. Without an id the name is looked up, as for 沈砚 in the first case.
TEST_F(ObservationsTest, TheTwoPeopleOfAChange) {
  struct Case {
    const char* what;
    const char* from;
    std::int64_t from_id;  // 0: none
    const char* to;
    std::int64_t to_id;
    const char* problem;  // nullptr: both resolve
  };
  const Case cases[] = {
      {"two cards", "林照", lin, "沈砚", 0, nullptr},
      {"one person twice", "林照", 0, "x", lin, "这两个称呼可能是同一个人物"},
      {"a pronoun", "他", 0, "林照", lin, "称呼指向的人物待核对"},
      {"a deleted card", "林照", lin, "沈砚", 999, "原人物卡已删除或改为其他类型"},
  };
  // Loaded without deleted cards. Id 999 matches no card in it and gives the same message as a
  // deleted one, even though the name 沈砚 would resolve.
  auto roster = load_person_roster(conn, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RelationCorrection change;
    const auto id = [](std::int64_t n) { return n ? std::optional(n) : std::nullopt; };
    change.from = {c.from, id(c.from_id)};
    change.to = {c.to, id(c.to_id)};
    auto persons = resolve_observation_actors(**roster, change);
    if (c.problem) {
      ASSERT_FALSE(persons.has_value());
      EXPECT_EQ(persons.error(), c.problem);
    } else {
      ASSERT_TRUE(persons.has_value());
      // The result keeps the order from, to.
      EXPECT_EQ((*persons)[0].entity_id, lin);
      EXPECT_EQ((*persons)[1].entity_id, shen);
    }
  }
}

}  // namespace
}  // namespace quillstead::relations
