// The author's decisions on relation evidence through the relations page's
// commands, on a real book: adopting a batch, the review of single evidence
// and recording a summary on a card, each refusal leaving the book as it was.
#include <gtest/gtest.h>

#include <string>

#include "commands/relations/relations_page_book.h"
#include "json/value.h"

namespace quillstead::commands {
namespace {

using json::Json;
using testing::kBookChanged;

// The quotes the tests hand to evidence() are pieces of the chapter texts written here: 林远与苏晚结为盟友
// stands in chapter 0 and 在山门前重逢 in chapter 1. Change a text and its quotes together.
class RelationEvidenceCommands : public testing::RelationsPageTest {
 protected:
  void SetUp() override {
    RelationsPageTest::SetUp();
    write(0, "林远与苏晚结为盟友，从此并肩。");
    write(1, "林远与苏晚在山门前重逢。");
  }
  testing::Answer adopt(Json ids) {
    return call("relations_adopt_pending", {{"evidenceIds", ids}});
  }
  // The decision is the tagged object the page sends; its "action" member picks the variant and
  // any other members belong to that action.
  testing::Answer review(std::int64_t id, Json decision) {
    return call("relations_review", {{"evidenceId", id}, {"decision", decision}});
  }
  // Reads every 关系 link in the book, not just those of one pair, so a count of 1 also proves that
  // no link was written elsewhere. Columns are joined with "|" and a missing affinity reads as
  // NULL, as in "lin|su|盟友|chapter|friendly" with the ids filled in.
  std::vector<std::string> pair_links() {
    return testing::rows_of(book,
                            "SELECT entity_id, target_id, label, from_chapter, affinity FROM "
                            "entity_links WHERE field = '关系' ORDER BY id");
  }
  // Takes the table's row id that evidence() returns, not the id from pending_id() that the
  // commands take. An undecided row reads as the text NULL, and at(0) throws when there is no such
  // row, so a wrong id can't pass as an empty decision.
  std::string decision_of(std::int64_t row) {
    return testing::rows_of(book,
                            "SELECT ifnull(decision, 'NULL') FROM relation_observations "
                            "WHERE id = " +
                                std::to_string(row))
        .at(0);
  }
};

TEST_F(RelationEvidenceCommands, AdoptingABatchWritesOnceAndSkipsWithReasons) {
  const auto row = evidence(0, "林远与苏晚结为盟友", offered("盟友"));
  // The last argument is an SQL literal, hence the single quotes inside the string: this row
  // starts out already ignored by the author.
  const auto ignored = evidence(1, "在山门前重逢", offered("故人"), "'{\"ignored\":true}'");
  auto r = read();
  const auto id = pending_id(r, "林远与苏晚结为盟友");
  EXPECT_TRUE(r["pending"][0].contains("adoptable")) << r.dump();
  // Ignored evidence still has an id in the read, so the batch can ask for it and be turned down
  // on its decision.
  const auto ignored_id = pending_id(r, "在山门前重逢");

  // Nothing asked: nothing touched.
  const auto before = bytes();
  // An empty batch succeeds with an empty list, and the byte comparison shows that not even a
  // no-op write reached the file.
  auto none = adopt(Json::array());
  ASSERT_TRUE(none.ok) << none.value.dump();
  EXPECT_EQ(none.value, Json::array());
  EXPECT_EQ(bytes(), before);

  // One call mixes a good id, the same id again, an ignored one and an unknown one. Skips don't
  // fail the call, so ok stays true and the reasons sit in the entries.
  auto a = adopt({id, id, ignored_id, 424242});
  ASSERT_TRUE(a.ok) << a.value.dump();
  // The answer has one entry for each id asked, in the order asked. The repeat gets a reason of
  // its own, while the ignored and the unknown id share the "changed" reason.
  EXPECT_EQ(a.value,
            (Json::array(
                {{{"status", "adopted"}, {"evidenceId", id}},
                 {{"status", "skipped"}, {"evidenceId", id}, {"reason", "本次重复提交了这条关系"}},
                 {{"status", "skipped"},
                  {"evidenceId", ignored_id},
                  {"reason", "这条待核对关系已变化，请重新查看"}},
                 {{"status", "skipped"},
                  {"evidenceId", 424242},
                  {"reason", "这条待核对关系已变化，请重新查看"}}})));
  // One row although the id came twice: from 林远's card to 苏晚's, starting at the chapter of the
  // evidence, ch[0].
  EXPECT_EQ(pair_links(),
            (std::vector<std::string>{std::to_string(lin) + "|" + std::to_string(su) + "|盟友|" +
                                      std::to_string(ch[0]) + "|friendly"}));
  const auto review_text = decision_of(row);
  // Looked up by substring because the stored decision holds more than this flag. Adopting also
  // records a correction, though the author sent none.
  EXPECT_NE(review_text.find("\"adopted\":true"), std::string::npos) << review_text;
  EXPECT_NE(review_text.find("\"correction\":{"), std::string::npos) << review_text;
  // The skipped row keeps its earlier decision to the byte.
  EXPECT_EQ(decision_of(ignored), "{\"ignored\":true}");

  // Adopted since the read: a later call knows it was decided.
  auto again = adopt({id});
  // Still a successful call: the id is recognised after the adoption, which gives a different
  // reason from the one for changed evidence.
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.value[0]["reason"], "这条关系已有人工决定");

