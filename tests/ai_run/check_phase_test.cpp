// The check step of a run on a real book with a scripted model: batches of
// fifteen, at most four a run, the blocks the model reads, and verdicts that
// land only on changes still standing as they were sent.
#include "ai_run/check_phase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "run_phase_book.h"

namespace quillstead::ai::run {
namespace {

using llm::LlmError;

// Returns the change ids in the order their blocks stand in the user text. Only digits between "编号
// " and the full-width bar count, so numbers inside quotes or values are not taken for ids.
std::vector<std::string> ids_in(const std::string& user) {
  std::vector<std::string> ids;
  static const std::regex id("编号 (\\d+)｜");
  for (std::sregex_iterator it(user.begin(), user.end(), id), end; it != end; ++it)
    ids.push_back((*it)[1]);
  return ids;
}

// Holds two analysed chapters and one card that all the inserted changes hang on. A test queues
// rows with change(), scripts the model with judge_all() or queue_text(), runs the phase and reads
// the table back through state() and count().
class CheckPhase : public RunPhaseBook {
 protected:
  std::int64_t lin = 0;
  void SetUp() override {
    chapter(1, "林默十七岁。");
    chapter(2, "林默十八岁。");
    analysed(1);
    analysed(2);
    lin = card("person", "林默");
  }
  // Inserts one change without naming the verdict column, so it starts unjudged. A retry of 1 puts
  // it in the queue of the check step and 0 leaves it out. The old_chapter argument is spliced in
  // as SQL text, which is why "NULL" and "1" are both strings, while old_quote is bound as a
  // parameter.
  std::int64_t change(std::int64_t chapter_id, int retry = 1, const std::string& old_quote = "十七",
                      const std::string& target = "", const std::string& old_chapter = "NULL") {
    run("INSERT INTO ai_changes (entity_id, name, kind, field, target, old_value, new_value, "
        "chapter_id, old_quote, new_quote, old_chapter_id, verify_retry) VALUES (" +
            std::to_string(lin) + ", '林默', 'person', '年龄', '" + target +
            "', '十七岁', '十八岁', " + std::to_string(chapter_id) + ", ?1, '林默十八岁', " +
            old_chapter + ", " + std::to_string(retry) + ")",
        old_quote);
    // The first insert of a test gets id 1, and many expectations below spell the ids out on that
    // basis.
    return conn.last_insert_rowid();
  }
  // A model that judges every change it is shown as changed.
  void judge_all(const std::string& verdict = "changed") {
    // The answer is built inside the call because the ids are known only once the request is
    // there. It reads the latest request, so each batch gets verdicts for exactly its own changes.
    provider->on_call = [this, verdict] {
      std::string items;
      for (const auto& id : ids_in(provider->requests().back().user))
        items += (items.empty() ? "" : ",") + std::string(R"({"id":)") + id + R"(,"verdict":")" +
                 verdict + R"(","reason":"写明了"})";
      provider->queue_text(R"({"items":[)" + items + "]}");
    };
  }
  std::string state(const std::string& where = "1") {
    // A NULL verdict shows as "-", so an unjudged row "2|-||1" cannot be mistaken for a row judged
    // with an empty reason, "2|unsure||0".
    return rows("SELECT id, COALESCE(verdict, '-'), reason, verify_retry FROM ai_changes WHERE " +
                where + " ORDER BY id");
  }
  std::int64_t count(const std::string& where) {
    return testing::int_of(conn, "SELECT COUNT(*) FROM ai_changes WHERE " + where);
  }
};

TEST_F(CheckPhase, SixteenQueuedChangesTakeTwoRequests) {
  // The changes alternate between chapters 1 and 2, so a batch is cut by count and not by chapter:
  // 16 changes make one batch of 15 and one of 1.
  for (int i = 0; i < 16; ++i) change(i % 2 + 1);
  judge_all();
  auto ctx = context();
  run_check_phase(ctx, std::nullopt, false);
  const auto sent = provider->requests();
  ASSERT_EQ(sent.size(), 2u);
  std::vector<std::string> first;
  for (int i = 1; i <= 15; ++i) first.push_back(std::to_string(i));
  EXPECT_EQ(ids_in(sent[0].user), first);
  EXPECT_EQ(ids_in(sent[1].user), std::vector<std::string>{"16"});
  // Size, line breaks and the missing final newline together pin the system text. The size counts
  // UTF-8 bytes, not characters, so an edit to the prompt has to change these numbers too.
  EXPECT_EQ(sent[0].system.size(), 669u);
  EXPECT_EQ(std::ranges::count(sent[0].system, '\n'), 6);
  EXPECT_FALSE(sent[0].system.ends_with("\n"));
  EXPECT_EQ(sent[0].max_tokens, 4096u);
  EXPECT_FALSE(sent[0].temperature);
  EXPECT_EQ(progress(), (RunProgress{"check", ctx.run_id, 2, 2, 0}));
  EXPECT_EQ(count("verdict = 'changed' AND reason = '写明了' AND verify_retry = 0"), 16);
  EXPECT_EQ(jobs(), (std::vector<std::string>(2, "0|0|done|资料核实结果已与当前正文核对|0")));
}

