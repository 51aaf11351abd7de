// The review list of detected changes, the confirmation and its undo
// through the whole application on a real book file: the answers as the page
// receives them, the book checks, and refusals that leave the file untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include "results/confirm_rows.h"
#include "session/app_state.h"
#include "support/book_commands.h"
#include "support/rows.h"
#include "text/hash.h"

namespace quillstead::commands {
namespace {

// The tests write rows into the book file with SQL through `side`, drive the commands through
// `call`, and read the file back to judge the result. The one piece of state outside the file is
// the running job slot, which `put_run` fills in place of a real run.
class AiResultsCommands : public testing::BookCommandsTest {
 protected:
  // A run in the registry: `current` or the last one, of `path`.
  void put_run(bool current, const std::string& path, bool skip_refresh = false) {
    auto& slot = app.shell().state<session::AppState>().running_job;
    // The slot is shared application state, so the lock is taken before either half of it is
    // touched and is held until the method returns.
    std::lock_guard lock(slot.mutex);
    if (current) {
      // Assigning a new value first makes the optional hold one and drops the path and flag left
      // by an earlier `put_run`; writing through it while empty would be undefined.
      slot.value.current = ai::run::CurrentRun{};
      slot.value.current->book_path = path;
      slot.value.current->skip_change_refresh = skip_refresh;
    } else {
      // Filling one half leaves the other as it was, so after one call of each kind the slot holds
      // both a last and a current run. The test on kept changes relies on that.
      slot.value.last = ai::run::LastRunSummary{};
      slot.value.last->book_path = path;
      slot.value.last->skip_change_refresh = skip_refresh;
    }
  }
  // Two analysed chapters whose observations of 林默's age differ, with the
  // stale marker set: a recomputation stores one detected change.
  std::int64_t stale_age_change() {
    const auto lin = create("person", "林默");
    // The number serves as id, sort key and part of the title, so chapter 70 comes before chapter
    // 80. That order makes 十七岁 the old value and 十八岁 the new one in the detected change.
    for (const int id : {70, 80}) {
      const std::string n = std::to_string(id);
      side("INSERT INTO chapters (id, title, sort, content) VALUES (" + n + ", '第" + n + "章', " +
           n + ", '正文')");
      // The fingerprint is taken from the same text the chapter holds, so the analysis row matches
      // the chapter as it stands.
      side("INSERT INTO ai_chapters (chapter_id, text_hash, source_text) VALUES (" + n + ", '" +
           text::text_fingerprint("正文") + "', '正文')");
    }
    // Name, kind and field agree and only the value differs, which is what makes the two rows one
    // change. The quotes differ too, so a test can tell which observation an answer took its quote
    // from.
    side(
        "INSERT INTO ai_observations (name, kind, field, value, chapter_id, quote) VALUES "
        "('林默', 'person', '年龄', '十七岁', 70, '十七岁的林默'), "
        "('林默', 'person', '年龄', '十八岁', 80, '十八岁的林默')");
    // OR IGNORE keeps a marker that is already there from turning this into a constraint error.
    side("INSERT OR IGNORE INTO meta (key, value) VALUES ('ai_changes_dirty', '1')");
    return lin;
  }
  // Each row comes back as one string with its columns joined by a bar, so a rejected first change
  // reads `1|rejected`.
  std::vector<std::string> stored_changes() {
    return testing::rows_of(book, "SELECT id, status FROM ai_changes ORDER BY id");
  }
  // Stale means that the key is there at all; its value is not looked at.
  bool marked_stale() {
    return !testing::rows_of(book, "SELECT 1 FROM meta WHERE key = 'ai_changes_dirty'").empty();
  }
  // A row as the undo record keeps it under `written`, read from the book as
  // anyone holding the file could.
  nlohmann::json row_copy(
      const std::function<db::Result<std::optional<nlohmann::json>>(ai::results::RowReader&)>&
          read) {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    EXPECT_TRUE(c);
    // EXPECT only records a failure and goes on, and ASSERT cannot be used in a method that
    // returns a value. The explicit returns here and below keep an empty result from being
    // dereferenced.
    if (!c) return nullptr;
    auto reader = ai::results::RowReader::open(*c);
    EXPECT_TRUE(reader);
    if (!reader) return nullptr;
    auto row = read(*reader);
    // Two things can go wrong: the read can fail, or it can succeed and find no row. Both layers
    // must hold a value before the double dereference.
    EXPECT_TRUE(row && *row);
    return row && *row ? **row : nlohmann::json();
  }
  nlohmann::json confirmed(const nlohmann::json& input) {
    auto a = call("ai_confirm", {{"input", input}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    // A failed confirmation has been reported by the line above and yields null, so the calling
    // test runs on and shows its later mismatches as well.
    return a.ok ? a.value : nlohmann::json();
  }
  static nlohmann::json rejecting(std::int64_t candidate) {
    // `accept` is sent even when empty, because input without that key is refused as unreadable.
    return {{"accept", nlohmann::json::array()}, {"reject", {candidate}}};
  }
};

// The smallest input the command reads. A confirmation with it still passes the check for a
// running job and still recomputes stale changes, so tests use it to watch those steps alone.
const nlohmann::json kNoDecisions = {{"accept", nlohmann::json::array()}};

TEST_F(AiResultsCommands, ChangesAreListedAsThePageReadsThem) {
  auto empty = call("ai_changes");
  ASSERT_TRUE(empty.ok) << empty.value.dump();
  // A book without changes answers an empty array, not null.
  EXPECT_EQ(empty.value, nlohmann::json::array());

  const auto lin = create("person", "林默");
  side("INSERT INTO chapters (id, title, sort, content) VALUES (70, '第七章', 70, '')");
  side(
      "INSERT INTO ai_changes (entity_id, name, kind, field, old_value, new_value, chapter_id, "
      "new_quote, verdict, reason) VALUES (" +
      std::to_string(lin) +
      ", '林默', 'person', '年龄', '十七岁', '十八岁', 70, '他十八岁了', 'changed', '长大了')");
  auto listed = call("ai_changes");
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  // The page's names differ from the columns: `kind` is answered as `type`, `old_value` as `old`,
  // and the title is looked up from chapter 70. What the insert left out shows up as null for the
  // candidate and as empty text for the target and the old quote.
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
  // No change row has been stored yet, so the one in the answer can only come from a recomputation
  // made by this call.
  auto listed = call("ai_changes");
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  ASSERT_EQ(listed.value.size(), 1u) << listed.value.dump();
  EXPECT_EQ(listed.value[0]["entityId"], lin);
  EXPECT_EQ(listed.value[0]["old"], "十七岁");
  EXPECT_EQ(listed.value[0]["new"], "十八岁");
  // The change belongs to the chapter of the newer observation, 80, while `oldQuote` below comes
  // from chapter 70.
  EXPECT_EQ(listed.value[0]["chapterTitle"], "第80章");
  EXPECT_EQ(listed.value[0]["oldQuote"], "十七岁的林默");
  // Listing also clears the marker, so a read command does write to the book here.
  EXPECT_EQ(testing::rows_of(book, "SELECT key FROM meta WHERE key = 'ai_changes_dirty'").size(),
            0u);
}

TEST_F(AiResultsCommands, AnotherBookOrDraftIsRefused) {
  auto other = app.call("main", "ai_changes",
                        {{"bookPath", (books / "别的.dirad").string()}, {"activeDraftId", 1}});
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  auto draft = call("ai_changes", nlohmann::json::object(), 2);
  EXPECT_FALSE(draft.ok);
  EXPECT_EQ(draft.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  // Leaving the draft out is a fault in the arguments rather than a switched book, so the answer
  // is a different text that names the missing key.
  auto missing = app.call("main", "ai_changes", {{"bookPath", book.string()}});
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.value.get<std::string>().find("activeDraftId"), std::string::npos);
}

TEST_F(AiResultsCommands, ConfirmWaitsForARunOfTheSameBookHoweverItsPathIsSpelt) {
  std::string spelt = book.string();
  // On a path written with forward slashes this gives the run a different string for the same
  // file. The refusal below then holds only if the two paths are compared by what they name and
  // not character by character.
  std::replace(spelt.begin(), spelt.end(), '/', '\\');
  put_run(true, spelt);
  const auto before = bytes();
  auto refused = call("ai_confirm", {{"input", kNoDecisions}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "整理完成后再确认设定");
  EXPECT_EQ(bytes(), before);

  // This replaces the current run with one of another book, and the same confirmation now goes
  // through.
  put_run(true, (books / "别的.dirad").string());
  auto empty = call("ai_confirm", {{"input", kNoDecisions}});
  ASSERT_TRUE(empty.ok) << empty.value.dump();
  // Even with nothing decided the record carries each of its lists, empty, and `written` as an
  // empty object.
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
  // Taken after the last SQL write, so a later difference can come only from the command under
  // test.
  const auto before = bytes();
  // The candidate exists but its type does not, so the input is readable and the refusal comes
  // from applying it.
  auto refused =
      call("ai_confirm",
           {{"input",
             {{"accept", {{{"candidateId", 5}, {"type", "custom:不存在"}, {"name", "青锋剑"}}}}}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "不认识的设定类型：custom:不存在");
  EXPECT_EQ(bytes(), before);  // the recomputation went with the failed apply

  // The decision is taken on the recomputed change, in the same step.
  auto rejected = call("ai_confirm",
                       {{"input", {{"accept", nlohmann::json::array()}, {"rejectChanges", {1}}}}});
  ASSERT_TRUE(rejected.ok) << rejected.value.dump();
  // Change 1 was not in the book when this request was made. The refused call left no row behind,
  // so the recomputation inside this call stores the change as id 1 and the rejection then finds
  // it.
  EXPECT_EQ(rejected.value["undo"]["changeIds"], nlohmann::json::array({1}));
  EXPECT_EQ(stored_changes(), (std::vector<std::string>{"1|rejected"}));
  EXPECT_FALSE(marked_stale());
}

TEST_F(AiResultsCommands, ARunThatKeepsTheStoredChangesLeavesTheMarkerAlone) {
  stale_age_change();
  // The last run was of this book and asked for the stored changes to be kept. Neither the
  // confirmation nor the listing that follows may then recompute.
  put_run(false, book.string(), true);
  auto kept = call("ai_confirm", {{"input", kNoDecisions}});
  ASSERT_TRUE(kept.ok) << kept.value.dump();
  auto listed = call("ai_changes");
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  // The observations are there and the marker is set, yet the list is empty, since no change was
  // ever stored and none is computed now.
  EXPECT_EQ(listed.value, nlohmann::json::array());
  EXPECT_TRUE(marked_stale());

  // While another book's run is current, the last run is not asked.
  put_run(true, (books / "别的.dirad").string());
  auto fresh = call("ai_confirm", {{"input", kNoDecisions}});
  ASSERT_TRUE(fresh.ok) << fresh.value.dump();
  // The last run still carries its flag, but the current run, of another book and without the
  // flag, takes precedence. The change is therefore computed at last, stored as pending, and the
  // marker goes.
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
  for (
      const auto& c : {
          // An item may also be given as an array whose values are taken by position; `[7]`
          // supplies one of the 11, and the message says how many were expected.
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
    // The message must name the argument as well as the reason. In the last case both texts are
    // `undo`, so there only the naming of the argument is checked.
    EXPECT_NE(text.find(c.key), std::string::npos) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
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
  // The id of the new card is taken from the record, since the confirmation is what created it.
  const auto su = done.value["undo"]["entityIds"][0].get<std::int64_t>();
  // The link runs from the older card to the new one, so removing the new card would leave 林墨 with
  // a relation pointing nowhere.
  side("INSERT INTO entity_links (id, entity_id, field, target_id, label, sort) VALUES (90, " +
       std::to_string(lin) + ", '关系', " + std::to_string(su) + ", '师妹', 0)");
  const auto before = bytes();
  auto refused = call("ai_undo_confirm", {{"undo", done.value["undo"]}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "这张新人物卡之后新增了关系，不能撤销入库。");
  EXPECT_EQ(bytes(), before);
  // Without the rows the confirmation left, the record proves nothing.
  auto bare = done.value["undo"];
  bare.erase("written");
  // Link 90 is still in place, yet the answer is not the one about relations: a record without
  // `written` is turned down on that ground instead.
  auto unproven = call("ai_undo_confirm", {{"undo", bare}});
  EXPECT_FALSE(unproven.ok);
  EXPECT_EQ(unproven.value, "入库的设定之后又改过，不能撤销入库。");
  EXPECT_EQ(bytes(), before);

  // With the link gone the full record works, which also shows that a refused undo does not use
  // the record up.
  side("DELETE FROM entity_links WHERE id = 90");
  auto undone = call("ai_undo_confirm", {{"undo", done.value["undo"]}});
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_EQ(testing::rows_of(book, "SELECT name FROM entities ORDER BY id"),
            (std::vector<std::string>{"林墨"}));
  EXPECT_EQ(testing::rows_of(book, "SELECT status FROM ai_candidates"),
            (std::vector<std::string>{"pending"}));
}

TEST_F(AiResultsCommands, RecordsNamingRowsTheBookDoesNotHoldAreRefused) {
  side("INSERT INTO ai_candidates (id, type, name) VALUES (5, 'person', '苏晚')");
  const auto before = bytes();
  struct Case {
    const char* command;
    const char* key;
    const char* record;
    const char* says;
  };
  // Builds a record that agrees with itself: `list` names row 404 and `written` holds a matching
  // entry under `row`. Only a look at the book can show that there is no such row.
  auto undo_naming = [](const char* list, const char* row) {
    nlohmann::json undo = {{"entityIds", nlohmann::json::array()},
                           {"aliases", nlohmann::json::array()},
                           {"candidateIds", nlohmann::json::array()},
                           {"changeIds", nlohmann::json::array()},
                           {"written", {{row, {{"id", 404}}}}}};
    undo[list].push_back(404);
    return undo.dump();
  };
  // These strings are named variables because the cases keep bare pointers into them; a temporary
  // would be gone before the loop reads it.
  const std::string undo_candidate = undo_naming("candidateIds", "candidate:404");
  const std::string undo_change = undo_naming("changeIds", "change:404");
  for (
      const auto& c : {
          // In the first case nothing in the input exists. The next two pair candidate 5, which is
          // pending and could be accepted, with a missing row, and the unchanged file proves that
          // the good half is not stored by itself.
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
    EXPECT_EQ(bytes(), before);
  }
}

// An undo record names rows; anyone can copy rows. Only a record this book
// answered, on this opening and draft, unused, is taken back.
TEST_F(AiResultsCommands, OnlyAnUndoRecordTheBookAnsweredIsTakenBackAndOnce) {
  const auto lin = create("person", "林墨");
  const auto ls = std::to_string(lin);
  // Field 40 is the one the genuine confirmation overwrites; field 41 is never part of a genuine
  // record and should keep its value to the end.
  side("INSERT INTO entity_fields (id, entity_id, key, value, sort) VALUES (40, " + ls +
       ", '年龄', '十七岁', 0), (41, " + ls + ", '身份', '剑客', 1)");
  side("INSERT INTO entity_aliases (entity_id, alias) VALUES (" + ls + ", '小墨')");
  // Candidates 5 and 6 feed the genuine confirmation, 7 is already decided, and 8, 9 and 10 are
  // each used up by one case, so the cases do not disturb each other.
  side(
      "INSERT INTO ai_candidates (id, type, name, status) VALUES (5, 'person', '苏晚', 'pending'), "
      "(6, 'person', '墨哥', 'pending'), (7, 'item', '青锋剑', 'rejected'), "
      "(8, 'item', '玉佩', 'pending'), (9, 'item', '铜镜', 'pending'), "
      "(10, 'item', '木匣', 'pending')");
  const auto field = [](std::int64_t id) {
    return [id](ai::results::RowReader& r) { return r.field(id); };
  };
  // Holds the lists a record must have to be read at all, so a refusal is about whose record it is
  // and not about its form.
  const auto bare = [](nlohmann::json written) {
    return nlohmann::json{{"entityIds", nlohmann::json::array()},
                          {"aliases", nlohmann::json::array()},
                          {"candidateIds", nlohmann::json::array()},
                          {"written", std::move(written)}};
  };
  // The genuine record, answered by a case below and taken back at the end.
  nlohmann::json genuine;
  // Candidate 5 becomes a new card, while 6 is merged into 林墨 and changes 年龄 from 十七岁 to 十八岁. The
  // record then has both a replaced value and an alias for the later cases to alter.
  const nlohmann::json merge = {{"accept",
                                 {{{"candidateId", 5}, {"type", "person"}, {"name", "苏晚"}},
                                  {{"candidateId", 6},
                                   {"entityId", lin},
                                   {"type", "person"},
                                   {"name", "墨哥"},
                                   {"replace", {{{"key", "年龄"}, {"value", "十八岁"}}}}}}}};
  const std::string alias_key = ai::results::alias_row_key(lin, "小墨");
  struct Case {
    const char* name;
    // A function rather than a finished record, because building one may confirm, undo, switch
    // drafts or reopen the book, and that must happen only when its case is reached.
    std::function<nlohmann::json()> record;
  };
  // The order matters. `genuine` is filled by the first case that alters it and read by the ones
  // after, and the draft switch and the reopening come earlier because either would void it.
  const std::vector<Case> cases = {
      {"a value overwritten, its row copied",
       [&] {
         // The copied row matches the book exactly, so comparing `written` with the file would
         // find nothing wrong; the record is refused because no confirmation answered it.
         auto r = bare({{"field:40", row_copy(field(40))}});
         r["replaced"] = {{{"fieldId", 40}, {"old", "伪造的值"}}};
         return r;
       }},
      {"a field and an alias deleted, their rows copied",
       [&] {
         auto r = bare({{"field:41", row_copy(field(41))},
                        {alias_key, row_copy([&](ai::results::RowReader& reader) {
                           return reader.alias(lin, "小墨");
                         })}});
         r["fieldIds"] = {41};
         r["aliases"] = {{{"entityId", lin}, {"alias", "小墨"}}};
         return r;
       }},
      {"a decided candidate reopened, its row copied",
       [&] {
         auto r =
             bare({{"candidate:7",
                    row_copy([](ai::results::RowReader& reader) { return reader.candidate(7); })}});
         r["candidateIds"] = {7};
         return r;
       }},
      {"a record used twice",
       [&] {
         // The first undo succeeds and puts candidate 8 back to pending; the case itself is the
         // second use.
         auto r = confirmed(rejecting(8))["undo"];
         auto once = call("ai_undo_confirm", {{"undo", r}});
         EXPECT_TRUE(once.ok) << once.value.dump();
         return r;
       }},
      {"a record from before a draft switch",
       [&] {
         auto r = confirmed(rejecting(9))["undo"];
         auto made =
             call("draft_create", {{"title", "第一稿"}, {"blank", true}, {"copyDirad", false}});
         EXPECT_TRUE(made.ok) << made.value.dump();
         EXPECT_TRUE(call("draft_set_current", {{"draftId", made.value}}).ok);
         // The new draft is the active one by now, so the request to go back to draft 1 has to
         // name the new draft as its own.
         EXPECT_TRUE(
             call("draft_set_current", {{"draftId", 1}}, made.value.get<std::int64_t>()).ok);
         return r;
       }},
      {"a record from before the book was reopened",
       [&] {
         auto r = confirmed(rejecting(10))["undo"];
         EXPECT_TRUE(app.call("main", "close_book").ok);
         EXPECT_TRUE(app.call("main", "open_book", {{"path", book.string()}}).ok);
         return r;
       }},
      {"a genuine record with an altered old value",
       [&] {
         genuine = confirmed(merge)["undo"];
         auto r = genuine;
         r["replaced"][0]["old"] = "伪造的值";
         return r;
       }},
      {"a genuine record with an altered alias",
       [&] {
         auto r = genuine;
         r["aliases"][0]["alias"] = "小墨";
         // The row copy is swapped along with the alias, so the altered record still agrees with
         // the book.
         r["written"][alias_key] =
             row_copy([&](ai::results::RowReader& reader) { return reader.alias(lin, "小墨"); });
         return r;
       }},
      {"a genuine record naming one more field, copied",
       [&] {
         auto r = genuine;
         r["fieldIds"].push_back(41);
         r["written"]["field:41"] = row_copy(field(41));
         return r;
       }},
      {"a genuine record naming a field deleted since",
       [&] {
         // Field 44 is made, copied and deleted again, so the record describes a row that really
         // existed but is gone when the undo arrives.
         side("INSERT INTO entity_fields (id, entity_id, key, value, sort) VALUES (44, " + ls +
              ", '外貌', '黑衣', 2)");
         auto r = genuine;
         r["fieldIds"].push_back(44);
         r["written"]["field:44"] = row_copy(field(44));
         side("DELETE FROM entity_fields WHERE id = 44");
         return r;
       }},
      {"a genuine record in the array form",
       [&] {
         // The array form carries the lists by position and ends before `written`, so it arrives
         // without the rows the confirmation left.
         nlohmann::json r = nlohmann::json::array();
         for (const char* key : {"entityIds", "aliases", "candidateIds", "fieldIds", "linkIds",
                                 "replaced", "changeIds", "linkedChanges", "relationEdits"})
           r.push_back(genuine[key]);
         return r;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = c.record();
    // Has to follow the building of the record, which itself changes the file in several cases.
    const auto before = bytes();
    auto refused = call("ai_undo_confirm", {{"undo", record}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "入库的设定之后又改过，不能撤销入库。");
    EXPECT_TRUE(bytes() == before) << "the book file changed";
  }
  // Field 40 shows the genuine confirmation still in force after the refusals, and field 41 was
  // neither deleted nor changed.
  EXPECT_EQ(testing::rows_of(book, "SELECT id, value FROM entity_fields ORDER BY id"),
            (std::vector<std::string>{"40|十八岁", "41|剑客"}));

  // The genuine record, sent back as the page keeps it: keys in another order.
  ASSERT_TRUE(genuine.is_object());
  auto undone = call("ai_undo_confirm", {{"undo", nlohmann::json::parse(genuine.dump())}});
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_TRUE(undone.value.is_null());
  EXPECT_EQ(testing::rows_of(book, "SELECT name FROM entities ORDER BY id"),
            (std::vector<std::string>{"林墨"}));
  // The alias that was there before the confirmation stays; the undo takes back only what its own
  // confirmation added.
  EXPECT_EQ(testing::rows_of(book, "SELECT alias FROM entity_aliases ORDER BY alias"),
            (std::vector<std::string>{"小墨"}));
  EXPECT_EQ(testing::rows_of(book, "SELECT id, value FROM entity_fields ORDER BY id"),
            (std::vector<std::string>{"40|十七岁", "41|剑客"}));
  // 5 and 6 are pending again through this undo, and 8 through the one that succeeded before its
  // second use. 7 was never reopened, and 9 and 10 stay rejected because their records were
  // refused.
  EXPECT_EQ(testing::rows_of(book, "SELECT id, status FROM ai_candidates ORDER BY id"),
            (std::vector<std::string>{"5|pending", "6|pending", "7|rejected", "8|pending",
                                      "9|rejected", "10|rejected"}));
  // Once.
  const auto after = bytes();
  auto again = call("ai_undo_confirm", {{"undo", genuine}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value, "入库的设定之后又改过，不能撤销入库。");
  EXPECT_TRUE(bytes() == after) << "the book file changed";
}

// A double click sends one confirmation twice: the second changes nothing and
// says so, while decisions on rows decided since by anything else are refused.
TEST_F(AiResultsCommands, TheSameConfirmationSentAgainChangesNothing) {
  side(
      "INSERT INTO ai_candidates (id, type, name) VALUES (5, 'person', '苏晚'), "
      "(6, 'item', '青锋剑')");
  const nlohmann::json input = {
      {"accept", {{{"candidateId", 5}, {"type", "person"}, {"name", "苏晚"}}}}};
  const auto first = confirmed(input);
  ASSERT_EQ(first["created"], 1);
  // Stale changes would be recomputed before the decisions: not for a repeat.
  side("INSERT OR IGNORE INTO meta (key, value) VALUES ('ai_changes_dirty', '1')");
  const auto before = bytes();
  auto again = call("ai_confirm", {{"input", input}});
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(again.value["created"], 0);
  EXPECT_EQ(again.value["updated"], 0);
  EXPECT_EQ(again.value["changes"], 0);
  EXPECT_TRUE(bytes() == before) << "the book file changed";
  // It hands back the first confirmation's record: whichever answer the page
  // keeps takes the card back, once.
  EXPECT_EQ(again.value["undo"], first["undo"]);
  auto undone = call("ai_undo_confirm", {{"undo", again.value["undo"]}});
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_EQ(testing::rows_of(book, "SELECT count(*) FROM entities WHERE name = '苏晚'"),
            (std::vector<std::string>{"0"}));
  const auto taken_back = bytes();
  // Both answers carried the same record, so using it through the repeat has spent it for the
  // first answer too.
  EXPECT_FALSE(call("ai_undo_confirm", {{"undo", first["undo"]}}).ok);
  EXPECT_TRUE(bytes() == taken_back) << "the book file changed";

  // Taken back, the same decisions apply afresh; sent again, they change nothing.
  const auto afresh = confirmed(input);
  EXPECT_EQ(afresh["created"], 1);
  // The helper also expects the repeat to be accepted, so this checks a successful answer with
  // nothing created and not a refusal.
  EXPECT_EQ(confirmed(input)["created"], 0);
  // Rows decided since by anything else mean a stale page: refused, also for
  // decisions applied once whose confirmation was taken back since.
  ASSERT_TRUE(call("ai_undo_confirm", {{"undo", afresh["undo"]}}).ok);
  // Both candidates are decided by a different confirmation, so neither input below is a repeat of
  // what last decided its row.
  confirmed({{"accept", nlohmann::json::array()}, {"reject", {5, 6}}});
  const nlohmann::json other = {
      {"accept", {{{"candidateId", 6}, {"type", "item"}, {"name", "青锋剑"}}}}};
  const auto kept = bytes();
  // `input` was applied before and taken back, `other` was never sent. Both get the same refusal,
  // so having once been applied does not make old decisions count as a repeat.
  for (const auto& sent : {input, other}) {
    SCOPED_TRACE(sent.dump());
    auto refused = call("ai_confirm", {{"input", sent}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value,
              "要确认的候选设定已经处理过或不在了，这次确认没有入库。请重新打开审阅页再确认。");
    EXPECT_TRUE(bytes() == kept) << "the book file changed";
  }
}

}  // namespace
}  // namespace quillstead::commands