  // Another draft: refused before anything is read.
  const auto file = bytes();
  // The last argument names the other draft. Here the whole call fails with kBookChanged instead
  // of giving a skip for each id.
  auto other = call("relations_adopt_pending", {{"evidenceIds", {id}}}, 2);
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.value, kBookChanged);
  EXPECT_EQ(bytes(), file);
}

TEST_F(RelationEvidenceCommands, AChangedEvidenceIsSkippedAndItsIdChanges) {
  const auto row = evidence(0, "林远与苏晚结为盟友", offered("盟友"));
  const auto id = pending_id(read(), "林远与苏晚结为盟友");
  // The id follows the evidence's data: two reads in a row agree, and the changed payload below
  // gives a new id although the table row is the same one.
  EXPECT_EQ(pending_id(read(), "林远与苏晚结为盟友"), id);  // same data, same id
  // Changes the payload behind the page's back, after it was handed the id.
  side("UPDATE relation_observations SET payload = " + quoted(offered("挚友")) +
       " WHERE id = " + std::to_string(row));
  // Taken after the side update, so the comparison below sees only what adopt() does.
  const auto rows = relation_rows();
  auto a = adopt({id});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value[0]["reason"], "这条待核对关系已变化，请重新查看");
  EXPECT_EQ(relation_rows(), rows);
  EXPECT_NE(pending_id(read(), "林远与苏晚结为盟友"), id);
}

// The decision moves from NULL to adopted, back to NULL, to adopted again, then to adopted plus
// ignored, and two restores take it back to NULL one layer at a time.
TEST_F(RelationEvidenceCommands, ReviewAdoptRestoreAdoptFindsTheSameRelation) {
  const auto row = evidence(0, "林远与苏晚结为盟友", offered("盟友"));
  const auto id = pending_id(read(), "林远与苏晚结为盟友");
  ASSERT_TRUE(review(id, {{"action", "adopt"}}).ok);
  // Kept for the second adoption, which has to end in these same rows.
  const auto adopted = relation_rows();
  EXPECT_EQ(pair_links().size(), 1u);

  // Restored: undecided again, the relation it wrote stays.
  auto restored = review(id, {{"action", "restore"}});
  ASSERT_TRUE(restored.ok) << restored.value.dump();
  // Restoring clears the decision only. The link stays on the card, so the next adoption meets a
  // relation that already exists.
  EXPECT_EQ(decision_of(row), "NULL");
  EXPECT_EQ(pair_links().size(), 1u);
  auto second = review(id, {{"action", "adopt"}});
  ASSERT_TRUE(second.ok) << second.value.dump();
  // Equal rows mean that the second adoption used the existing link again rather than adding a
  // twin.
  EXPECT_EQ(relation_rows(), adopted);

  // Ignore keeps the adoption; restore clears only the ignore, then the rest.
  ASSERT_TRUE(review(id, {{"action", "ignore"}}).ok);
  EXPECT_NE(decision_of(row).find("\"adopted\":true"), std::string::npos);
  // The ignore on top wins: while it stands the evidence can't be adopted, even though an adoption
  // is stored beneath it.
  expect_refused("relations_review", {{"evidenceId", id}, {"decision", {{"action", "adopt"}}}},
                 "作者已忽略这条关系");
  ASSERT_TRUE(review(id, {{"action", "restore"}}).ok);
  // The first restore takes off the ignore and leaves the adoption; a second one is needed to
  // reach NULL.
  EXPECT_EQ(decision_of(row).find("\"ignored\":true"), std::string::npos);
  EXPECT_NE(decision_of(row).find("\"adopted\":true"), std::string::npos);
  ASSERT_TRUE(review(id, {{"action", "restore"}}).ok);
  EXPECT_EQ(decision_of(row), "NULL");
}

