// Verdict replies stored on the queued changes of a real book file.
#include "results/changes/verdicts.h"

#include <gtest/gtest.h>

#include <vector>

#include "results/changes_book.h"

namespace quillstead::ai::results {
namespace {

// Two identical changes wait on one analysed chapter, so a test can see whether judging one row
// touches its twin. The expected strings name the rows 1 and 2, which holds because SetUp's two
// inserts are the first into ai_changes; a change inserted before them would shift every
// expectation.
class VerdictsTest : public ChangesBook {
 protected:
  void SetUp() override {
    chapter(8);
    analysed(8);
    const auto lin = card("person", "林默");
    for (int i = 0; i < 2; ++i)
      run("INSERT INTO ai_changes (entity_id, name, kind, field, old_value, new_value, "
          "chapter_id) VALUES (" +
          std::to_string(lin) + ", '林默', 'person', '年龄', '十七岁', '十八岁', 8)");
    ASSERT_TRUE(mark_changes_for_reverify(conn, ids));
  }
  // Shows a NULL verdict as '-', so a change that was never judged can't be mistaken for one with
  // an empty text. Columns are parted by '|' and rows by ';'.
  std::string state() {
    return rows(
        "SELECT id, COALESCE(verdict, '-'), reason, verify_retry FROM ai_changes ORDER BY id");
  }
  std::string status() { return text("SELECT change_status FROM chapters WHERE id = 8"); }
  const std::vector<std::int64_t> ids{1, 2};
};

TEST_F(VerdictsTest, ReplyTable) {
  std::string reason60;
  for (int i = 0; i < 60; ++i) reason60 += "字";
  // The character takes three bytes in UTF-8, so 120 bytes are 40 whole characters. A cut counted
  // in bytes would keep 13 of them and split the next.
  const std::string reason40 = reason60.substr(0, 40 * 3);
  struct Case {
    std::string reply;
    std::string after;
  } cases[] = {
      {R"({"items":[{"id":1,"verdict":" changed ","reason":" 长大了 "},{"id":2,"verdict":"false"}]})",
       "1|changed|长大了|0;2|false||0"},
      {R"({"items":[{"id":1,"verdict":"Changed","reason":7},{"id":2,"verdict":"maybe"}]})",
       "1|unsure||0;2|unsure||0"},
      // The second judgement of one id wins; a string id is no id.
      {R"({"items":[{"id":1,"verdict":"false"},{"id":1,"verdict":"changed"},{"id":"2"}]})",
       "1|changed||0;2|unsure||0"},
      {R"([[{"id":2,"verdict":"changed"},7,{"id":99,"verdict":"false"}]])",
       "1|unsure||0;2|changed||0"},
      {R"({"items":[{"id":1,"reason":")" + reason60 + R"("}]})",
       "1|unsure|" + reason40 + "|0;2|unsure||0"},
  };
  for (const auto& c : cases) {
    // Each case starts from unjudged rows with verify_retry at 1, so the 0 in the expected state
    // proves that the reply took the change off the queue.
    run("UPDATE ai_changes SET verdict = NULL, reason = '', verify_retry = 1");
    auto r = apply_change_verdicts(conn, "\n " + c.reply + " \n", ids);
    ASSERT_TRUE(r) << c.reply << ": " << r.error().debug();
    EXPECT_EQ(state(), c.after) << c.reply;
  }
}

TEST_F(VerdictsTest, AnAnswerThatJudgesNothingLeavesEveryChangeUndecided) {
  // While the two changes are queued and unjudged the chapter reads as modified. Once both are
  // unsure it reads as clean, so storing verdicts also moves the chapter's status.
  EXPECT_EQ(status(), "modified");
  ASSERT_TRUE(apply_change_verdicts(conn, R"({"items":[]})", ids));
  // Undecided, not queued again: the next batch of the run asks about others.
  EXPECT_EQ(state(), "1|unsure||0;2|unsure||0");
  EXPECT_EQ(status(), "clean");
}

TEST_F(VerdictsTest, UnreadableRepliesWriteNothing) {
  const std::string before = state();
  // A code fence, words after the JSON, items of the wrong type, a missing or repeated items key
  // and a blank reply are each refused as a whole. A bare [] fails too, although ReplyTable's
  // array around a list is read.
  for (const std::string reply :
       {"```json\n{\"items\":[{\"id\":1,\"verdict\":\"changed\"}]}\n```",
        R"({"items":[{"id":1,"verdict":"changed"}]} 好的)", R"({"items":{}})", R"({"item":[]})",
        R"({"items":[],"items":[]})", "[]", "", "   "}) {
    auto r = apply_change_verdicts(conn, reply, ids);
    ASSERT_FALSE(r) << reply;
    EXPECT_EQ(r.error().kind(), AppError::Kind::Ai);
    EXPECT_EQ(r.error().data(), kVerdictFormatError);
    EXPECT_EQ(state(), before) << reply;
  }
}

TEST_F(VerdictsTest, DecidedChangesTakeNoVerdictAndVerifiedOnesStayUnqueued) {
  run("UPDATE ai_changes SET status = 'accepted' WHERE id = 1");
  ASSERT_TRUE(apply_change_verdicts(
      conn, R"({"items":[{"id":1,"verdict":"changed"},{"id":2,"verdict":"false"}]})", ids));
  // The accepted change keeps its NULL verdict and its retry mark even though the reply judged it.
  EXPECT_EQ(state(), "1|-||1;2|false||0");
  ASSERT_TRUE(mark_changes_for_reverify(conn, ids));
  // Marking again leaves change 2 at 0 because it now has a verdict; the 1 on change 1 is left
  // from SetUp.
  EXPECT_EQ(state(), "1|-||1;2|false||0");
}

}  // namespace
}  // namespace quillstead::ai::results
