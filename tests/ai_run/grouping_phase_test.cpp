// The grouping step of a run on a real book with a scripted model: what is
// sent, how the answer's groups are read, and that a group lands only on
// candidates that are still as they were sent.
#include "ai_run/grouping_phase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/value.h"
#include "run_phase_book.h"

namespace quillstead::ai::run {
namespace {

using llm::LlmError;

// Most cases seed candidates against one chapter whose text names them all. A case calls cand for
// each row, scripts the reply on provider, runs the phase, then compares groups, jobs and
// progress.
class GroupingPhase : public RunPhaseBook {
 protected:
  void SetUp() override {
    chapter(1,
            "林默和阿默走进青石镇。苏晴在云岭等他们。陈风带着铁剑门的人赶来，青云宗也来了。"
            "赤霞派与白马寺远远看着。");
  }
  // The stored same_group starts at 99, so three outcomes can be told apart afterwards: 99 means
  // the row was never written, NULL means it was cleared, and another number is the group it was
  // given. Just the name is bound as a parameter; type, aliases and brief are spliced into the SQL
  // text, so pass them without single quotes.
  void cand(std::int64_t id, const std::string& type, const std::string& name,
            const std::string& aliases = "[]", const std::string& brief = "简介") {
    run("INSERT INTO ai_candidates (id, type, name, aliases, brief, same_group) VALUES (" +
            std::to_string(id) + ", '" + type + "', ?1, '" + aliases + "', '" + brief + "', 99)",
        name);
  }
  // Ties a candidate to a chapter, which is what the chosen-chapter case selects by. The other
  // cases add no source row, and their candidates are still sent in a run over the whole book.
  void source(std::int64_t candidate, std::int64_t chapter_id) {
    run("INSERT INTO ai_candidate_sources (candidate_id, chapter_id, payload) VALUES (" +
        std::to_string(candidate) + ", " + std::to_string(chapter_id) + ", '{}')");
  }
  // Gives one "id|group" entry per candidate in id order, with "-" for NULL, as in "3|3;5|-;9|99".
  std::string groups() {
    return rows("SELECT id, COALESCE(same_group, '-') FROM ai_candidates ORDER BY id");
  }
};

// One candidate has nothing to be grouped with, so the phase returns without a call, a job record
// or a new progress label.
TEST_F(GroupingPhase, OneCandidateSendsNothing) {
  cand(3, "person", "林默");
  auto ctx = context();
  run_grouping_phase(ctx, std::nullopt);
  EXPECT_EQ(provider->calls.load(), 0);
  EXPECT_TRUE(jobs().empty());
  EXPECT_EQ(progress(), (RunProgress{"extract", ctx.run_id, 0, 1, 0}));
  // The lone candidate is not cleared to NULL either, because no answer was read.
  EXPECT_EQ(groups(), "3|99");
}

TEST_F(GroupingPhase, SendsTheItemsCompactWithTheGroupingPrompt) {
  // The second alias holds an escaped quote. It must come out in the request as valid JSON,
  // neither losing its backslash nor gaining a second one.
  cand(3, "person", "林默", R"(["阿默","小\"默"])", "少年剑客");
  cand(9, "place", "青石镇", "[]", "");
  // The usage passed with this reply shows up as the 1 in the last column of the job row; replies
  // queued without usage book 0.
  provider->queue_text(R"({"groups":[[3,9]]})", false, {0, 1000, 200});
  auto ctx = context();
  run_grouping_phase(ctx, std::nullopt);
  const auto sent = provider->requests();
  ASSERT_EQ(sent.size(), 1u);
  // Sizes here are bytes, not characters. Length, beginning and end together pin the prompt
  // without repeating it, so a change of its wording has to be followed here.
  EXPECT_EQ(sent[0].system.size(), 646u);
  EXPECT_TRUE(sent[0].system.starts_with("你是长篇小说的设定整理助手。"));
  EXPECT_TRUE(sent[0].system.ends_with("没有需要合并的输出 {\"groups\":[]}。"));
  // The request is compared as exact text, which fixes the key order, the lack of spaces and the
  // empty aliases and brief being sent rather than omitted.
  EXPECT_EQ(
      sent[0].user,
      R"([{"aliases":["阿默","小\"默"],"brief":"少年剑客","id":3,"name":"林默","type":"person"},)"
      R"({"aliases":[],"brief":"","id":9,"name":"青石镇","type":"place"}])");
  EXPECT_EQ(sent[0].max_tokens, 4096u);
  EXPECT_FALSE(sent[0].temperature);
  // Mixed plain types are stored: only the prompt discourages them.
  EXPECT_EQ(groups(), "3|3;9|3");
  // The job belongs to no single chapter, so its range is 0 to 0, and the answer is kept word for
  // word.
  EXPECT_EQ(jobs(), (std::vector<std::string>{"0|0|done|{\"groups\":[[3,9]]}|1"}));
  EXPECT_EQ(progress(), (RunProgress{"summary", ctx.run_id, 1, 1, 0}));
}

