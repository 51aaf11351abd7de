// Merging collected changes into `ai_changes` of a real book file.
#include "results/changes/change_store.h"

#include <gtest/gtest.h>

#include <vector>

#include "results/changes_book.h"

namespace quillstead::ai::results {
namespace {

// Drives store_ai_changes on a real book file and compares the rows left in ai_changes as plain
// text. The fixture makes three chapters and one person card; age() builds a change for that card,
// store() merges a list and table() renders the result. Most tests call store() more than once,
// because each call brings the complete current set for its scope: a matching row is kept, an
// unmatched pending one goes. The queue tests also follow change_status in chapters, and the last
// two check the JSON and text helpers without a book.
class ChangeStoreTest : public ChangesBook {
 protected:
  void SetUp() override {
    // The tests rest on these ids: 3 is the default old chapter of age(), 8 its default new one,
    // and 1 serves as the old chapter once a change moves to 3.
    for (std::int64_t id : {1, 3, 8}) chapter(id);
    lin = card("person", "林默");
  }
  DetectedChange age(std::string new_value, std::string new_quote, std::int64_t chapter_id = 8) {
    // Filled by position: the 3 is the old chapter and the empty text between field and old value
    // is the target. Neighbouring strings share a type, so a reordered struct would still compile
    // and quietly mix them up.
    return DetectedChange{{OwnerKind::Card, lin},
                          3,
                          "林默",
                          "person",
                          "年龄",
                          "",
                          "十七岁",
                          std::move(new_value),
                          "他十七岁",
                          std::move(new_quote),
                          chapter_id};
  }
  void store(const std::vector<DetectedChange>& changes,
             const std::optional<ChangeScope>& scope = std::nullopt, const OwnerNames& names = {},
             const IgnoredEdits& ignored = {}) {
    auto r = store_ai_changes(conn, changes, names, ignored, scope);
    ASSERT_TRUE(r) << r.error().debug();
  }
  // NULL prints as "-" and an empty reason as nothing, so a cleared verdict can be told from an
  // empty one. The id is included to tell a kept row from a replaced one.
  std::string table() {
    return rows(
        "SELECT id, COALESCE(entity_id, '-'), COALESCE(candidate_id, '-'), new_value, "
        "new_quote, COALESCE(verdict, '-'), reason, status FROM ai_changes ORDER BY id");
  }
  std::int64_t lin = 0;
};

TEST_F(ChangeStoreTest, RecomputingKeepsRowsAndVerdictsAndRewordingClearsThem) {
  store({age("十八岁", "他十八岁了")});
  // Set by hand so that the next store has a verdict to lose; identical wording and quote must
  // leave it standing.
  run("UPDATE ai_changes SET verdict = 'changed', reason = '长大了'");
  const std::string first = table();
  EXPECT_EQ(first, "1|" + std::to_string(lin) + "|-|十八岁|他十八岁了|changed|长大了|pending");
  store({age("十八岁", "他十八岁了")});
  EXPECT_EQ(table(), first);

  // Same letters, new quote: the same row, but the verdict no longer stands.
  store({age("十八岁。", "他已十八岁了")});
  EXPECT_EQ(table(), "1|" + std::to_string(lin) + "|-|十八岁。|他已十八岁了|-||pending");

  // Other letters: another change; the old pending row goes.
  store({age("十九岁", "他十九岁了")});
  EXPECT_EQ(table(), "2|" + std::to_string(lin) + "|-|十九岁|他十九岁了|-||pending");
}

TEST_F(ChangeStoreTest, DecidedRowsAbsorbTheirChangeAndStayUntouched) {
  store({age("十八岁", "他十八岁了"), age("十九岁", "他十九岁了")});
  run("UPDATE ai_changes SET status = 'rejected' WHERE id = 1");
  run("UPDATE ai_changes SET status = 'accepted' WHERE id = 2");
  const std::string decided = table();
  // Another quote with the same value still matches, and the rejected row keeps its old quote. The
  // accepted row matches nothing here and stays as well.
  store({age("十八岁", "另一句")});  // matches the rejected row: nothing new
  EXPECT_EQ(table(), decided);
  store({});  // nothing collected: decided rows are never deleted
  EXPECT_EQ(table(), decided);
}

TEST_F(ChangeStoreTest, CandidateRowFollowsItsCardByAnotherName) {
  const auto cand = candidate("person", "小默");
  DetectedChange c = age("十八岁", "他十八岁了");
  c.owner = {OwnerKind::Candidate, cand};
  c.owner_name = "小默";
  store({c});
  EXPECT_EQ(table(), "1|-|" + std::to_string(cand) + "|十八岁|他十八岁了|-||pending");
  // The candidate became the card 林默, whose alias is 小默.
  run("UPDATE ai_candidates SET status = 'accepted'");
  // The stored row is known as 小默 under a candidate id. With both names listed for the card, the
  // change of 林默 finds that row, which keeps id 1 and swaps its candidate for the card.
  OwnerNames names{{{OwnerKind::Card, lin}, {"林默", "小默"}}};
  store({age("十八岁", "他十八岁了")}, std::nullopt, names);
  EXPECT_EQ(table(), "1|" + std::to_string(lin) + "|-|十八岁|他十八岁了|-||pending");
}

TEST_F(ChangeStoreTest, ScopeLeavesOtherChaptersAlone) {
  store({age("十八岁", "他十八岁了", 8), age("二十岁", "他二十岁了", 3)});
  const std::string l = std::to_string(lin);
  // Chapter 3 recomputed, and it no longer states anything: only its row goes.
  store({}, id_set_json({3}));
  // Row 1 belongs to chapter 8, outside the scope {3}, so the empty list does not delete it.
  EXPECT_EQ(table(), "1|" + l + "|-|十八岁|他十八岁了|-||pending");
  store({}, id_set_json({}));  // an empty scope touches nothing
  EXPECT_EQ(table(), "1|" + l + "|-|十八岁|他十八岁了|-||pending");
}

TEST_F(ChangeStoreTest, IgnoredEditProtectsItsRowsAndRefusesNewOnes) {
  store({age("十八岁", "他十八岁了")});
  const std::string stored = table();
  const IgnoredEdits ignored{{3, IgnoredEdit{"他十七岁", std::nullopt}}};
  // Without the ignored edit, 二十岁 would replace the pending 十八岁, as 十九岁 does in the first test.
  store({age("二十岁", "他二十岁了")}, std::nullopt, {}, ignored);
  EXPECT_EQ(table(), stored);  // old chapter 3 is ignored: kept, and nothing new written
}

TEST_F(ChangeStoreTest, DeletingAQueuedRowRefreshesItsChapter) {
  // With the baselines equal to the current text, the queued change alone decides whether the
  // chapter counts as modified.
  analysed(8);
  store({age("十八岁", "他十八岁了")});
  run("UPDATE ai_changes SET verify_retry = 1");
  run("UPDATE chapters SET change_status = 'modified' WHERE id = 8");
  store({});
  EXPECT_EQ(table(), "");
  EXPECT_EQ(text("SELECT change_status FROM chapters WHERE id = 8"), "clean");
}

TEST_F(ChangeStoreTest, MovingAQueuedRowRefreshesBothChapters) {
  analysed(3);
  analysed(8);
  store({age("十八岁", "他十八岁了", 8)});
  run("UPDATE ai_changes SET verify_retry = 1");
  ASSERT_TRUE(refresh_change_status(conn, 8));
  EXPECT_EQ(text("SELECT change_status FROM chapters WHERE id = 8"), "modified");
  DetectedChange moved = age("十八岁", "他十八岁了", 3);
  // age() would leave 3 as the old chapter, the same as the new one, so the earlier statement is
  // put in chapter 1.
  moved.old_chapter_id = 1;
  store({moved});
  // The same id with verify_retry still 1 shows that the row was moved in place and kept its place
  // in the queue.
  EXPECT_EQ(rows("SELECT id, chapter_id, verify_retry FROM ai_changes"), "1|3|1");
  EXPECT_EQ(text("SELECT change_status FROM chapters WHERE id = 8"), "clean");
  EXPECT_EQ(text("SELECT change_status FROM chapters WHERE id = 3"), "modified");
}

TEST_F(ChangeStoreTest, TheFirstStoredRowInReadOrderTakesTheChange) {
  // Two rows of the same field and value: the first is under the owner's
  // name only, the second under its id. The earlier row wins; the later one
  // no longer follows and goes.
  store({age("十八岁", "他十八岁了")});
  run("INSERT INTO ai_changes (entity_id, name, kind, field, old_value, new_value, chapter_id) "
      "SELECT entity_id, name, kind, field, old_value, new_value, chapter_id FROM ai_changes");
  // Row 1 now has just the name to be found by, while its copy, row 2, still carries the card's
  // id.
  run("UPDATE ai_changes SET entity_id = NULL WHERE id = 1");
  store({age("十八岁", "他十八岁了")});
  EXPECT_EQ(rows("SELECT id, entity_id FROM ai_changes"), "1|" + std::to_string(lin));
}

TEST_F(ChangeStoreTest, RefreshChangeChaptersSkipsMissingIds) {
  analysed(8);
  store({age("十八岁", "他十八岁了")});
  run("UPDATE ai_changes SET verify_retry = 1");
  const std::vector<std::int64_t> ids{1, 1, 99};
  // These are ids of change rows, not of chapters: row 1 sits in chapter 8, which is why 8 becomes
  // modified. The repeated 1 and the absent 99 cause no error.
  ASSERT_TRUE(refresh_change_chapters(conn, ids));
  EXPECT_EQ(text("SELECT change_status FROM chapters WHERE id = 8"), "modified");
}

TEST(IdSetJson, CompactArrayOfIds) {
  EXPECT_EQ(id_set_json({}).json, "[]");
  EXPECT_EQ(id_set_json({12, 3}).json, "[3,12]");
}

TEST(ReducedTexts, MatchByContainmentOfLettersAndDigits) {
  // Two texts without letters or digits match each other, but an empty one does not match 十七岁,
  // although plain containment would allow it.
  struct Case {
    const char* a;
    const char* b;
    bool match;
  } cases[] = {{"十七岁", "十七岁。", true},
               {"外门弟子", "宗门外门弟子", true},
               {"……", "", true},
               {"十七岁", "……", false},
               {"十八岁", "十七岁", false}};
  for (const auto& c : cases)
    EXPECT_EQ(reduced_texts_match(letters_and_digits(c.a), letters_and_digits(c.b)), c.match)
        << c.a << " / " << c.b;
}

}  // namespace
}  // namespace quillstead::ai::results