TEST_F(RelationEvidenceCommands, ReviewRefusalsWriteNothing) {
  // The second argument of offered() is raw JSON spliced in as further members, so it begins with
  // a comma. This flag is what stops a direct adoption until the author has corrected the
  // evidence.
  evidence(0, "林远与苏晚结为盟友", offered("盟友", ",\"negative_needs_review\":true"));
  const auto automatic = evidence(1, "在山门前重逢", offered("故人", ",\"automatic\":true"));
  (void)automatic;
  auto r = read();
  const auto doubtful = pending_id(r, "林远与苏晚结为盟友");
  // Complete in shape, so it gets past the reading of the arguments, but the first name is only a
  // space and is refused as unfilled. It also serves as the template for the valid change further
  // down.
  const Json blank = {{"from", {{"name", " "}}},
                      {"to", {{"name", "苏晚"}}},
                      {"label", "x"},
                      {"kind", "interaction"},
                      {"direction", "mutual"}};
  expect_refused("relations_review",
                 {{"evidenceId", doubtful}, {"decision", {{"action", "adopt"}}}},
                 "请先核对这条判断再采用。");
  expect_refused(
      "relations_review",
      {{"evidenceId", doubtful}, {"decision", {{"action", "correct"}, {"change", blank}}}},
      "请填写两个角色及其关系");
  // An unknown id refuses the whole review, whereas the batch command only skips it.
  expect_refused("relations_review", {{"evidenceId", 987654}, {"decision", {{"action", "ignore"}}}},
                 kBookChanged);
  // Refused while the arguments are read. The text lists the accepted actions in order, so adding,
  // renaming or reordering one changes this expectation.
  expect_refused("relations_review",
                 {{"evidenceId", doubtful}, {"decision", {{"action", "shout"}}}},
                 "invalid args `decision` for command `relations_review`: unknown variant `shout`, "
                 "expected one of `ignore`, `restore`, `correct`, `adopt`, `resolveConflict`");

  // A correction makes the doubtful evidence adoptable, under the author's words.
  Json change = blank;
  // Only the first person and the label are replaced. The second keeps a name without a card id,
  // yet the link below ends at su, so the name alone is enough to find the card.
  change["from"] = person("林远", lin);
  change["label"] = " 同盟 ";
  ASSERT_TRUE(review(doubtful, {{"action", "correct"}, {"change", change}}).ok);
  auto adopted = review(doubtful, {{"action", "adopt"}});
  ASSERT_TRUE(adopted.ok) << adopted.value.dump();
  // The link carries the corrected word, trimmed from " 同盟 " to 同盟, and not the offered 盟友. Its
  // affinity is NULL because the change named none.
  EXPECT_EQ(pair_links(), (std::vector<std::string>{std::to_string(lin) + "|" + std::to_string(su) +
                                                    "|同盟|" + std::to_string(ch[0]) + "|NULL"}));
}

TEST_F(RelationEvidenceCommands, RecordingPutsOneSummaryOnTheChosenCard) {
  evidence(0, "林远与苏晚结为盟友", offered("盟友"));
  const auto id = pending_id(read(), "林远与苏晚结为盟友");
  // The limit is in characters: 48 times 盟 is 144 bytes in UTF-8 and must pass, while one more
  // character must not.
  std::string forty_eight, forty_nine;
  for (int i = 0; i < 48; ++i) forty_eight += "盟";
  forty_nine = forty_eight + "盟";
  expect_refused("relations_record", {{"evidenceId", id}, {"personId", su}, {"label", forty_nine}},
                 "请填写 1 到 48 字的关系说明");
  // A full-width space and a plain one: nothing is left after trimming, so this counts as 0
  // characters.
  expect_refused("relations_record", {{"evidenceId", id}, {"personId", su}, {"label", "\u3000 "}},
                 "请填写 1 到 48 字的关系说明");
  // This person has a card but is neither side of the evidence, so the summary can't go there.
  const auto third = create("person", "顾青");
  expect_refused("relations_record", {{"evidenceId", id}, {"personId", third}, {"label", "盟友"}},
                 "请先确认双方的人物卡，再把概括记入其中一方");
  expect_refused("relations_record",
                 {{"evidenceId", id + 1000}, {"personId", su}, {"label", "盟友"}}, kBookChanged);

  // Sending the same summary twice succeeds both times and leaves a single link. The outer spaces
  // would make 50 characters, so trimming has to come before the count.
  for (int i = 0; i < 2; ++i) {
    auto card = call("relations_record",
                     {{"evidenceId", id}, {"personId", su}, {"label", " " + forty_eight + " "}});
    ASSERT_TRUE(card.ok) << card.value.dump();
    EXPECT_EQ(card.value["id"], su);
  }
  // The chosen person owns the link: it runs from su to lin, the reverse of what adoption writes,
  // and has no affinity.
  EXPECT_EQ(pair_links(),
            (std::vector<std::string>{std::to_string(su) + "|" + std::to_string(lin) + "|" +
                                      forty_eight + "|" + std::to_string(ch[0]) + "|NULL"}));
  // A repeat passes only with the same words; a different summary for the same chapter is refused
  // rather than written over the first.
  expect_refused("relations_record", {{"evidenceId", id}, {"personId", su}, {"label", "挚友"}},
                 "人物卡已有这一章的关系概括，可以在人物卡中编辑");
  // The evidence itself is left undecided.
  EXPECT_EQ(testing::rows_of(book, "SELECT ifnull(decision,'NULL') FROM relation_observations"),
            (std::vector<std::string>{"NULL"}));
}

}  // namespace
}  // namespace quillstead::commands