// A valid answer decides for every candidate that was sent: members of a group get its lowest id,
// the rest are cleared to NULL. An answer that is refused leaves all rows at 99.
TEST_F(GroupingPhase, ReadsTheAnswersGroups) {
  cand(3, "person", "林默");
  cand(5, "person", "阿默");
  cand(9, "place", "青石镇");
  cand(17, "person", "苏晴");
  cand(22, "person", "陈风");
  // 30 and 31 share one author category, 32 has a plain type, and 33 differs from 30 by a capital
  // C alone.
  cand(30, "custom:门派", "铁剑门");
  cand(31, "custom:门派", "青云宗");
  cand(32, "faction", "赤霞派");
  cand(33, "Custom:门派", "白马寺");
  struct Case {
    std::string answer;
    std::string groups;  // of 3, 5, 9, 17, 22, 30, 31, 32, 33
    std::string status;
  };
  const std::string untouched = "3|99;5|99;9|99;17|99;22|99;30|99;31|99;32|99;33|99";
  // Number strings count as ids, so " 17 " and "+22" are read as 17 and 22. Repeats and non-ids
  // fall away first: [5,5] is a single member and the next group keeps just 9, so neither is
  // stored. A refused pair does not use up its ids, which is why 31 can still join 30 after
  // [31,33]. A doubled "groups" key fails the whole answer instead of letting one of the two win.
  for (const auto& c : std::vector<Case>{
           // 17 belongs to the first group; the second keeps only 22.
           {R"({"groups":[[3,17],[17,22]]})", "3|3;5|-;9|-;17|3;22|-;30|-;31|-;32|-;33|-", "done"},
           {R"( {"groups":[["3"," 17 "],["+22","5"]]} )",
            "3|3;5|5;9|-;17|3;22|5;30|-;31|-;32|-;33|-", "done"},
           {R"({"groups":[[5,5],[9,"x",1.5,null,[9]]]})",
            "3|-;5|-;9|-;17|-;22|-;30|-;31|-;32|-;33|-", "done"},
           // An author category groups only with the same category, byte for byte.
           {R"({"groups":[[30,32],[31,33],[31,30]]})",
            "3|-;5|-;9|-;17|-;22|-;30|30;31|30;32|-;33|-", "done"},
           // An id that was not sent is no member.
           {R"({"groups":[[22,1000]]})", "3|-;5|-;9|-;17|-;22|-;30|-;31|-;32|-;33|-", "done"},
           {R"({"groups":[]})", "3|-;5|-;9|-;17|-;22|-;30|-;31|-;32|-;33|-", "done"},
           // Not the answer: nothing is stored.
           {"好的：{\"groups\":[[3,5]]}", untouched, "failed"},
           {"```json\n{\"groups\":[[3,5]]}\n```", untouched, "failed"},
           {R"({"groups":[[3,5]],"groups":[]})", untouched, "failed"},
           {R"({"groups":{"a":[3,5]}})", untouched, "failed"},
           {R"([[3,5]])", untouched, "failed"},
       }) {
    // Puts the marker back so that a value stored by the previous case cannot satisfy this one.
    run("UPDATE ai_candidates SET same_group = 99");
    run("DELETE FROM ai_jobs");
    provider->queue_text(c.answer);
    auto ctx = context();
    run_grouping_phase(ctx, std::nullopt);
    EXPECT_EQ(groups(), c.groups) << c.answer;
    // A refused answer is booked word for word as well, with the status alone telling the two
    // apart.
    EXPECT_EQ(jobs(), (std::vector<std::string>{"0|0|" + c.status + "|" + c.answer + "|0"}))
        << c.answer;
    // A refused answer still completes the step and does not stop the run.
    EXPECT_EQ(progress().done, 1u) << c.answer;
    EXPECT_FALSE(ctx.cancel.raised()) << c.answer;
    end_run();
  }
}

