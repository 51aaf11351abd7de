// The arc stage's answer on a real book file, and its proposals reviewed
// through the command table of the running application.
#include <gtest/gtest.h>

#include <string>

#include "arc_stage/answer.h"
#include "arc_stage/material.h"
#include "json/value.h"
#include "llm/scripted_provider.h"
#include "support/book_commands.h"
#include "support/rows.h"

namespace quillstead {
namespace {

using json::Json;

// Starts from five chapters, four of them in the sub-arc 接单 and the fifth in no arc. The main test
// feeds a scripted model answer to the arc stage over its own connection, then follows the
// resulting proposals through the commands: listed, decided, taken back and reopened. Each step
// passes on what the previous one answered, so the calls must stay in this order. The other test
// checks that refused requests leave both the file and a pending proposal alone.
class ArcProposalCommandsTest : public testing::BookCommandsTest {
 protected:
  void SetUp() override {
    BookCommandsTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the SQL below would run on a book that was not prepared.
    if (HasFatalFailure()) return;
    // Existing chapters are removed first so that ids 1 to 5 are free and the batch holds just the
    // chapters written here.
    std::string sql =
        "DELETE FROM chapters; INSERT INTO arcs (id, parent_id, title, color) VALUES "
        "(1, NULL, '宁南', 0), (2, 1, '接单', -1);";
    // Chapters 1 to 4 go into arc 2 and chapter 5 gets NULL. The text follows the number, as in
    // 第1章的正文。, which the refusal test repeats as a proposal's source_text.
    for (int i = 1; i <= 5; ++i)
      sql += "INSERT INTO chapters (id, title, sort, content, arc_id) VALUES (" +
             std::to_string(i) + ", '第" + std::to_string(i) + "章', " + std::to_string(i) +
             ", '第" + std::to_string(i) + "章的正文。', " + (i <= 4 ? "2" : "NULL") + ");";
    side(sql);
  }
  // When opening fails, the expectation records it and an empty connection is returned, since a
  // fatal assertion cannot be used in a method that returns a value.
  db::Connection own() {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    EXPECT_TRUE(c);
    return c ? std::move(*c) : db::Connection{};
  }
  std::vector<std::string> rows(const std::string& sql) {
    auto c = own();
    return testing::rows_of(c, sql);
  }
};

TEST_F(ArcProposalCommandsTest, ScriptedAnswerBecomesProposalsThatAreDecidedAndReopened) {
  // The stage's one call for the batch, answered by the scripted model.
  auto conn = own();
  auto batches = arcs::stage::arc_assignment_material(conn, nullptr, std::nullopt);
  ASSERT_TRUE(batches) << batches.error().debug();
  ASSERT_EQ(batches->size(), 1u);
  testing::ScriptedProvider model;
  // The answer puts chapters 1 to 5 in 出城 and 2 to 5 in its part 夜行. Chapter 1 therefore gets a
  // top arc without a sub-arc, which is why the proposals later fall into two groups.
  model.queue_text(
      R"({"arcs":[{"title":"出城","from":1,"to":5,"parts":[{"title":"夜行","from":2,"to":5}]}]})");
  auto answer =
      model.chat_with_retry({std::string(arcs::stage::kArcInstruction), batches->front().text,
                             std::nullopt, arcs::stage::kArcAnswerMaxTokens},
                            {});
  ASSERT_TRUE(answer);
  auto counts = arcs::stage::accept_arc_answer(conn, answer->text, batches->front());
  ASSERT_TRUE(counts) << counts.error().debug();
  // The 4 agrees with the proposals listed below, for chapter 1 and chapters 2 to 4. Chapter 5,
  // the one that had no arc, does not appear among them.
  EXPECT_EQ(*counts, (arcs::stage::ArcAnswerCounts{1, 4}));
  // Pins the length of the instruction in bytes, so an edit that changes its size has to change
  // this number too.
  EXPECT_EQ(model.requests().at(0).system.size(), 810u);

  auto listed = call("arc_proposals");
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  // Neighbouring chapters with the same move share one entry: 2, 3 and 4 all go from 宁南 · 接单 to
  // 夜行, while chapter 1 stands alone with an empty toSub.
  ASSERT_EQ(listed.value.size(), 2u) << listed.value.dump();
  EXPECT_EQ(listed.value[0]["chapterIds"], Json::parse("[1]"));
  EXPECT_EQ(listed.value[0]["toTop"], "出城");
  EXPECT_EQ(listed.value[0]["toSub"], "");
  EXPECT_EQ(listed.value[1]["chapterIds"], Json::parse("[2,3,4]"));
  EXPECT_EQ(listed.value[1]["fromLabel"], "宁南 · 接单");
  EXPECT_EQ(listed.value[1]["lastTitle"], "第4章");
  // Each entry carries the ids of its proposals. They are copied here because deciding and
  // reopening both work on ids, and listed itself is kept for the final comparison.
  const Json accepted = listed.value[1]["ids"];
  const Json rejected = listed.value[0]["ids"];

  auto decided = call("decide_arc_proposals", {{"accept", accepted}, {"reject", rejected}});
  ASSERT_TRUE(decided.ok) << decided.value.dump();
  // Accepting answers where the chapters stood before, arc 2 without the author's flag. It has the
  // shape set_chapter_arcs takes as changes, so it can be sent back unaltered. The rejected
  // chapter 1 is not in it.
  EXPECT_EQ(decided.value, Json::parse(R"([{"chapterId":2,"arcId":2,"author":false},)"
                                       R"({"chapterId":3,"arcId":2,"author":false},)"
                                       R"({"chapterId":4,"arcId":2,"author":false}])"));
  EXPECT_EQ(rows("SELECT id, arc_id, arc_by_author FROM chapters WHERE id BETWEEN 2 AND 4"),
            (std::vector<std::string>{"2|4|0", "3|4|0", "4|4|0"}));
  auto empty = call("arc_proposals");
  ASSERT_TRUE(empty.ok);
  // Rejected proposals leave the list just as accepted ones do.
  EXPECT_EQ(empty.value, Json::array());

  // The review page's undo: the assignments back, then the proposals reopened.
  auto undone = call("set_chapter_arcs", {{"changes", decided.value}});
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  // Reopening takes accepted and rejected ids in one list.
  Json all = accepted;
  all.insert(all.end(), rejected.begin(), rejected.end());
  auto reopened = call("reopen_arc_proposals", {{"ids", all}});
  ASSERT_TRUE(reopened.ok) << reopened.value.dump();
  EXPECT_EQ(reopened.value, nullptr);
  auto again = call("arc_proposals");
  ASSERT_TRUE(again.ok);
  // The whole listing is compared, so ids, grouping and order must all survive being decided and
  // reopened.
  EXPECT_EQ(again.value, listed.value);
  EXPECT_EQ(rows("SELECT id, arc_id, arc_by_author FROM chapters WHERE id BETWEEN 2 AND 4"),
            (std::vector<std::string>{"2|2|0", "3|2|0", "4|2|0"}));
}

TEST_F(ArcProposalCommandsTest, RefusalsAnswerTheirTextAndWriteNothing) {
  // from_arc and source_text match chapter 1 as SetUp wrote it, so the row describes the chapter's
  // present state.
  side(
      "INSERT INTO arc_proposals (chapter_id, from_arc, top_title, source_text) "
      "VALUES (1, 2, '别处', '第1章的正文。')");
  const std::string before = bytes();
  const std::string changed = "当前打开的作品或稿件已经切换，这次操作已取消";
  // Sent through app.call further down so that the changed bookPath reaches the command. The draft
  // is left as base gives it, and the book is what differs.
  Json other = base();
  other["bookPath"] = (app.root() / "别的.dirad").string();
  other["accept"] = Json::array({1});
  other["reject"] = Json::array();
  // An empty text means that just the failure is checked, as for the id 1.5, which is not a whole
  // number.
  const struct {
    const char* cmd;
    Json args;
    std::int64_t draft;
    std::string text;
  } cases[] = {
      {"decide_arc_proposals",
       {{"accept", Json::array({1})}, {"reject", Json::array()}},
       2,
       changed},
      {"reopen_arc_proposals", {{"ids", Json::array({1})}}, 2, changed},
      {"arc_proposals", Json::object(), 2, changed},
      {"decide_arc_proposals",
       {{"accept", Json::array({1})}},
       1,
       "command decide_arc_proposals missing required key reject"},
      {"decide_arc_proposals", {{"accept", Json::array({1.5})}, {"reject", Json::array()}}, 1, ""},
      {"reopen_arc_proposals", Json::object(), 1,
       "command reopen_arc_proposals missing required key ids"},
  };
  for (const auto& c : cases) {
    auto a = call(c.cmd, c.args, c.draft);
    EXPECT_FALSE(a.ok) << c.cmd << c.args.dump();
    if (!c.text.empty()) {
      EXPECT_EQ(a.value, c.text) << c.cmd << c.args.dump();
    }
  }
  auto elsewhere = app.call("main", "decide_arc_proposals", other);
  EXPECT_FALSE(elsewhere.ok);
  EXPECT_EQ(elsewhere.value, changed);
  // Compared once after the whole set, so a write by one of the cases would show here without
  // naming which.
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(rows("SELECT status FROM arc_proposals"), (std::vector<std::string>{"pending"}));
}

}  // namespace
}  // namespace quillstead