TEST_F(CheckPhase, AHundredQueuedChangesTakeFourRequestsAndLeaveFortyQueued) {
  // A hundred changes would fill seven batches, but the run stops after four, so 4 × 15 = 60 get a
  // verdict.
  for (int i = 0; i < 100; ++i) change(1);
  judge_all("false");
  auto ctx = context();
  run_check_phase(ctx, std::nullopt, false);
  EXPECT_EQ(provider->requests().size(), 4u);
  EXPECT_EQ(progress(), (RunProgress{"check", ctx.run_id, 4, 4, 0}));
  EXPECT_EQ(count("verdict = 'false'"), 60);
  // The ids above 60 are the ones left, which shows that the queue is served from the lowest id up
  // and that the rest stay ready for a later run.
  EXPECT_EQ(count("verdict IS NULL AND verify_retry = 1 AND id > 60"), 40);
}

TEST_F(CheckPhase, OnlyQueuedChangesAreSentUnlessAllAreChecked) {
  change(1, 0);
  change(2, 0);
  auto ctx = context();
  run_check_phase(ctx, std::nullopt, false);
  EXPECT_EQ(provider->calls.load(), 0);
  // With nothing to send the phase does not even start: the progress still shows the "extract"
  // phase the context was made with, at 0 of 1.
  EXPECT_EQ(progress(), (RunProgress{"extract", ctx.run_id, 0, 1, 0}));

  judge_all();
  // The last argument set to true takes in changes whose verify_retry is 0, so the same two rows
  // that were skipped above now go out in one request.
  run_check_phase(ctx, std::nullopt, true);
  ASSERT_EQ(provider->requests().size(), 1u);
  EXPECT_EQ(ids_in(provider->requests()[0].user), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(state(), "1|changed|写明了|0;2|changed|写明了|0");
}

TEST_F(CheckPhase, ReadsTheVerdictsOfTheAnswer) {
  std::string reason50;
  for (int i = 0; i < 50; ++i) reason50 += "因";
  // Each "因" takes three bytes in UTF-8, so 40 × 3 = 120 bytes are the first 40 characters. A cut
  // that counted bytes instead would give a different reason.
  const std::string reason40 = reason50.substr(0, 40 * 3);
  for (int i = 0; i < 4; ++i) change(1);
  // Each item tries one rule. "Changed" fails on its capital letter and "maybe" is no known
  // verdict, so both become unsure, while the spaces around " false " and " 长大了 " are trimmed. Id
  // 99 was not in the batch and is ignored.
  provider->queue_text(R"({"items":[{"id":1,"verdict":"Changed","reason":" 长大了 "},)"
                       R"({"id":2,"verdict":"maybe"},{"id":3,"verdict":" false ","reason":")" +
                       reason50 + R"("},{"id":99,"verdict":"changed"}]})");
  auto ctx = context();
  run_check_phase(ctx, std::nullopt, false);
  // Change 4, which the answer leaves out, is undecided.
  EXPECT_EQ(state(), "1|unsure|长大了|0;2|unsure||0;3|false|" + reason40 + "|0;4|unsure||0");
  EXPECT_EQ(progress(), (RunProgress{"check", ctx.run_id, 1, 1, 0}));
}