// With 401 candidates the last one stays out of the request, and an answer that names it anyway
// must not reach it.
TEST_F(GroupingPhase, SendsTheFirstFourHundred) {
  std::string text;
  run("BEGIN");
  for (int i = 1; i <= 401; ++i) {
    // Adding 1000 gives all names four digits, 人1001 to 人1401, so no name is part of another.
    const std::string name = "人" + std::to_string(1000 + i);
    text += name + "。";
    cand(i, "person", name);
  }
  // The text names all 401 candidates, so the limit is what keeps 401 out, not a missing mention.
  chapter(1, text);
  run("COMMIT");
  provider->queue_text(R"({"groups":[[1,2],[400,401]]})");
  auto ctx = context();
  run_grouping_phase(ctx, std::nullopt);
  const auto sent = provider->requests();
  ASSERT_EQ(sent.size(), 1u);
  const auto items = json::Json::parse(sent[0].user);
  ASSERT_EQ(items.size(), 400u);
  EXPECT_EQ(items.front()["id"], 1);
  EXPECT_EQ(items.back()["id"], 400);
  // 400 loses its partner because 401 was not sent, and a group of one is cleared. 3 was sent but
  // not grouped, so it is cleared too, while 401 keeps 99.
  EXPECT_EQ(rows("SELECT id, COALESCE(same_group, '-') FROM ai_candidates WHERE id IN "
                 "(1, 2, 3, 400, 401) ORDER BY id"),
            "1|1;2|1;3|-;400|-;401|99");
}

TEST_F(GroupingPhase, ACandidateChangedWhileTheRequestWasOutDropsItsGroup) {
  cand(3, "person", "林默");
  cand(5, "person", "阿默");
  cand(9, "place", "青石镇");
  cand(10, "place", "云岭");
  cand(17, "person", "苏晴");
  cand(22, "person", "陈风");
  cand(30, "faction", "铁剑门", R"(["剑门"])");
  provider->queue_text(R"({"groups":[[3,17],[22,5],[9,10],[30,3]]})");
  // The callback runs inside the model call, after the candidates were read and before the answer
  // is stored. It changes a name, a status and an alias list, one on each of three candidates.
  provider->on_call = [&] {
    in_book("UPDATE ai_candidates SET name = '苏晴儿' WHERE id = 17");
    in_book("UPDATE ai_candidates SET status = 'accepted' WHERE id = 22");
    in_book("UPDATE ai_candidates SET aliases = '[\"剑门\",\"铁门\"]' WHERE id = 30");
  };
  auto ctx = context();
  run_grouping_phase(ctx, std::nullopt);
  // 3 and 5 lose the group of a changed member; the changed ones keep their
  // value; the untouched group is stored.
  EXPECT_EQ(groups(), "3|-;5|-;9|9;10|9;17|99;22|99;30|99");
  // Dropped groups do not make the answer invalid: the job is still booked as done.
  EXPECT_EQ(jobs().size(), 1u);
  EXPECT_TRUE(jobs()[0].starts_with("0|0|done|"));
}