namespace quillstead::commands {
namespace {

class RelationConflictReview : public RelationEvidenceCommands {
 protected:
  // A card link of the pair at the evidence's chapter that says otherwise.
  Json conflict_of(std::int64_t& id) {
    // The link has the same pair, direction and chapter as the evidence but says 仇敌 where the
    // evidence says 盟友. Both must be in the book before read(), which reports the conflict.
    side(
        "INSERT INTO entity_links(entity_id, field, target_id, label, sort, from_chapter) VALUES "
        "(" +
        std::to_string(lin) + ", '关系', " + std::to_string(su) + ", '仇敌', 0, " +
        std::to_string(ch[0]) + ")");
    evidence(0, "林远与苏晚结为盟友", offered("盟友"));
    auto r = read();
    id = pending_id(r, "林远与苏晚结为盟友");
    for (const auto& p : r["pending"])
      if (p["evidence"]["id"] == id && p["evidence"].contains("conflict"))
        return p["evidence"]["conflict"];
    // ASSERT macros need a void function, so the helper records a failure and returns null.
    // Callers check for null before they go on.
    ADD_FAILURE() << "no conflict in " << r.dump();
    return nullptr;
  }
};

TEST_F(RelationConflictReview, KeepingTheCardsStoresTheConflictAndAStaleOneIsRefused) {
  std::int64_t id = 0;
  const Json conflict = conflict_of(id);
  ASSERT_FALSE(conflict.is_null());
  Json stale = conflict;
  // One changed word deep inside is enough: the conflict sent back must match the one the book has
  // now, or the author would be settling something they haven't seen.
  stale["current"]["wordings"]["from"]["label"] = "路人";
  expect_refused(
      "relations_review",
      {{"evidenceId", id},
       {"decision", {{"action", "resolveConflict"}, {"conflict", stale}, {"useEvidence", true}}}},
      "这条冲突已变化，请重新核对。");
  // Uses the conflict exactly as read. It still works after the stale attempt, which therefore
  // settled nothing.
  auto kept =
      review(id, {{"action", "resolveConflict"}, {"conflict", conflict}, {"useEvidence", false}});
  ASSERT_TRUE(kept.ok) << kept.value.dump();
  const auto rows = testing::rows_of(book, "SELECT decision FROM relation_observations");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].find("\"kept_conflict\":{"), std::string::npos) << rows[0];
  // Keeping the cards' version adds no link; only the decision on the evidence changes.
  EXPECT_EQ(pair_links().size(), 1u);
  // The same conflict no longer counts: a second settling is refused.
  expect_refused("relations_review",
                 {{"evidenceId", id},
                  {"decision",
                   {{"action", "resolveConflict"}, {"conflict", conflict}, {"useEvidence", true}}}},
                 "这条冲突已变化，请重新核对。");
}

TEST_F(RelationConflictReview, TakingTheEvidenceWritesItsWordsAndAdopts) {
  std::int64_t id = 0;
  const Json conflict = conflict_of(id);
  ASSERT_FALSE(conflict.is_null());
  auto taken =
      review(id, {{"action", "resolveConflict"}, {"conflict", conflict}, {"useEvidence", true}});
  ASSERT_TRUE(taken.ok) << taken.value.dump();
  const auto links = pair_links();
  ASSERT_FALSE(links.empty());
  // Links come in id order, so this is the oldest one left, and it must now hold the evidence's
  // word.
  EXPECT_NE(links[0].find("盟友"), std::string::npos) << testing::joined(links, "\n");
  // Settling in favour of the evidence leaves the same adopted mark as a plain adoption.
  EXPECT_NE(testing::rows_of(book, "SELECT decision FROM relation_observations")[0].find(
                "\"adopted\":true"),
            std::string::npos);
}

}  // namespace
}  // namespace quillstead::commands