TEST_F(CheckPhase, AnUnreadableOrCutOffAnswerWritesNothingAndEndsThePhase) {
  for (int i = 0; i < 16; ++i) change(1);
  const std::string judged = R"({"items":[{"id":1,"verdict":"changed"}]})";
  // The first two answers hold valid JSON wrapped in prose or in a code fence, and the third is
  // complete JSON flagged as cut off. None of them is mined for its usable part.
  for (const auto& [answer, truncated] : std::vector<std::pair<std::string, bool>>{
           {"判断如下：" + judged + "。", false},
           {"```json\n" + judged + "\n```", false},
           {judged, true},
       }) {
    // The job rows of the previous pass would otherwise show up in this pass's jobs().
    run("DELETE FROM ai_jobs");
    provider->queue_text(answer, truncated);
    const auto before = provider->calls.load();
    auto ctx = context();
    run_check_phase(ctx, std::nullopt, false);
    EXPECT_EQ(provider->calls.load() - before, 1) << answer;
    EXPECT_EQ(count("verdict IS NULL AND verify_retry = 1"), 16) << answer;
    // The bad answer counts as a step that is both done and failed, 1 of 2, and the second batch
    // is never sent.
    EXPECT_EQ(progress(), (RunProgress{"check", ctx.run_id, 1, 2, 1})) << answer;
    EXPECT_EQ(jobs(), (std::vector<std::string>{"0|0|failed|资料核实结果已与当前正文核对|0"}));
    // Only this phase ends here. The flag stays down, so later phases of the run could still go
    // ahead.
    EXPECT_FALSE(ctx.cancel.raised());
    end_run();
  }
}

// Covers the wording of the old statement in its three forms: written by the author, quoted from a
// chapter, or recorded earlier without a quote to show.
TEST_F(CheckPhase, TheBlocksNameTheOldSourceAndTheTarget) {
  const auto author = change(2, 1, "");
  const auto whole = change(2, 1, "林默十七岁", "苏晴", "1");
  // Called directly with hand-made changes and no selection, so the whole text can be compared,
  // including the blank line that ends each block. The literal numbers 1 and 2 in it are the ids
  // returned by the two inserts above.
  std::string user = check_user_text(
      std::vector<results::ChangeToVerify>{
          {author, "林默", "年龄", "", "十七岁", "十八岁", "第2章", "", "林默十八岁", 2,
           std::nullopt, 0, 0, false},
          {whole, "林默", "师父", "苏晴", "无", "陈风", "第2章", "林默十七岁", "拜师", 2, 1, 0, 0,
           false},
      },
      nullptr);
  EXPECT_EQ(user,
            "编号 1｜设定：林默｜资料：年龄\n原来：十七岁（作者在设定里写的）\n"
            "后来：十八岁（第2章，原文：林默十八岁）\n\n"
            "编号 2｜设定：林默｜资料：师父（对方：苏晴）\n原来：无（原文：林默十七岁）\n"
            "后来：陈风（第2章，原文：拜师）\n\n");

  // A run over chosen chapters quotes an old statement only from one of them.
  const auto chosen = change(2, 1, "林默十八", "", "2");
  // Chapter 2 alone is chosen. The change in "whole" takes its old quote from chapter 1, so that
  // quote must not be shown, while "chosen" quotes chapter 2 and keeps it.
  const auto selection = selection_of({2});
  auto ctx = context();
  // An empty list of verdicts is enough, since only the text that was sent matters here.
  provider->queue_text(R"({"items":[]})");
  run_check_phase(ctx, selection, false);
  const auto requests = provider->requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& sent = requests[0].user;
  EXPECT_NE(sent.find("编号 " + std::to_string(author) +
                      "｜设定：林默｜资料：年龄\n"
                      "原来：十七岁（作者在设定里写的）\n"),
            std::string::npos)
      << sent;
  // The field reads 年龄 here and not 师父, because the phase loads the stored row and change() always
  // writes 年龄.
  EXPECT_NE(sent.find("编号 " + std::to_string(whole) +
                      "｜设定：林默｜资料：年龄（对方：苏晴）\n"
                      "原来：十七岁（此前记录的资料）\n"),
            std::string::npos)
      << sent;
  EXPECT_NE(sent.find("编号 " + std::to_string(chosen) +
                      "｜设定：林默｜资料：年龄\n"
                      "原来：十七岁（原文：林默十八）\n"),
            std::string::npos)
      << sent;
}

TEST_F(CheckPhase, AChapterEditedSinceTheRunLoadedItKeepsItsChangesQueued) {
  const auto edited = change(1);
  const auto kept = change(2);
  // The selection must be taken before the edit below, so that it holds the old text of chapter 1
  // and the phase can notice the difference.
  const auto selection = selection_of({1, 2});
  chapter(1, "林默二十岁了。");
  judge_all();
  auto ctx = context();
  run_check_phase(ctx, selection, false);
  ASSERT_EQ(provider->requests().size(), 1u);
  EXPECT_EQ(ids_in(provider->requests()[0].user), std::vector<std::string>{std::to_string(kept)});
  // The change of the edited chapter was neither sent nor judged and is still queued, while the
  // one from the untouched chapter 2 got its verdict.
  EXPECT_EQ(state(),
            std::to_string(edited) + "|-||1;" + std::to_string(kept) + "|changed|写明了|0");
}

