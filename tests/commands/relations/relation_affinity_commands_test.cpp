// The relation band of the fact timeline through the commands, on a real
// book: planned turns and keyframes written, undone by the inverse change,
// redone, and every refusal leaving the file as it was.
#include <gtest/gtest.h>

#include <string>

#include "json/value.h"
#include "support/book_commands.h"
#include "support/rows.h"

namespace quillstead::commands {
namespace {

using json::Json;

// Sends changes to facts_relation_affinity and compares the answer and the stored rows with what
// each change should leave behind. A change carries `before` and `after`: only `after` adds, only
// `before` removes, and both together edit. `before` has to match what is stored, otherwise the
// change is stale. Undo is therefore no command of its own but the same change with its two sides
// swapped. Most tests send a change, send it again to see it refused, then send the inverse and
// compare the rows with an earlier snapshot.
class RelationAffinityCommands : public testing::BookCommandsTest {
 protected:
  std::int64_t lin = 0, su = 0;
  std::vector<std::int64_t> ch;  // ch[0] and ch[1] hold text, ch[2] does not

  void SetUp() override {
    BookCommandsTest::SetUp();
    lin = create("person", "林远");
    su = create("person", "苏晚");
    // The book already holds a chapter when SetUp gets here; the smallest id becomes ch[0], and
    // the two chapters made below follow it in order.
    ch.push_back(std::stoll(testing::rows_of(book, "SELECT min(id) FROM chapters").at(0)));
    for (int i = 0; i < 2; ++i) {
      auto a = call("create_chapter");
      ASSERT_TRUE(a.ok) << a.value.dump();
      ch.push_back(a.value["id"].get<std::int64_t>());
    }
    // Written straight to the table, so the word count has to be set along with the text: the
    // sentence has 7 characters with its full stop. ch[2] stays empty, which the refusal for an
    // unwritten chapter and the last written ordinal of 2 both depend on.
    side("UPDATE chapters SET content='林远遇见苏晚。', word_count=7 WHERE id IN (" +
         std::to_string(ch[0]) + "," + std::to_string(ch[1]) + ")");
  }
  Json actors() const {
    return Json::array(
        {{{"name", "林远"}, {"entityId", lin}}, {{"name", "苏晚"}, {"entityId", su}}});
  }
  // A null `people` stands for the usual pair, so this helper cannot send a request without
  // actors; FrameRefusals builds that one by hand.
  testing::Answer affinity(const Json& change, Json people = nullptr) {
    return call(
        "facts_relation_affinity",
        {{"draftId", 1}, {"actors", people.is_null() ? actors() : people}, {"change", change}});
  }
  // Works on its own copy. Indexing a missing key creates it as null, so a removal with only
  // `before` turns into an addition with `before` null, and an addition turns into a removal.
  static Json inverse(Json change) {
    std::swap(change["before"], change["after"]);
    return change;
  }
  // Whole rows with their ids in a fixed order, so a row that comes back under another id counts
  // as a difference. Note affinities live in another table and are not covered.
  std::vector<std::string> relation_rows() {
    return testing::dump_tables(book, {"SELECT * FROM relation_plans ORDER BY id",
                                       "SELECT * FROM relation_edits ORDER BY id",
                                       "SELECT * FROM entity_links ORDER BY id"});
  }
  // Compares the book's bytes and not just its rows, so a refusal that wrote something and took it
  // back could still show up. The change is printed with each failure because many calls share
  // these checks.
  void expect_refused(const Json& change, const std::string& text, Json people = nullptr) {
    const auto before = bytes();
    auto a = affinity(change, std::move(people));
    EXPECT_FALSE(a.ok) << change.dump();
    EXPECT_EQ(a.value, text) << change.dump();
    EXPECT_EQ(bytes(), before) << change.dump();
  }
};

TEST_F(RelationAffinityCommands, PlannedTurnRoundTripsAndTwinsAreStale) {
  // The spaces around the label are deliberate: it is stored trimmed, so every later `before` has
  // to say 决裂 without them.
  const Json point = {
      {"ordinal", 9}, {"label", " 决裂 "}, {"note", "雨夜"}, {"affinity", "hostile"}};
  const Json add = {{"kind", "planEntry"}, {"after", point}};
  auto made = affinity(add);
  ASSERT_TRUE(made.ok) << made.value.dump();
  const auto id = made.value.get<std::int64_t>();
  const auto stored = relation_rows();

  // The same plan again for the same pair: stale; for another pair it is new.
  expect_refused(add, "这段关系已更改，请重新打开后再试");
  // The second person has only a name and no card, which makes this another pair although 林远 is in
  // both.
  const Json other = Json::array({{{"name", "林远"}, {"entityId", lin}}, {{"name", "路人"}}});
  auto second = affinity(add, other);
  ASSERT_TRUE(second.ok) << second.value.dump();
  // Takes the second pair's plan away again, so the rows can be compared with the snapshot made
  // when only the first plan existed.
  ASSERT_TRUE(
      affinity({{"kind", "planEntry"},
                {"id", second.value},
                {"before",
                 {{"ordinal", 9}, {"label", "决裂"}, {"note", "雨夜"}, {"affinity", "hostile"}}}},
               other)
          .ok);
  EXPECT_EQ(relation_rows(), stored);

  // Undo with the answered id removes it; redo brings it back under that id.
  Json stored_point = point;
  stored_point["label"] = "决裂";
  // The id alone is not enough for a removal; `before` repeats the stored values, with the trimmed
  // label.
  Json undo = {{"kind", "planEntry"}, {"id", id}, {"before", stored_point}};
  auto undone = affinity(undo);
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_EQ(undone.value, id);
  expect_refused(undo, "这段关系已更改，请重新打开后再试");
  // The inverse keeps the id and carries the point as `after`, so the plan is inserted under its
  // old id and not under a fresh one.
  auto redone = affinity(inverse(undo));
  ASSERT_TRUE(redone.ok) << redone.value.dump();
  EXPECT_EQ(redone.value, id);
  EXPECT_EQ(relation_rows(), stored);

  // The plan's affinity alone.
  const Json calm = {{"kind", "plan"}, {"id", id}, {"before", "hostile"}, {"after", "neutral"}};
  // Sent a second time, this change still claims `hostile` while the plan already says `neutral`,
  // which is what makes it stale.
  ASSERT_TRUE(affinity(calm).ok);
  expect_refused(calm, "这段关系已更改，请重新打开后再试");
  ASSERT_TRUE(affinity(inverse(calm)).ok);
  EXPECT_EQ(relation_rows(), stored);
}

TEST_F(RelationAffinityCommands, PlannedTurnBoundsAreChecked) {
  auto plan = [](std::int64_t ordinal, const std::string& label, const std::string& note) {
    return Json{{"kind", "planEntry"},
                {"after", {{"ordinal", ordinal}, {"label", label}, {"note", note}}}};
  };
  // Each of these characters takes three bytes in UTF-8, so the label has 80 characters but 240
  // bytes. It is accepted only if the limit counts characters.
  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += "字";
  // The accepted edges: ordinals 1 and 99999, a label of 80 characters and a note of 400. The
  // refusals below go one step past them, with 81, 0, 100000 and 401.
  ASSERT_TRUE(affinity(plan(1, eighty, "")).ok);
  ASSERT_TRUE(affinity(plan(99999, "和好", std::string(400, 'n'))).ok);
  expect_refused(plan(2, eighty + "字", ""), "请填写 1 到 80 字的关系规划");
  // A label of blanks is treated as an empty one.
  expect_refused(plan(2, "  ", ""), "请填写 1 到 80 字的关系规划");
  expect_refused(plan(0, "和好", ""), "请核对计划位置和备注");
  expect_refused(plan(100000, "和好", ""), "请核对计划位置和备注");
  expect_refused(plan(2, "和好", std::string(401, 'n')), "请核对计划位置和备注");
  // A plan without a target chapter cannot be edited here.
  side(
      "INSERT INTO relation_plans(id,draft_id,actors,target_ordinal,label,trigger) VALUES "
      "(50,1,'" +
      actors().dump() + "',NULL,'旧约','')");
  // The row exists and its label matches, but its target_ordinal is NULL. Ordinal 0 in `before`
  // must not pass for that NULL.
  expect_refused(
      {{"kind", "planEntry"}, {"id", 50}, {"before", {{"ordinal", 0}, {"label", "旧约"}}}},
      "这段关系已更改，请重新打开后再试");
}

TEST_F(RelationAffinityCommands, FrameOnCardLinksThenOnTheStoredKeyframe) {
  // Two links that mirror each other at ch[1], one owned by each card. The fixed ids 70 and 71 let
  // the JSON below name them.
  side(
      "INSERT INTO entity_links(id,entity_id,field,target_id,label,sort,from_chapter,affinity,"
      "relation_basis) VALUES (70," +
      std::to_string(lin) + ",'关系'," + std::to_string(su) + ",'师妹',0," + std::to_string(ch[1]) +
      ",'neutral','stated'),(71," + std::to_string(su) + ",'关系'," + std::to_string(lin) +
      ",'师兄',0," + std::to_string(ch[1]) +
      ",'neutral',"
      "'stated')");
  const auto rows_before = relation_rows();
  // Describes a link as the change must state it. The values repeat the INSERT above, so the two
  // have to be kept in step.
  auto link = [&](std::int64_t id, std::int64_t owner, std::int64_t target, const char* label) {
    return Json{{"id", id},           {"entityId", owner},    {"field", "关系"},
                {"targetId", target}, {"label", label},       {"relationBasis", "stated"},
                {"sort", 0},          {"fromChapter", ch[1]}, {"affinity", "neutral"}};
  };
  // The frame has one label for the pair, here that of the first link, while the second link keeps
  // its own word 师兄.
  const Json before = {{"chapterId", ch[1]},
                       {"label", "师妹"},
                       {"affinity", "neutral"},
                       {"links", {link(70, lin, su, "师妹"), link(71, su, lin, "师兄")}}};
  // Both links get the new affinity but only link 70 gets the new word, so the check on the rows
  // also shows that link 71 kept its label.
  Json after = before;
  after["affinity"] = "close";
  after["links"][0]["label"] = "知己";
  after["links"][0]["affinity"] = "close";
  after["links"][1]["affinity"] = "close";
  const Json frame = {
      {"kind", "frame"}, {"chapterId", ch[1]}, {"before", before}, {"after", after}};
  auto done = affinity(frame);
  ASSERT_TRUE(done.ok) << done.value.dump();
  // A frame edit answers null, unlike a planned turn, which answers the plan's id.
  EXPECT_TRUE(done.value.is_null());
  EXPECT_EQ(testing::rows_of(book,
                             "SELECT id,label,affinity,relation_basis FROM entity_links "
                             "ORDER BY id"),
            (std::vector<std::string>{"70|知己|close|stated", "71|师兄|close|stated"}));
  expect_refused(frame, "这段关系已更改，请重新打开后再试");
  ASSERT_TRUE(affinity(inverse(frame)).ok);
  EXPECT_EQ(relation_rows(), rows_before);

  // A keyframe stored at the chapter takes the edit instead of the links.
  side("INSERT INTO relation_edits(id,actors,chapter_id,label,affinity) VALUES (90,'" +
       actors().dump() + "'," + std::to_string(ch[1]) + ",'宿敌','hostile')");
  // Neither side lists links here: the keyframe row inserted above is what the edit has to match
  // and change.
  const Json keyed = {
      {"kind", "frame"},
      {"chapterId", ch[1]},
      {"before", {{"chapterId", ch[1]}, {"label", "宿敌"}, {"affinity", "hostile"}}},
      {"after", {{"chapterId", ch[1]}, {"label", "宿敌"}, {"affinity", "strained"}}}};
  ASSERT_TRUE(affinity(keyed).ok);
  EXPECT_EQ(testing::rows_of(book, "SELECT label,affinity FROM relation_edits"),
            (std::vector<std::string>{"宿敌|strained"}));
  // The links at the same chapter went back to `neutral` with the inverse above and must still be
  // so after the keyframe was edited.
  EXPECT_EQ(testing::rows_of(book, "SELECT affinity FROM entity_links ORDER BY id"),
            (std::vector<std::string>{"neutral", "neutral"}));
  expect_refused(keyed, "这段关系已更改，请重新打开后再试");

  // A keyframe only confirms its word: a new word is stale, a new affinity is taken.
  Json confirm = inverse(keyed);
  // The inverse goes from `strained` back to `hostile`, now sent under the kind `keyframe`. The
  // variant with 仇人 differs in its label alone, so the label is what gets it refused.
  confirm["kind"] = "keyframe";
  Json renamed = confirm;
  renamed["after"]["label"] = "仇人";
  expect_refused(renamed, "这段关系已更改，请重新打开后再试");
  ASSERT_TRUE(affinity(confirm).ok);
  EXPECT_EQ(testing::rows_of(book, "SELECT label,affinity FROM relation_edits"),
            (std::vector<std::string>{"宿敌|hostile"}));
  // With two keyframes at the chapter the newest is edited and none can be removed.
  side("INSERT INTO relation_edits(id,actors,chapter_id,label) VALUES (91,'" + actors().dump() +
       "'," + std::to_string(ch[1]) + ",'同门')");
  expect_refused({{"kind", "frame"},
                  {"chapterId", ch[1]},
                  {"before", {{"chapterId", ch[1]}, {"label", "同门"}}}},
                 "这段关系已更改，请重新打开后再试");
}

TEST_F(RelationAffinityCommands, FrameRefusals) {
  // 49 characters, one more than a relation label may have.
  std::string long_word;
  for (int i = 0; i < 49; ++i) long_word += "字";
  const Json at_unwritten = {{"kind", "frame"},
                             {"chapterId", ch[2]},
                             {"after", {{"chapterId", ch[2]}, {"label", "师徒"}}}};
  expect_refused(at_unwritten, "这一章还没写，请改为计划");
  expect_refused({{"kind", "frame"},
                  {"chapterId", ch[1]},
                  {"after", {{"chapterId", ch[1]}, {"label", long_word}}}},
                 "关系说法最多 48 字");
  // The change names ch[1] but its `after` names ch[0]; the two have to agree.
  expect_refused({{"kind", "frame"},
                  {"chapterId", ch[1]},
                  {"after", {{"chapterId", ch[0]}, {"label", "师徒"}}}},
                 "这段关系已更改，请重新打开后再试");
  // Nothing is stored at ch[1] yet, so a `before` that claims a label there is stale.
  expect_refused({{"kind", "frame"},
                  {"chapterId", ch[1]},
                  {"before", {{"chapterId", ch[1]}, {"label", "师徒"}}}},
                 "这段关系已更改，请重新打开后再试");
  // The second entry has the same name without a card id. The pair is refused because both entries
  // may mean one person.
  const Json self = Json::array({{{"name", "林远"}, {"entityId", lin}}, {{"name", "林远"}}});
  expect_refused({{"kind", "frame"},
                  {"chapterId", ch[1]},
                  {"after", {{"chapterId", ch[1]}, {"label", "师徒"}}}},
                 "这两个称呼可能是同一个人物", self);
  auto no_actors = call("facts_relation_affinity",
                        {{"draftId", 1}, {"change", {{"kind", "frame"}, {"chapterId", ch[1]}}}});
  EXPECT_EQ(no_actors.value, "这段关系已更改，请重新打开后再试");
  // Another draft than the one on screen is not written.
  auto other = call("facts_relation_affinity",
                    {{"draftId", 2}, {"actors", actors()}, {"change", {{"kind", "planEntry"}}}});
  // The change here has neither `before` nor `after`, and still the answer is about the draft.
  EXPECT_EQ(other.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  // A malformed change never reaches the book.
  auto bad = affinity({{"kind", "Frame"}});
  EXPECT_FALSE(bad.ok);
  // rfind with position 0 returns 0 exactly when the text begins with the prefix. What follows the
  // prefix is left open.
  EXPECT_EQ(bad.value.get<std::string>().rfind("invalid args `change` for command "
                                               "`facts_relation_affinity`: ",
                                               0),
            0u)
      << bad.value.dump();

  // A new statement between two cards at a written chapter becomes one link.
  const Json add = {
      {"kind", "frame"},
      {"chapterId", ch[1]},
      {"after", {{"chapterId", ch[1]}, {"label", " 师徒 "}, {"affinity", "friendly"}}}};
  // The frame names no link of its own, and the command makes one under the field 关系 with the
  // label trimmed. The query compares from_chapter with ch[1], so the last column reads 1 when
  // they are equal.
  ASSERT_TRUE(affinity(add).ok);
  EXPECT_EQ(testing::rows_of(book, "SELECT field,label,affinity,from_chapter=" +
                                       std::to_string(ch[1]) + " FROM entity_links"),
            (std::vector<std::string>{"关系|师徒|friendly|1"}));
  // The link now exists, so an `after` without a `before` no longer describes the book.
  expect_refused(add, "这段关系已更改，请重新打开后再试");
}

TEST_F(RelationAffinityCommands, NoteAffinityPerDraft) {
  side("INSERT INTO entity_fields(id,entity_id,key,value,sort) VALUES (30," + std::to_string(lin) +
       ",'关系','苏晚是师妹',4)");
  // A note row is named by its card, key, value and sort, not by its id; these repeat the INSERT
  // above.
  const Json row = {{"entityId", lin}, {"key", "关系"}, {"value", "苏晚是师妹"}, {"sort", 4}};
  const Json set = {{"kind", "note"}, {"row", row}, {"after", "close"}};
  ASSERT_TRUE(affinity(set).ok);
  // The stored row holds the field's id 30, draft 1 and the affinity.
  EXPECT_EQ(testing::rows_of(book, "SELECT * FROM relation_note_affinities"),
            (std::vector<std::string>{"30|1|close"}));
  expect_refused(set, "这段关系已更改，请重新打开后再试");
  // With the sides swapped `after` is null, which deletes the row instead of storing an empty
  // affinity.
  ASSERT_TRUE(affinity(inverse(set)).ok);
  EXPECT_TRUE(testing::rows_of(book, "SELECT * FROM relation_note_affinities").empty());
  // The stored field is plain text without a target, so a row that claims one does not match it.
  Json linked = row;
  linked["targetId"] = su;
  expect_refused({{"kind", "note"}, {"row", linked}, {"after", "close"}},
                 "这段关系已更改，请重新打开后再试");
  // The same change was accepted earlier and has been undone since, so the deleted card is the
  // only difference left.
  side("UPDATE entities SET deleted_at=1 WHERE id=" + std::to_string(lin));
  expect_refused(set, "这段关系已更改，请重新打开后再试");
}

TEST_F(RelationAffinityCommands, RelationBandFollowsTheEdits) {
  auto empty = call("facts_relations", {{"draftId", 1}});
  ASSERT_TRUE(empty.ok) << empty.value.dump();
  // The draft has three chapters, two of them with text, but without any relation the band lists
  // no chapters and no last written ordinal.
  EXPECT_EQ(empty.value, Json::parse(R"({"chapters":[],"lastWrittenOrdinal":null,"tracks":[]})"));
  auto gone = call("facts_relations", {{"draftId", 9}});
  EXPECT_EQ(gone.value, "找不到这份稿，它可能已被删除");

  auto made = affinity({{"kind", "planEntry"},
                        {"after", {{"ordinal", 5}, {"label", "决裂"}, {"affinity", "hostile"}}}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  auto band = call("facts_relations", {{"draftId", 1}});
  ASSERT_TRUE(band.ok) << band.value.dump();
  // Chapters one and two hold text, so 2 is the last written ordinal, while all three chapters are
  // now listed.
  EXPECT_EQ(band.value["lastWrittenOrdinal"], 2);
  EXPECT_EQ(band.value["chapters"].size(), 3u);
  ASSERT_EQ(band.value["tracks"].size(), 1u);
  // The mark sits at 5, past the three existing chapters, which is why it has a planId but no
  // chapterId. The id is spliced in from the answer to the edit.
  EXPECT_EQ(band.value["tracks"][0]["marks"],
            Json::parse(R"([{"at":5,"label":"决裂","planned":true,"affinity":"hostile",)"
                        R"("chapterId":null,"planId":)" +
                        made.value.dump() + R"(,"edit":null}])"));
}

}  // namespace
}  // namespace quillstead::commands
