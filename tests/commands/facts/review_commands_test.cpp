// Reviewing detected setting changes on a real book: the rows an accept
// writes and the undo patch that names them, rejects, and the refusals that
// write nothing.
#include <gtest/gtest.h>

#include <string>

#include "json/value.h"
#include "support/book_commands.h"
#include "support/rows.h"

namespace quillstead::commands {
namespace {

using json::Json;

// Holds the ids of two persons and one item, plus the lowest chapter id. The persons double as
// link targets, because a change names an owner by the card's name and the tests then look for its
// id.
class ReviewCommands : public testing::BookCommandsTest {
 protected:
  std::int64_t lin = 0, sword = 0, wang = 0;
  std::int64_t ch = 0;

  void SetUp() override {
    BookCommandsTest::SetUp();
    lin = create("person", "林远");
    wang = create("person", "王长老");
    sword = create("item", "青锋剑");
    // rows_of gives each row as text, so the id is parsed back; at(0) throws if the query answered
    // no row.
    ch = std::stoll(testing::rows_of(book, "SELECT min(id) FROM chapters").at(0));
  }
  // A pending change of `card` at the first chapter.
  void change(int id, std::int64_t card, const std::string& field, const std::string& old_value,
              const std::string& new_value, const std::string& verdict = "'changed'") {
    // The values are spliced into the SQL unescaped, so they must not hold an apostrophe. verdict
    // is inserted as raw SQL: the caller brings the quotes, as in 'false', or passes NULL. Status
    // is left to the table, and the answers below show that such a change counts as pending.
    side(
        "INSERT INTO ai_changes(id,entity_id,name,kind,field,target,old_value,new_value,"
        "chapter_id,verdict) VALUES (" +
        std::to_string(id) + "," + std::to_string(card) + ",'x','field','" + field + "','','" +
        old_value + "','" + new_value + "'," + std::to_string(ch) + "," + verdict + ")");
  }
  testing::Answer review(int id, bool accept) {
    return call("facts_review", {{"draftId", 1}, {"id", id}, {"accept", accept}});
  }
  void expect_refused(int id, bool accept, const std::string& text) {
    // Taken before the call and compared after it, so a refusal that answers the right text but
    // still wrote something fails too.
    const auto before = bytes();
    auto a = review(id, accept);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, text) << id;
    EXPECT_EQ(bytes(), before) << id;
  }
};

TEST_F(ReviewCommands, AcceptWritesTheOldValueUndatedThenTheNewOne) {
  // Takes sort 0 for the card, so the two rows written by the accept are expected at 1 and 2.
  side("INSERT INTO entity_fields(entity_id,key,value,sort) VALUES (" + std::to_string(lin) +
       ",'身份','剑客',0)");
  // The book does not know 十六 yet. Accepting must record it as the undated earlier value, or the
  // timeline would have nothing before the chapter where 十七 starts.
  change(1, lin, "年龄", "十六", "十七");
  auto a = review(1, true);
  ASSERT_TRUE(a.ok) << a.value.dump();
  const auto c = std::to_string(ch);
  EXPECT_EQ(testing::rows_of(book,
                             "SELECT key,value,sort,from_chapter FROM entity_fields "
                             "ORDER BY sort"),
            (std::vector<std::string>{"身份|剑客|0|NULL", "年龄|十六|1|NULL", "年龄|十七|2|" + c}));
  const Json fact = {{"entityId", lin},     {"key", "年龄"},          {"value", "十六"},
                     {"targetId", nullptr}, {"fromChapter", nullptr}, {"untilChapter", nullptr},
                     {"sort", 1},           {"moved", false}};
  Json dated = fact;
  dated["value"] = "十七";
  dated["fromChapter"] = ch;
  dated["sort"] = 2;
  // The patch runs from the present state to the one an undo leaves: before is the row just
  // written, after is null because undoing deletes it, and the status goes from accepted back to
  // pending.
  EXPECT_EQ(
      a.value,
      (Json{{"facts",
             {{{"before", fact}, {"after", nullptr}}, {{"before", dated}, {"after", nullptr}}}},
            {"plans", Json::array()},
            {"review", {{"id", 1}, {"before", "accepted"}, {"after", "pending"}}}}));
  EXPECT_EQ(testing::rows_of(book, "SELECT status FROM ai_changes"),
            (std::vector<std::string>{"accepted"}));
  // A second review of the same change.
  expect_refused(1, true, "这项内容已经改动，请重新打开后再试");
  expect_refused(1, false, "这项内容已经改动，请重新打开后再试");

  // The same value at the same chapter again: accepted, nothing new written.
  change(2, lin, "年龄", "十六", "十七");
  auto again = review(2, true);
  ASSERT_TRUE(again.ok) << again.value.dump();
  // Both values are in the book already, so the patch lists no facts and an undo of it has only
  // the status to turn back. The count stays at 3.
  EXPECT_EQ(again.value["facts"], Json::array());
  EXPECT_EQ(testing::rows_of(book, "SELECT count(*) FROM entity_fields"),
            (std::vector<std::string>{"3"}));
}

TEST_F(ReviewCommands, SingleLinkAndReject) {
  // On this item the owner is kept in entity_links, so the names 王长老 and 林远 are resolved to card
  // ids. The rows read target, label, then 1 for undated: the old owner is undated, the new one
  // starts at the chapter.
  change(3, sword, "所有者", "王长老", "林远");
  auto a = review(3, true);
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(testing::rows_of(book,
                             "SELECT target_id,label,from_chapter IS NULL FROM entity_links "
                             "ORDER BY sort"),
            (std::vector<std::string>{std::to_string(wang) + "||1", std::to_string(lin) + "||0"}));
  // Guards the index 1 used in the next two lines.
  ASSERT_EQ(a.value["facts"].size(), 2u);
  EXPECT_EQ(a.value["facts"][1]["before"]["targetId"], lin);
  EXPECT_EQ(a.value["facts"][1]["before"]["key"], "所有者");

  change(4, lin, "外貌", "", "高");
  // The accept is refused, but the same change can still be rejected. The refusal must leave it
  // pending, since the reject below names pending as the state to go back to.
  expect_refused(4, true, "这项内容已经改动，请重新打开后再试");
  auto rejected = review(4, false);
  ASSERT_TRUE(rejected.ok) << rejected.value.dump();
  EXPECT_EQ(rejected.value,
            (Json{{"facts", Json::array()},
                  {"plans", Json::array()},
                  {"review", {{"id", 4}, {"before", "rejected"}, {"after", "pending"}}}}));
}

TEST_F(ReviewCommands, RestoringTheAnswerUndoesAndItsAnswerRedoes) {
  // Rows by content: a redo writes them again under new ids.
  auto state = [&] {
    // ai_changes is dumped with its ids, as those rows are only updated and never written anew by
    // an undo or redo.
    return testing::dump_tables(
        book, {"SELECT entity_id,key,value,sort,from_chapter FROM entity_fields ORDER BY sort",
               "SELECT entity_id,field,target_id,label,sort,from_chapter FROM entity_links "
               "ORDER BY sort",
               "SELECT id,status FROM ai_changes ORDER BY id"});
  };
  change(10, lin, "年龄", "十六", "十七");
  change(11, sword, "所有者", "王长老", "林远");
  // Taken after both changes are staged, so the same snapshot serves both passes of the loop,
  // which holds only if each pass ends undone.
  const auto untouched = state();
  for (int id : {10, 11}) {
    SCOPED_TRACE(id);
    auto accepted = review(id, true);
    ASSERT_TRUE(accepted.ok) << accepted.value.dump();
    const auto reviewed = state();
    // Without this an accept that wrote nothing would let the comparisons below pass.
    ASSERT_NE(reviewed, untouched);
    // The answer of the accept is passed on unaltered as the patch. Each restore answers the patch
    // that reverses it, so undo.value redoes and redo.value undoes again.
    auto undo = call("facts_restore", {{"draftId", 1}, {"patch", accepted.value}});
    ASSERT_TRUE(undo.ok) << undo.value.dump();
    EXPECT_EQ(state(), untouched);
    auto redo = call("facts_restore", {{"draftId", 1}, {"patch", undo.value}});
    ASSERT_TRUE(redo.ok) << redo.value.dump();
    EXPECT_EQ(state(), reviewed);
    // Also brings the book back to the snapshot for the next id.
    ASSERT_TRUE(call("facts_restore", {{"draftId", 1}, {"patch", redo.value}}).ok);
    EXPECT_EQ(state(), untouched);
  }
}

TEST_F(ReviewCommands, RefusalsWriteNothing) {
  // 关系 has its own text and is refused both ways, even for a reject, which would write no fact.
  change(5, lin, "关系", "", "师父");
  expect_refused(5, false, "人物关系请在关系里编辑");
  expect_refused(5, true, "人物关系请在关系里编辑");
  change(6, lin, "年龄", "", "十七", "'false'");
  expect_refused(6, true, "这项内容已经改动，请重新打开后再试");
  // With a NULL verdict the change cannot even be rejected.
  change(7, lin, "年龄", "", "十七", "NULL");
  expect_refused(7, false, "这项内容已经改动，请重新打开后再试");
  // No card is called 无名氏, so there is no id to link the item to.
  change(8, sword, "所有者", "", "无名氏");
  expect_refused(8, true, "这项内容已经改动，请重新打开后再试");
  expect_refused(99, true, "这项内容已经改动，请重新打开后再试");
  // Change 8 is still pending and a reject needs no card, so what stands in the way here is draft
  // 2 not being the open one.
  auto other = call("facts_review", {{"draftId", 2}, {"id", 8}, {"accept", false}});
  EXPECT_EQ(other.value, "当前打开的作品或稿件已经切换，这次操作已取消");
}

}  // namespace
}  // namespace quillstead::commands
