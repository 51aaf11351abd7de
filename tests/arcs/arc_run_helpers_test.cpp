/*
 * Checks the helpers around an arc stage run: reading chapter ids out of a JSON group, filtering
 * offered candidates, counting which planned chapters still match their stored baselines, and
 * accepting candidates that add nothing to a card. The first two work on plain values. The others
 * run on a test book whose rows are changed between planning and the call, so they show how stored
 * rows are weighed against the plan or the live chapters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "arc_stage/run_helpers.h"
#include "arcs/arc_stage_book.h"

namespace quillstead::arcs::stage {
namespace {

std::vector<std::int64_t> read_group(const json::Json& group,
                                     const std::unordered_set<std::int64_t>& allowed,
                                     const std::unordered_set<std::int64_t>& taken) {
  std::vector<std::int64_t> out;
  // The cursor keeps the reading position between calls, so the loop ends when no further usable
  // id is left. The taken set is never updated here, which is why a repeated id comes out twice.
  GroupCursor cursor{&group};
  while (auto id = next_group_member_id(cursor, allowed, taken)) out.push_back(*id);
  return out;
}

TEST(NextGroupMemberId, ReadsIntegersAndDecimalTextsThatAreAllowedAndFree) {
  auto group =
      json::Json::parse(R"([3, "17", " +5 ", 2.0, "x", 3, "-", "+", "", 18446744073709551615])");
  // " +5 " is read as 5 despite the spaces and the sign, and the text "17" counts like a number.
  // Entries that are no id are skipped without ending the read, so the second 3 is still reached.
  EXPECT_EQ(read_group(group, {3, 5, 17}, {}), (std::vector<std::int64_t>{3, 17, 5, 3}));
  EXPECT_EQ(read_group(group, {3, 5, 17}, {3}), (std::vector<std::int64_t>{17, 5}));
  EXPECT_TRUE(read_group(group, {}, {}).empty());
  auto edges = json::Json::parse(
      R"(["-9223372036854775808", "9223372036854775807", "9223372036854775808", "--1", "1 2"])");
  // 9223372036854775808 is one above the largest 64-bit value. Wrapping or clamping it would give
  // one of the two allowed limits and show up here as a third entry, so it has to be dropped.
  EXPECT_EQ(read_group(edges, {INT64_MIN, INT64_MAX}, {}),
            (std::vector<std::int64_t>{INT64_MIN, INT64_MAX}));
}

TEST(RetainCandidatesOutside, DropsExcludedCandidatesAndEvidenceKeepingOrder) {
  std::vector<OfferedCandidate> offered = {
      {1, {std::nullopt}}, {2, {4}}, {3, {5, std::nullopt}}, {4, {}}, {5, {6, 7}}};
  // The first set names candidates, the second evidence. Candidate 4 goes by its id, while 3 and 5
  // go because one piece of their evidence (5 and 7) is excluded, even though 5 also has 6.
  // Candidate 2 stays: its evidence 4 is not in the evidence set. Missing evidence ids exclude
  // nothing.
  retain_candidates_outside(offered, {4}, {5, 7});
  EXPECT_EQ(offered, (std::vector<OfferedCandidate>{{1, {std::nullopt}}, {2, {4}}}));
}

class CountBaselinesTest : public testing::ArcStageBook {};

TEST_F(CountBaselinesTest, CountsCurrentAndStaleAndSkipsMovedIgnores) {
  chapters(5);
  for (int i : {1, 2, 4, 5}) handled(i);
  run("UPDATE ai_chapter_arcs SET source_text = 'old' WHERE chapter_id = 2");
  // Chapter 4's ignore rose after planning; chapter 5 was deleted since and still counts.
  run("INSERT INTO ai_chapter_ignores (chapter_id, source_text, generation) VALUES (4, NULL, 1)");
  run("UPDATE chapters SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = 5");
  std::vector<PlannedChapter> planned;
  for (int i = 1; i <= 5; ++i) planned.push_back({i, body(i), 0, 0});
  auto counts = count_current_baselines(conn, BaselineStage::Arcs, planned);
  ASSERT_TRUE(counts) << counts.error().debug();
  // Chapters 1 and 5 still match their stored text. Chapter 2 has an old text and 3 has no row, so
  // both count on the other side. Chapter 4 was planned with 0 but its ignore is now at generation
  // 1, so it is in neither count.
  EXPECT_EQ(*counts, (BaselineCounts{2, 2}));

  run("INSERT INTO ai_chapters (chapter_id, text_hash, source_text, custom_entity_type_count) "
      "SELECT id, '', content, 1 FROM chapters WHERE id IN (1, 2)");
  // Both stored rows have the present text and a count of 1. Planning chapter 2 with 2 is
  // therefore enough to make its baseline stale.
  planned[0].custom_category_count = 1;
  planned[1].custom_category_count = 2;
  auto extraction =
      count_current_baselines(conn, BaselineStage::Extraction, {planned[0], planned[1]});
  ASSERT_TRUE(extraction);
  EXPECT_EQ(*extraction, (BaselineCounts{1, 1}));
}

class AutoAcceptTest : public testing::ArcStageBook {
 protected:
  std::vector<std::string> statuses() {
    return rows("SELECT id, status FROM ai_candidates ORDER BY id");
  }
  using Rows = std::vector<std::string>;
};

TEST_F(AutoAcceptTest, AcceptsPendingCandidatesThatOnlyRepeatACard) {
  chapters(2);
  run("INSERT INTO entities (id, type, name) VALUES (1, 'person', '林默'), (2, 'person', '苏晚')");
  run("INSERT INTO entity_aliases (entity_id, alias) VALUES (1, '阿默')");
  run("INSERT INTO entity_fields (entity_id, key, value, sort) VALUES (1, '身份', '弟子', 0)");
  // 1 repeats card 1 exactly; 2 would add an alias; 3 is rejected; 4 names no
  // card; 5 repeats card 2 but is known only from a placeholder; 6 repeats
  // card 1 with a field of the same value and has a live source.
  run("INSERT INTO ai_candidates (id, type, name, aliases, fields, status) VALUES "
      "(1, 'person', '林默', '[\"阿默\"]', '[]', 'pending'),"
      "(2, 'person', '林默', '[\"默哥\"]', '[]', 'pending'),"
      "(3, 'person', '林默', '[]', '[]', 'rejected'),"
      "(4, 'person', '路人甲', '[]', '[]', 'pending'),"
      "(5, 'person', '苏晚', '[]', '[]', 'pending'),"
      "(6, 'person', '阿默', '[]', '[[\"身份\",\"弟子\"]]', 'pending')");
  // Candidate 1 has no source rows at all and is still accepted; what holds back 5 is having
  // nothing but a placeholder, a row without chapter or payload.
  run("INSERT INTO ai_candidate_sources (candidate_id, chapter_id, payload) VALUES "
      "(5, NULL, ''), (6, NULL, ''), (6, 2, '{}')");

  ASSERT_TRUE(auto_accept_matching_candidates(conn));
  EXPECT_EQ(statuses(), (Rows{"1|accepted", "2|pending", "3|rejected", "4|pending", "5|pending",
                              "6|accepted"}));

  // Once the chapter behind candidate 6's payload is deleted, a fresh
  // repeat known only that way stays pending.
  run("UPDATE ai_candidates SET status = 'pending' WHERE id = 6");
  run("UPDATE chapters SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = 2");
  ASSERT_TRUE(auto_accept_matching_candidates(conn));
  EXPECT_EQ(statuses(),
            (Rows{"1|accepted", "2|pending", "3|rejected", "4|pending", "5|pending", "6|pending"}));
}

TEST_F(AutoAcceptTest, ADamagedCandidateRowFailsBeforeAnythingIsWritten) {
  run("INSERT INTO entities (id, type, name) VALUES (1, 'person', '林默')");
  run("INSERT INTO ai_candidates (id, type, name, status) VALUES (1, 'person', '林默', 'pending')");
  // The brief is a blob where text is expected, so reading this row fails. Candidate 1 alone would
  // be accepted, and it must stay pending when its neighbour cannot be read.
  run("INSERT INTO ai_candidates (id, type, name, brief, status) "
      "VALUES (2, 'person', '苏晚', X'00', 'pending')");
  EXPECT_FALSE(auto_accept_matching_candidates(conn));
  EXPECT_EQ(statuses(), (Rows{"1|pending", "2|pending"}));
}

}  // namespace
}  // namespace quillstead::arcs::stage