TEST_F(GroupingPhase, AChosenChapterRunSendsNoBriefsAndIgnoredVersionsAreLeftOut) {
  chapter(2, "林默又见到苏晴。");
  chapter(3, "陈风独自赶路。林默。");
  cand(3, "person", "林默", "[]", "少年剑客");
  cand(17, "person", "苏晴", "[]", "医女");
  cand(22, "person", "陈风");
  cand(9, "place", "青石镇", "[]", "小镇");
  cand(10, "place", "云岭", "[]", "山");
  source(3, 1);
  source(17, 2);  // its chapter holds the version the author ignored
  source(22, 3);  // not chosen
  source(9, 1);
  source(10, 1);
  // This text differs from chapter 2 in its punctuation alone, and the chapter is still treated as
  // the ignored version.
  ignored(2, "林默又见到——苏晴！", 1);
  const std::string answer = R"({"groups":[[9,10],[3,17]]})";
  provider->queue_text(answer);
  const auto selection = selection_of({1, 2});
  auto chosen = context();
  run_grouping_phase(chosen, selection);
  // The chapter that holds the ignored version is no current chapter of the
  // run, so 苏晴 is left out with the unchosen 陈风.
  auto sent = provider->requests();
  ASSERT_EQ(sent.size(), 1u);
  // The stored briefs are not empty, yet a run over chosen chapters sends "" for each of them.
  EXPECT_EQ(sent[0].user, R"([{"aliases":[],"brief":"","id":3,"name":"林默","type":"person"},)"
                          R"({"aliases":[],"brief":"","id":9,"name":"青石镇","type":"place"},)"
                          R"({"aliases":[],"brief":"","id":10,"name":"云岭","type":"place"}])");
  // 17 was not sent, so [3,17] shrinks to 3 alone and 3 is cleared, while 17 and 22 keep 99.
  EXPECT_EQ(groups(), "3|-;9|9;10|9;17|99;22|99");
  end_run();

  // Over the whole book the briefs go out, and 林默 stays out too: the
  // ignored version names him.
  run("UPDATE ai_candidates SET same_group = 99");
  provider->queue_text(answer);
  auto whole = context();
  run_grouping_phase(whole, std::nullopt);
  sent = provider->requests();
  ASSERT_EQ(sent.size(), 2u);
  // 22 stands before 9, so the people come ahead of the places and the list is not in plain id
  // order.
  EXPECT_EQ(sent[1].user, R"([{"aliases":[],"brief":"简介","id":22,"name":"陈风","type":"person"},)"
                          R"({"aliases":[],"brief":"小镇","id":9,"name":"青石镇","type":"place"},)"
                          R"({"aliases":[],"brief":"山","id":10,"name":"云岭","type":"place"}])");
  // The same answer now names two candidates that were not sent, 3 and 17, and both keep 99. 22
  // was sent without being grouped, so it is cleared.
  EXPECT_EQ(groups(), "3|99;9|9;10|9;17|99;22|-");
}

TEST_F(GroupingPhase, ACutOffReplyACancelOrAModelFailureStoresNothing) {
  cand(3, "person", "林默");
  cand(5, "person", "阿默");
  const std::string answer = R"({"groups":[[3,5]]})";

  // The true flag marks the reply as cut off. Its text is complete JSON, so the flag alone makes
  // the phase refuse it.
  provider->queue_text(answer, true);
  auto cut = context();
  run_grouping_phase(cut, std::nullopt);
  EXPECT_EQ(groups(), "3|99;5|99");
  EXPECT_EQ(jobs(), (std::vector<std::string>{"0|0|failed|" + answer + "|0"}));
  EXPECT_EQ(progress(), (RunProgress{"summary", cut.run_id, 1, 1, 0}));
  end_run();

  auto cancelled = context();
  provider->queue_text(answer);
  // The cancel arrives while the call is out, so the reply is valid but comes back to a cancelled
  // run.
  provider->on_call = [&] { cancelled.cancel.raise(); };
  run_grouping_phase(cancelled, std::nullopt);
  // The callback refers to the cancelled context and must not fire during the next call.
  provider->on_call = nullptr;
  EXPECT_EQ(groups(), "3|99;5|99");
  EXPECT_EQ(jobs().size(), 2u);
  // The reply is kept in the record but booked as failed, and the step does not count as done.
  EXPECT_EQ(jobs()[1], "0|0|failed|" + answer + "|0");
  EXPECT_EQ(progress(), (RunProgress{"summary", cancelled.run_id, 0, 1, 0}));
  end_run();

  auto broke = context();
  provider->queue_failure(LlmError::no_balance());
  run_grouping_phase(broke, std::nullopt);
  EXPECT_EQ(jobs().size(), 2u);  // a failed call books nothing
  // An empty balance stops the whole run and leaves an error to show, unlike the cut-off reply
  // above.
  EXPECT_TRUE(broke.cancel.raised());
  EXPECT_TRUE(broke.error);
  EXPECT_EQ(progress(), (RunProgress{"summary", broke.run_id, 0, 1, 0}));
  EXPECT_EQ(groups(), "3|99;5|99");
}

TEST_F(GroupingPhase, AClosedBookEndsThePhaseBeforeAnyRequest) {
  cand(3, "person", "林默");
  cand(5, "person", "阿默");
  auto ctx = context();
  {
    // Emptying the slot after the context was made plays the book being closed under a running
    // job; the slot is touched under its mutex.
    std::lock_guard lock(slot.mutex);
    slot.value.reset();
  }
  run_grouping_phase(ctx, std::nullopt);
  EXPECT_EQ(provider->calls.load(), 0);
  EXPECT_TRUE(ctx.cancel.raised());
  // A closed book cancels the run without reporting an error.
  EXPECT_FALSE(ctx.error);
  EXPECT_TRUE(jobs().empty());
}

}  // namespace
}  // namespace quillstead::ai::run
