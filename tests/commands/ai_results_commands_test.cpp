// The review list of detected changes, the confirmation and its undo
// through the whole application on a real book file: the answers as the page
// receives them, the book checks, and refusals that leave the file untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "session/app_state.h"
#include "support/book_commands.h"
#include "support/rows.h"
#include "text/hash.h"

namespace quillstead::commands {
namespace {

// Commands run against a real book while put_run() places run records straight into the registry,
// so no run has to work. stale_age_change() prepares a book whose stored changes are out of date.
// stored_changes() and marked_stale() then read the file itself, which shows whether a command
// recomputed the changes or left them alone.
class AiResultsCommands : public testing::BookCommandsTest {
 protected:
  // A run in the registry: `current` or the last one, of `path`.
  void put_run(bool current, const std::string& path, bool skip_refresh = false) {
    // This has to be a reference: the slot belongs to the application, and the commands called
    // later read the run from there.
    auto& slot = app.shell().state<session::AppState>().running_job;
    // The registry is shared with the application, so its mutex is held until the record is
    // complete.
    std::lock_guard lock(slot.mutex);
    if (current) {
      // A fresh record is assigned first, so no field of an earlier one survives. The other member
      // is left as it was: after put_run(false, ...) and then put_run(true, ...) the slot holds
      // both a last and a current run.
      slot.value.current = ai::run::CurrentRun{};
      slot.value.current->book_path = path;
      slot.value.current->skip_change_refresh = skip_refresh;
    } else {
      slot.value.last = ai::run::LastRunSummary{};
      slot.value.last->book_path = path;
      slot.value.last->skip_change_refresh = skip_refresh;
    }
  }
  // Two analysed chapters whose observations of 林默's age differ, with the
  // stale marker set: a recomputation stores one detected change.
  std::int64_t stale_age_change() {
    const auto lin = create("person", "林默");
    // The number serves as id, sort position and title, so chapter 70 comes before chapter 80.
    // That order decides which age is the old one and which the new.
    for (const int id : {70, 80}) {
      const std::string n = std::to_string(id);
      side("INSERT INTO chapters (id, title, sort, content) VALUES (" + n + ", '第" + n + "章', " +
           n + ", '正文')");
      // The fingerprint matches the chapter's content, so the observations below belong to text
      // that has not changed since its analysis.
      side("INSERT INTO ai_chapters (chapter_id, text_hash, source_text) VALUES (" + n + ", '" +
           text::text_fingerprint("正文") + "', '正文')");
    }
    side(
        "INSERT INTO ai_observations (name, kind, field, value, chapter_id, quote) VALUES "
        "('林默', 'person', '年龄', '十七岁', 70, '十七岁的林默'), "
        "('林默', 'person', '年龄', '十八岁', 80, '十八岁的林默')");
    // OR IGNORE keeps a marker that is already there, where a plain INSERT would fail on the
    // duplicate key.
    side("INSERT OR IGNORE INTO meta (key, value) VALUES ('ai_changes_dirty', '1')");
    return lin;
  }
  // Columns are joined with a bar, so a pending change with id 1 reads `1|pending`.
  std::vector<std::string> stored_changes() {
    return testing::rows_of(book, "SELECT id, status FROM ai_changes ORDER BY id");
  }
  // The presence of the row is the marker; its value is not looked at.
  bool marked_stale() {
    return !testing::rows_of(book, "SELECT 1 FROM meta WHERE key = 'ai_changes_dirty'").empty();
  }
};

// `accept` is a required field, so an empty list is the smallest input that can be read. It
// decides nothing, yet still goes through the whole confirmation, including the recomputation of
// stale changes.
const nlohmann::json kNoDecisions = {{"accept", nlohmann::json::array()}};

TEST_F(AiResultsCommands, ChangesAreListedAsThePageReadsThem) {
  // A book without changes answers an empty array, not null.
  auto empty = call("ai_changes");
  ASSERT_TRUE(empty.ok) << empty.value.dump();
  EXPECT_EQ(empty.value, nlohmann::json::array());

  const auto lin = create("person", "林默");
  side("INSERT INTO chapters (id, title, sort, content) VALUES (70, '第七章', 70, '')");
  // Neither a candidate, a target nor an old quote is given here. The answer below shows how the
  // page gets them: null for the candidate and empty strings for the other two. The table is still
  // empty, so the row gets id 1.
  side(
      "INSERT INTO ai_changes (entity_id, name, kind, field, old_value, new_value, chapter_id, "
      "new_quote, verdict, reason) VALUES (" +
      std::to_string(lin) +
      ", '林默', 'person', '年龄', '十七岁', '十八岁', 70, '他十八岁了', 'changed', '长大了')");
  auto listed = call("ai_changes");
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  // The whole answer is compared, so a field that is added, dropped or renamed fails here. Note
  // that the columns kind, old_value and new_value reach the page as `type`, `old` and `new`.
  EXPECT_EQ(
      listed.value,
      nlohmann::json::parse(
          R"([{"id":1,"entityId":)" + std::to_string(lin) +
          R"(,"candidateId":null,"name":"林默","type":"person","field":"年龄","target":"",)"
          R"("old":"十七岁","new":"十八岁","chapterId":70,"chapterTitle":"第七章",)"
          R"("oldQuote":"","newQuote":"他十八岁了","verdict":"changed","reason":"长大了"}])"));
}

TEST_F(AiResultsCommands, StaleChangesAreRecomputedBeforeTheyAreListed) {
  const auto lin = stale_age_change();
  auto listed = call("ai_changes");
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  // Two observations make one change: the value from chapter 70 becomes the old one and that from
  // chapter 80 the new one. The change is filed under the later chapter, hence the title 第80章.
  ASSERT_EQ(listed.value.size(), 1u) << listed.value.dump();
  EXPECT_EQ(listed.value[0]["entityId"], lin);
  EXPECT_EQ(listed.value[0]["old"], "十七岁");
  EXPECT_EQ(listed.value[0]["new"], "十八岁");
  EXPECT_EQ(listed.value[0]["chapterTitle"], "第80章");
  EXPECT_EQ(listed.value[0]["oldQuote"], "十七岁的林默");
  // With the marker gone, the next listing can use the stored changes.
  EXPECT_EQ(testing::rows_of(book, "SELECT key FROM meta WHERE key = 'ai_changes_dirty'").size(),
            0u);
}

TEST_F(AiResultsCommands, AnotherBookOrDraftIsRefused) {
  auto other = app.call("main", "ai_changes",
                        {{"bookPath", (books / "别的.dirad").string()}, {"activeDraftId", 1}});
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  // The book is the right one here and just the draft differs, which is refused with the same
  // text.
  auto draft = call("ai_changes", nlohmann::json::object(), 2);
  EXPECT_FALSE(draft.ok);
  EXPECT_EQ(draft.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  auto missing = app.call("main", "ai_changes", {{"bookPath", book.string()}});
  EXPECT_FALSE(missing.ok);
  // A missing argument is a different failure from a wrong one: the message names the parameter.
  EXPECT_NE(missing.value.get<std::string>().find("activeDraftId"), std::string::npos);
}

TEST_F(AiResultsCommands, ConfirmWaitsForARunOfTheSameBookHoweverItsPathIsSpelt) {
  std::string spelt = book.string();
  // The run's path now differs from the book's in its separators alone. Where the path already
  // uses backslashes, nothing is replaced and the two are simply equal.
  std::replace(spelt.begin(), spelt.end(), '/', '\\');
  put_run(true, spelt);
  const auto before = bytes();
  auto refused = call("ai_confirm", {{"input", kNoDecisions}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "整理完成后再确认设定");
  EXPECT_EQ(bytes(), before);

  // This replaces the run set above. A current run of another book does not hold the confirmation
  // back.
  put_run(true, (books / "别的.dirad").string());
  auto empty = call("ai_confirm", {{"input", kNoDecisions}});
  ASSERT_TRUE(empty.ok) << empty.value.dump();
  // Even a confirmation without decisions answers a complete undo record with empty lists. The
  // record is passed back unchanged below, so it also has to be readable as input.
  EXPECT_EQ(empty.value, nlohmann::json::parse(R"({"created":0,"updated":0,"changes":0,"undo":{
      "entityIds":[],"aliases":[],"candidateIds":[],"fieldIds":[],"linkIds":[],"replaced":[],
      "changeIds":[],"linkedChanges":[],"relationEdits":[],"written":{}}})"));
  // The undo is not held back by a run.
  put_run(true, book.string());
  auto undone = call("ai_undo_confirm", {{"undo", empty.value["undo"]}});
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_TRUE(undone.value.is_null());
}

TEST_F(AiResultsCommands, StaleChangesAreRecomputedTogetherWithTheDecisionsOrNotAtAll) {
  stale_age_change();
  side("INSERT INTO ai_candidates (id, type, name) VALUES (5, 'item', '青锋剑')");
  const auto before = bytes();
  auto refused =
      call("ai_confirm",
           {{"input",
             {{"accept", {{{"candidateId", 5}, {"type", "custom:不存在"}, {"name", "青锋剑"}}}}}}});
  // The confirmation recomputes the stale changes before it applies the decisions, and the apply
  // then fails on a custom type that the book does not have. Both belong to one step, so the file
  // is the same as before, with the marker still set.
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "不认识的设定类型：custom:不存在");
  EXPECT_EQ(bytes(), before);  // the recomputation went with the failed apply

  // The decision is taken on the recomputed change, in the same step.
  auto rejected = call("ai_confirm",
                       {{"input", {{"accept", nlohmann::json::array()}, {"rejectChanges", {1}}}}});
  // No change is stored when this call begins. Id 1 comes into being through the recomputation
  // inside the call, and rejectChanges finds it there.
  ASSERT_TRUE(rejected.ok) << rejected.value.dump();
  EXPECT_EQ(rejected.value["undo"]["changeIds"], nlohmann::json::array({1}));
  EXPECT_EQ(stored_changes(), (std::vector<std::string>{"1|rejected"}));
  EXPECT_FALSE(marked_stale());
}

TEST_F(AiResultsCommands, ARunThatKeepsTheStoredChangesLeavesTheMarkerAlone) {
  stale_age_change();
  put_run(false, book.string(), true);
  // The last run belongs to this book and has skip_change_refresh set. Both the confirmation and
  // the listing respect it, so no change is stored and the marker waits for a later recomputation.
  auto kept = call("ai_confirm", {{"input", kNoDecisions}});
  ASSERT_TRUE(kept.ok) << kept.value.dump();
  auto listed = call("ai_changes");
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  EXPECT_EQ(listed.value, nlohmann::json::array());
  EXPECT_TRUE(marked_stale());

  // While another book's run is current, the last run is not asked.
  put_run(true, (books / "别的.dirad").string());
  // The last run from above is still in the registry with its flag set. A current run, even of
  // another book, keeps it from being consulted, so this confirmation does recompute.
  auto fresh = call("ai_confirm", {{"input", kNoDecisions}});
  ASSERT_TRUE(fresh.ok) << fresh.value.dump();
  EXPECT_EQ(stored_changes(), (std::vector<std::string>{"1|pending"}));
  EXPECT_FALSE(marked_stale());
}

TEST_F(AiResultsCommands, UnreadableDecisionsOrUndoRecordsTouchNothing) {
  create("person", "林墨");
  const auto before = bytes();
  struct Case {
    const char* command;
    const char* key;
    const char* value;
    const char* says;
  };
  // The cases are, in order: an accepted item written as an array with too few elements, an input
  // without its required list, an undo record without candidateIds, and a relation edit that
  // cannot be read.
  for (
      const auto& c : {
          Case{"ai_confirm", "input", R"({"accept":[[7]]})", "struct AcceptItem with 11 elements"},
          Case{"ai_confirm", "input", R"({})", "missing field `accept`"},
          Case{"ai_undo_confirm", "undo", R"({"entityIds":[1],"aliases":[]})",
               "missing field `candidateIds`"},
          Case{
              "ai_undo_confirm", "undo",
              R"({"entityIds":[1],"aliases":[],"candidateIds":[],"relationEdits":[{"actors":[]}]})",
              "undo"},
      }) {
    auto a = call(c.command, {{c.key, nlohmann::json::parse(c.value)}});
    EXPECT_FALSE(a.ok) << c.value;
    const auto text = a.value.get<std::string>();
    // The message has to name the argument that could not be read as well as the reason.
    EXPECT_NE(text.find(c.key), std::string::npos) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    // Compared after each case, so a write is pinned to the record that caused it.
    EXPECT_EQ(bytes(), before) << c.value;
  }
  auto missing = call("ai_undo_confirm");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.value.get<std::string>().find("undo"), std::string::npos);
}

TEST_F(AiResultsCommands, AnUndoAfterALaterRelationIsRefused) {
  const auto lin = create("person", "林墨");
  side("INSERT INTO ai_candidates (id, type, name) VALUES (5, 'person', '苏晚')");
  auto done =
      call("ai_confirm",
           {{"input", {{"accept", {{{"candidateId", 5}, {"type", "person"}, {"name", "苏晚"}}}}}}});
  ASSERT_TRUE(done.ok) << done.value.dump();
  // The undo record lists the id of the card that the confirmation created. The relation inserted
  // next points at that card.
  const auto su = done.value["undo"]["entityIds"][0].get<std::int64_t>();
  side("INSERT INTO entity_links (id, entity_id, field, target_id, label, sort) VALUES (90, " +
       std::to_string(lin) + ", '关系', " + std::to_string(su) + ", '师妹', 0)");
  // Taken after the relation is added, so the comparisons below cover the refused undos alone.
  const auto before = bytes();
  auto refused = call("ai_undo_confirm", {{"undo", done.value["undo"]}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "这张新人物卡之后新增了关系，不能撤销入库。");
  EXPECT_EQ(bytes(), before);
  // Without the rows the confirmation left, the record proves nothing.
  auto bare = done.value["undo"];
  // `bare` is a copy, so the record in `done` keeps its `written` part for the undo at the end.
  // The relation is still there at this point, yet the answer is the one about later edits: the
  // missing proof is noticed before the relation is.
  bare.erase("written");
  auto unproven = call("ai_undo_confirm", {{"undo", bare}});
  EXPECT_FALSE(unproven.ok);
  EXPECT_EQ(unproven.value, "入库的设定之后又改过，不能撤销入库。");
  EXPECT_EQ(bytes(), before);

  side("DELETE FROM entity_links WHERE id = 90");
  // Once the relation is gone, the same record works: the refusals did not use it up. The undo
  // removes the new card and sets its candidate back to pending, so it can be reviewed again.
  auto undone = call("ai_undo_confirm", {{"undo", done.value["undo"]}});
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_EQ(testing::rows_of(book, "SELECT name FROM entities ORDER BY id"),
            (std::vector<std::string>{"林墨"}));
  EXPECT_EQ(testing::rows_of(book, "SELECT status FROM ai_candidates"),
            (std::vector<std::string>{"pending"}));
}

TEST_F(AiResultsCommands, RecordsNamingRowsTheBookDoesNotHoldAreRefused) {
  // Candidate 5 is real and pending, so the cases that accept it fail because of the 404 beside
  // it.
  side("INSERT INTO ai_candidates (id, type, name) VALUES (5, 'person', '苏晚')");
  const auto before = bytes();
  struct Case {
    const char* command;
    const char* key;
    const char* record;
    const char* says;
  };
  // Builds an undo record in which one list names row 404 and `written` vouches for it. For
  // example, ("candidateIds", "candidate:404") gives candidateIds [404] and written
  // {"candidate:404":{"id":404}}, so the record agrees with itself and just the book contradicts
  // it.
  auto undo_naming = [](const char* list, const char* row) {
    nlohmann::json undo = {{"entityIds", nlohmann::json::array()},
                           {"aliases", nlohmann::json::array()},
                           {"candidateIds", nlohmann::json::array()},
                           {"changeIds", nlohmann::json::array()},
                           {"written", {{row, {{"id", 404}}}}}};
    undo[list].push_back(404);
    return undo.dump();
  };
  // Kept in named variables because the cases below store c_str() pointers, which must stay valid
  // throughout the loop.
  const std::string undo_candidate = undo_naming("candidateIds", "candidate:404");
  const std::string undo_change = undo_naming("changeIds", "change:404");
  for (
      const auto& c : {
          Case{"ai_confirm", "input",
               R"({"accept":[{"candidateId":404,"type":"person","name":"无名"}]})",
               "要确认的候选设定已经处理过或不在了，这次确认没有入库。请重新打开审阅页再确认。"},
          Case{"ai_confirm", "input",
               R"({"accept":[{"candidateId":5,"type":"person","name":"苏晚"}],"reject":[404]})",
               "要确认的候选设定已经处理过或不在了，这次确认没有入库。请重新打开审阅页再确认。"},
          Case{
              "ai_confirm", "input",
              R"({"accept":[{"candidateId":5,"type":"person","name":"苏晚"}],"acceptChanges":[404]})",
              "要确认的设定变化已经处理过或不在了，这次确认没有入库。请重新打开审阅页再确认。"},
          Case{"ai_undo_confirm", "undo", undo_candidate.c_str(),
               "入库的设定之后又改过，不能撤销入库。"},
          Case{"ai_undo_confirm", "undo", undo_change.c_str(),
               "入库的设定之后又改过，不能撤销入库。"},
      }) {
    SCOPED_TRACE(c.record);
    auto a = call(c.command, {{c.key, nlohmann::json::parse(c.record)}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, c.says);
    // One unknown id refuses the whole record: candidate 5, which could have been accepted by
    // itself, is not stored either.
    EXPECT_EQ(bytes(), before);
  }
}

}  // namespace
}  // namespace quillstead::commands