TEST_F(CheckPhase, AChangeEditedWhileTheRequestWasOutGetsNoVerdict) {
  for (int i = 0; i < 3; ++i) change(1);
  judge_all();
  // A copy is kept because the next statement replaces on_call; calling the member from inside
  // itself would never end.
  const auto judge = provider->on_call;
  provider->on_call = [&] {
    judge();
    // Alters change 2 after its block went out, so the verdict that comes back belongs to a quote
    // the row no longer holds.
    in_book("UPDATE ai_changes SET new_quote = '林默已十八' WHERE id = 2");
  };
  auto ctx = context();
  run_check_phase(ctx, std::nullopt, false);
  EXPECT_EQ(state(), "1|changed|写明了|0;2|-||1;3|changed|写明了|0");
  // The step still counts as done and not failed: dropping one outdated verdict does not spoil the
  // batch.
  EXPECT_EQ(progress(), (RunProgress{"check", ctx.run_id, 1, 1, 0}));
}

TEST_F(CheckPhase, WritesThroughTheBookWhileOutRecomputeStaleChangesFirst) {
  change(1);
  judge_all();
  const auto judge = provider->on_call;
  provider->on_call = [&] {
    judge();
    // Marks the changes as stale while the answer is on its way. The phase has to rebuild them
    // before it writes verdicts, or it would judge rows that are about to vanish.
    in_book("INSERT OR IGNORE INTO meta (key, value) VALUES ('ai_changes_dirty', '1')");
  };
  auto ctx = context();
  run_check_phase(ctx, std::nullopt, false);
  // Nothing the book's observations hold supports the change any more.
  EXPECT_EQ(count("1"), 0);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meta WHERE key = 'ai_changes_dirty'"), "0");
  EXPECT_EQ(jobs(), (std::vector<std::string>{"0|0|done|资料核实结果已与当前正文核对|0"}));
}

TEST_F(CheckPhase, ACancelWhileOutWritesNothing) {
  for (int i = 0; i < 16; ++i) change(1);
  judge_all();
  // The context comes before the callback because the lambda holds it by reference to raise its
  // flag.
  auto ctx = context();
  const auto judge = provider->on_call;
  provider->on_call = [&] {
    judge();
    ctx.cancel.raise();
  };
  run_check_phase(ctx, std::nullopt, false);
  EXPECT_EQ(provider->calls.load(), 1);
  EXPECT_EQ(count("verdict IS NULL AND verify_retry = 1"), 16);
  // The request was made, so it is booked, though as failed since its answer was not used.
  EXPECT_EQ(jobs(), (std::vector<std::string>{"0|0|failed|资料核实结果已与当前正文核对|0"}));
  // Unlike an unreadable answer, a cancel does not advance the progress: no step done and none
  // failed.
  EXPECT_EQ(progress(), (RunProgress{"check", ctx.run_id, 0, 2, 0}));
  EXPECT_FALSE(ctx.error);
}

TEST_F(CheckPhase, AModelFailureBooksAFailedStepAndEndsThePhase) {
  for (int i = 0; i < 16; ++i) change(1);
  struct Case {
    LlmError error;
    bool stops;
  };
  // A server error only fails the step, while an empty balance would meet every later request too,
  // so it also raises the flag and leaves an error for the run.
  for (const auto& c :
       std::vector<Case>{{LlmError::server(503), false}, {LlmError::no_balance(), true}}) {
    run("DELETE FROM ai_jobs");
    provider->queue_failure(c.error);
    auto ctx = context();
    run_check_phase(ctx, std::nullopt, false);
    // When the model call itself fails, the job row carries the diagnostic of the error in place
    // of the usual note.
    EXPECT_EQ(jobs(), (std::vector<std::string>{"0|0|failed|" + c.error.diagnostic() + "|0"}));
    EXPECT_EQ(progress(), (RunProgress{"check", ctx.run_id, 1, 2, 1}));
    EXPECT_EQ(ctx.cancel.raised(), c.stops);
    EXPECT_EQ(ctx.error.has_value(), c.stops);
    EXPECT_EQ(count("verdict IS NULL AND verify_retry = 1"), 16);
    end_run();
  }
}

}  // namespace
}  // namespace quillstead::ai::run
