// Plan drafts in a real book file: the envelope check, the stored bytes, the
// uses a draft names, the save that records them in a real inspiration
// library in the same transaction, and the read and delete commands.
#include "commands/story_weave_plan/drafts.h"

#include <gtest/gtest.h>

#include "inspiration/store.h"
#include "prefs/prefs.h"
#include "support/book_commands.h"
#include "support/fixture_book.h"
#include "support/rows.h"
#include "weave/format.h"
#include "weave/weave_docs.h"

namespace quillstead::commands::story_weave_plan {
namespace drafts_test {

using json::Json;
using quillstead::testing::rows_of;

// The book is created inside the directory, so `dir` has to stay declared above `book`: members
// are built in declaration order and destroyed in reverse, which closes the connection before the
// directory object goes.
class PlanDrafts : public ::testing::Test {
 protected:
  quillstead::testing::TempDir dir;
  db::Connection book = quillstead::testing::make_book(dir.path() / "书.qsbook");

  // Gives the whole table, one string per row with the columns joined by "|". Comparing the full
  // list catches a stray extra row as well as a wrong value, and the order by target keeps the
  // comparison stable.
  std::vector<std::string> rows() {
    return rows_of(book, "SELECT target_id, draft, updated_at FROM story_weave_plans ORDER BY 1");
  }
};

TEST_F(PlanDrafts, TheEnvelopeIsAnObjectWithTheIntegerVersionOne) {
  // 1.0 and 1e0 equal 1 as numbers but parse as floating point, so the check has to look at the
  // JSON number type and not just compare values. The string, the boolean and the wrong number
  // fail on `version`, as do the two objects without it; the rest are not objects at all.
  const char* refused[] = {R"({"version":1.0})",
                           R"({"version":1e0})",
                           R"({"version":"1"})",
                           R"({"version":true})",
                           R"({"version":2})",
                           "{}",
                           "[]",
                           "1",
                           R"("x")",
                           R"({"main":[]})"};
  for (const char* text : refused) {
    auto problem = check_plan_draft("e1", Json::parse(text));
    // The check returns the problem, so a true value here means refusal, the reverse of the save
    // and read functions below. The assertion also guards the dereference that follows.
    ASSERT_TRUE(problem) << text;
    EXPECT_EQ(problem->text(), "编排草稿格式有误，请重试。") << text;
  }
  // An empty target id is refused even with a good envelope.
  EXPECT_TRUE(check_plan_draft("", Json::parse(R"({"version":1})")));
  // Members other than `version` are not judged, so a draft may carry content this check knows
  // nothing about.
  EXPECT_FALSE(check_plan_draft("e1", Json::parse(R"({"version":1,"x":[]})")));
}

TEST_F(PlanDrafts, TheDraftIsStoredAsCompactTextInKeyOrderAndReadBack) {
  // The keys come in unsorted and with spaces between tokens. The stored text has them in byte
  // order, a, b, nodes, version and then the non-ASCII key, while the space inside the string
  // value stays because it is data.
  auto draft = Json::parse(R"({"version": 1, "nodes": [], "标题": "雨 夜", "b": 2.5, "a": -3})");
  ASSERT_TRUE(upsert_plan_draft(book, "e1", draft, 1700000000));
  EXPECT_EQ(rows(), std::vector<std::string>{
                        R"(e1|{"a":-3,"b":2.5,"nodes":[],"version":1,"标题":"雨 夜"}|1700000000)"});
  // A second write to the same target replaces both the text and the time, leaving one row.
  ASSERT_TRUE(upsert_plan_draft(book, "e1", Json::parse(R"({"version":1})"), 1700000009));
  EXPECT_EQ(rows(), std::vector<std::string>{R"(e1|{"version":1}|1700000009)"});
  auto read = read_plan_draft(book, "e1");
  // The result has two layers: the outer one says whether the read worked, the inner one whether a
  // row was there. Both must hold before the double dereference.
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, Json::parse(R"({"version":1})"));
  // A target without a row is a successful read with an empty inner value, not an error.
  auto none = read_plan_draft(book, "none");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  ASSERT_TRUE(delete_plan_draft(book, "e1"));
  // Deleting a draft that is already gone succeeds too, so a caller may repeat the delete.
  ASSERT_TRUE(delete_plan_draft(book, "e1"));
  EXPECT_TRUE(rows().empty());
}

TEST_F(PlanDrafts, AStoredTextThatIsNotJsonCannotBeRead) {
  // The column's check admits what SQLite's JSON reader takes; ours is stricter.
  quillstead::testing::exec_ok(
      book, R"(INSERT INTO story_weave_plans VALUES ('e2', '{"a":1,"a":2}', 1))");
  // The row exists but its text repeats the key "a", so the failure shows in the outer layer. An
  // empty inner value here would pass an unreadable draft off as a missing one.
  auto read = read_plan_draft(book, "e2");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "没能读取编排草稿，请重试。");
  EXPECT_EQ(parse_stored_plan_draft("{\"a\":1,\"a\":2}"), std::nullopt);
}

// Traces one draft through every reason to skip an item. From b1 the ids 7, 7 and -2 remain, while
// 1.5, the string "8" and 9223372036854775808, one above the signed 64-bit maximum, drop out. b2
// is skipped because `from` is present even though it is null, b3 because it is manual, x because
// the main line lacks it, and b5 because it branches from b1. The bare string "b6" in the nodes
// does not hide the real b6 after it.
TEST(PlanDraftUses, OnlyModelBallsOnTheMainLineWithoutABranchRecordTheirItems) {
  // A hundred characters of three bytes each in UTF-8, so the cut to 80 must count characters and
  // not bytes.
  std::string title100;
  for (int i = 0; i < 100; ++i) title100 += "长";
  auto draft = Json::parse(R"({"version":1,"main":["b1","b2","b3","b4","b5","b6",7],"nodes":[
    {"id":"b1","origin":"ai","title":"追车","inspirationIds":[7,7,1.5,"8",-2,9223372036854775808]},
    {"id":"b2","origin":"ai","from":null,"inspirationIds":[1]},
    {"id":"b3","origin":"manual","inspirationIds":[1]},
    {"id":"b4","origin":"ai","title":3,"inspirationIds":[4]},
    {"id":"x","origin":"ai","inspirationIds":[5]},
    {"id":"b5","origin":"ai","from":"b1","inspirationIds":[6]},
    "b6",
    {"id":"b6","origin":"ai","inspirationIds":[8]}
  ]})");
  // Index 3 is b4; its numeric title is replaced by the long one before the draft is used.
  draft["nodes"][3]["title"] = title100;
  std::string label80 = "编排 · ";
  for (int i = 0; i < 80; ++i) label80 += "长";
  // Repeated ids are still repeated at this stage, as 7 is here. A ball without a title gets the
  // fallback label seen on b6.
  const std::vector<PlanInspirationUse> expected = {{7, "plan:e1:b1", "编排 · 追车"},
                                                    {7, "plan:e1:b1", "编排 · 追车"},
                                                    {-2, "plan:e1:b1", "编排 · 追车"},
                                                    {4, "plan:e1:b4", label80},
                                                    {8, "plan:e1:b6", "编排 · 方向"}};
  EXPECT_EQ(plan_draft_uses("e1", draft), expected);

  // Without a `main` list, or with one whose entries match no node id, nothing counts as being on
  // the main line and no uses come out.
  auto no_main = draft;
  no_main.erase("main");
  EXPECT_TRUE(plan_draft_uses("e1", no_main).empty());
  no_main["main"] = Json::array({1, 2});
  EXPECT_TRUE(plan_draft_uses("e1", no_main).empty());

  // A use is known by its item and target, not its label: the key is made with a different label
  // and still removes both entries for item 7. The rest keep their order, hence begin() + 2.
  const auto kept = drop_known_uses(expected, used_item_keys({{7, "plan:e1:b1", "别的标签"}}));
  EXPECT_EQ(kept, (std::vector<PlanInspirationUse>(expected.begin() + 2, expected.end())));
}

// Adds a real inspiration library next to the book. `folder` can use `dir` because base class
// members are ready before those of the derived class, and `store` in turn needs `folder` above
// it.
class AttachedSave : public PlanDrafts {
 protected:
  std::filesystem::path folder = dir.path() / "灵感";
  // The rows cover what a use depends on: the `books` row that the foreign key needs, a live item
  // 7, and an item 8 whose `deleted_at` is set. The store stays open while the saves reach the
  // same file through the book's connection.
  std::shared_ptr<inspiration::InspirationStore> store = [this] {
    auto s = inspiration::open_inspiration_store(folder);
    EXPECT_TRUE(s);
    auto& c = (*s)->conn;
    EXPECT_TRUE(
        c.exec("INSERT INTO books(book_uid, title, path) VALUES('w1','长夜','/书.qsbook');"
               "INSERT INTO items(id,kind,body,created_at,updated_at) VALUES(7,'text','雨',1,1);"
               "INSERT INTO items(id,kind,body,created_at,updated_at,deleted_at) "
               "VALUES(8,'text','旧',1,1,2)"));
    return *s;
  }();
  // "w1" matches the `books` row above, and 3 is the draft number that ends up in the `draft_id`
  // column.
  UseOwner owner{"w1", 3};

  std::vector<std::string> uses() {
    return rows_of(store->conn, "SELECT item_id,book_uid,target,label,draft_id,at FROM uses");
  }
};

TEST_F(AttachedSave, TheDraftAndItsUsesAreWrittenTogether) {
  auto draft = Json::parse(R"({"version":1})");
  // Four requested uses lead to one row: item 8 is deleted, 99 does not exist, and the second 7
  // repeats the first. None of these makes the save fail.
  const std::vector<PlanInspirationUse> wanted = {{7, "plan:e1:b1", "编排 · 追车"},
                                                  {8, "plan:e1:b1", "编排 · 追车"},
                                                  {99, "plan:e1:b1", "编排 · 追车"},
                                                  {7, "plan:e1:b1", "编排 · 追车"}};
  ASSERT_TRUE(save_plan_draft_with_uses(book, folder / "inspiration.db", "e1", draft, wanted, owner,
                                        1700000000));
  EXPECT_EQ(rows(), std::vector<std::string>{R"(e1|{"version":1}|1700000000)"});
  EXPECT_EQ(uses(), std::vector<std::string>{"7|w1|plan:e1:b1|编排 · 追车|3|1700000000"});
  // A use already recorded keeps its row and its time.
  ASSERT_TRUE(save_plan_draft_with_uses(book, folder / "inspiration.db", "e1", draft,
                                        {{7, "plan:e1:b1", "编排 · 新"}}, owner, 1700000050));
  // The second save asked for another label as well, and that is not taken over either.
  EXPECT_EQ(uses(), std::vector<std::string>{"7|w1|plan:e1:b1|编排 · 追车|3|1700000000"});
  // Lists the databases attached to the book's connection. A library left attached would make the
  // next save's ATTACH under the same name fail.
  EXPECT_EQ(
      rows_of(book, "SELECT count(*) FROM pragma_database_list WHERE name='plan_inspiration'"),
      std::vector<std::string>{"0"});
}

TEST_F(AttachedSave, AFailedUseRollsTheDraftBackAndDetaches) {
  // The earlier draft differs in both text and time, so the rows can tell a rollback from a draft
  // that was overwritten or removed.
  ASSERT_TRUE(upsert_plan_draft(book, "e1", Json::parse(R"({"version":1,"old":true})"), 5));
  // No `books` row for this owner: the use breaks the foreign key.
  auto saved = save_plan_draft_with_uses(book, folder / "inspiration.db", "e1",
                                         Json::parse(R"({"version":1})"),
                                         {{7, "plan:e1:b1", "编排 · 追车"}}, {"nobody", 3}, 9);
  ASSERT_FALSE(saved);
  // The new draft and its time 9 are gone and the old text with time 5 is back, so the draft write
  // shares the fate of the failed use.
  EXPECT_EQ(rows(), std::vector<std::string>{R"(e1|{"old":true,"version":1}|5)"});
  EXPECT_TRUE(uses().empty());
  // A transaction left open would take in whatever this connection writes next.
  EXPECT_FALSE(book.in_transaction());
  EXPECT_EQ(
      rows_of(book, "SELECT count(*) FROM pragma_database_list WHERE name='plan_inspiration'"),
      std::vector<std::string>{"0"});
}

// These tests go through the command dispatcher, so they also pin the argument names and the JSON
// form of the answers.
class PlanDraftCommands : public quillstead::testing::BookCommandsTest {};

TEST_F(PlanDraftCommands, ADraftIsReadAsJsonAndDeletedOnce) {
  // The rows go in by SQL and not through the save command, so a failure here points to the read
  // or the delete.
  side(R"(INSERT INTO story_weave_plans VALUES ('e1', '{"main":["b"],"version":1}', 5),)"
       R"( ('god:scene:s1', '{"version":1}', 5))");
  auto read = call("story_weave_plan_read", {{"targetId", "e1"}});
  ASSERT_TRUE(read.ok) << read.value.dump();
  EXPECT_EQ(read.value, nlohmann::json::parse(R"({"main":["b"],"version":1})"));
  // Both rounds answer null with ok, so the page cannot tell the second delete from the first.
  for (int i = 0; i < 2; ++i) {
    auto deleted = call("story_weave_plan_delete", {{"targetId", "e1"}});
    ASSERT_TRUE(deleted.ok) << deleted.value.dump();
    EXPECT_TRUE(deleted.value.is_null());
  }
  auto gone = call("story_weave_plan_read", {{"targetId", "e1"}});
  ASSERT_TRUE(gone.ok);
  EXPECT_TRUE(gone.value.is_null());
  // Deleting e1 leaves the other target's row alone.
  EXPECT_TRUE(call("story_weave_plan_read", {{"targetId", "god:scene:s1"}}).value.is_object());
}

TEST_F(PlanDraftCommands, RefusalsLeaveTheBookAlone) {
  side(R"(INSERT INTO story_weave_plans VALUES ('e2', '{"a":1,"a":2}', 5))");
  expect_refused("unreadable", "story_weave_plan_read", {{"targetId", "e2"}},
                 "没能读取编排草稿，请重试。");
  // Draft 9 is not the open one, so the command has to stop before it touches the row.
  expect_refused("other draft", "story_weave_plan_delete",
                 {{"targetId", "e2"}, {"activeDraftId", 9}},
                 "当前打开的作品或稿件已经切换，这次操作已取消");
  auto missing = call("story_weave_plan_delete");
  EXPECT_FALSE(missing.ok);
  // Only the argument's name is looked for, which leaves the wording of the message free.
  EXPECT_NE(missing.value.get<std::string>().find("targetId"), std::string::npos);
}

class PlanDraftSave : public quillstead::testing::BookCommandsTest {
 protected:
  // The base set-up must come first because it provides the running `app`. The listener is
  // registered before a test acts, so that the change events can be counted.
  void SetUp() override {
    BookCommandsTest::SetUp();
    ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "inspiration-changed"}}).ok);
  }
  // Answers 0 after a failed call, because reading an error answer as an integer would throw and
  // hide the message just reported.
  std::int64_t add_item(const std::string& body) {
    auto a = app.call("main", "inspiration_add_text", {{"body", body}, {"note", false}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.ok ? a.value.get<std::int64_t>() : 0;
  }
  // The count runs over the whole test and is not reset, so callers take it just before the step
  // they examine and compare the difference.
  std::size_t changes() {
    std::size_t n = 0;
    for (const auto& e : app.events())
      if (e.event == "inspiration-changed") ++n;
    return n;
  }
  std::vector<std::string> uses() {
    const auto file = app.shell().folders().data / "灵感" / "inspiration.db";
    return rows_of(file, "SELECT item_id, target, label, draft_id FROM uses ORDER BY id");
  }
  std::vector<std::string> drafts() {
    return rows_of(book, "SELECT target_id, draft FROM story_weave_plans ORDER BY 1");
  }
  // b1 is on the main line and names the item twice, which should give one use; b2 branches from
  // b1 and should give none. In these braces a list made up of pairs that begin with a string
  // becomes an object, while {item, item} becomes an array.
  static Json board(std::int64_t item) {
    return {{"version", 1},
            {"main", {"b1"}},
            {"nodes",
             {{{"id", "b1"}, {"origin", "ai"}, {"title", "借船"}, {"inspirationIds", {item, item}}},
              {{"id", "b2"}, {"origin", "ai"}, {"from", "b1"}, {"inspirationIds", {item}}}}}};
  }
};

TEST_F(PlanDraftSave, ADraftWithoutUsesIsStoredAlone) {
  const auto before = changes();
  auto saved = call("story_weave_plan_save", {{"targetId", "e1"}, {"draft", {{"version", 1}}}});
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  EXPECT_TRUE(saved.value.is_null());
  EXPECT_EQ(drafts(), std::vector<std::string>{R"(e1|{"version":1})"});
  EXPECT_EQ(call("story_weave_plan_read", {{"targetId", "e1"}}).value, Json({{"version", 1}}));
  // No use was recorded, so nobody is told that the library changed.
  EXPECT_EQ(changes(), before);
}

TEST_F(PlanDraftSave, AMainLineModelBallRecordsItsItemOnce) {
  const auto item = add_item("渡口老板");
  const auto before = changes();
  ASSERT_TRUE(call("story_weave_plan_save", {{"targetId", "e1"}, {"draft", board(item)}}).ok);
  EXPECT_EQ(uses(), std::vector<std::string>{std::to_string(item) + "|plan:e1:b1|编排 · 借船|1"});
  EXPECT_EQ(changes(), before + 1);
  // A new title changes the label but not the item or the target, so the use is already known. The
  // draft is rewritten, yet no row is added and no event goes out.
  Json retitled = board(item);
  retitled["nodes"][0]["title"] = "借渔船";
  ASSERT_TRUE(call("story_weave_plan_save", {{"targetId", "e1"}, {"draft", retitled}}).ok);
  EXPECT_EQ(uses().size(), 1u);
  EXPECT_EQ(changes(), before + 1);
  EXPECT_TRUE(drafts()[0].contains("借渔船"));
}

TEST_F(PlanDraftSave, WithTheLibraryOffTheDraftIsStoredWithoutUses) {
  const auto item = add_item("渡口老板");
  // The setting is changed in the stored preferences while the application runs, so the save has
  // to see it without a restart.
  auto p = prefs::load_prefs(app.shell().folders().config);
  p.modules["inspiration"] = false;
  ASSERT_TRUE(prefs::save_prefs(app.shell().folders().config, p));
  const auto before = changes();
  ASSERT_TRUE(call("story_weave_plan_save", {{"targetId", "e1"}, {"draft", board(item)}}).ok);
  EXPECT_EQ(drafts().size(), 1u);
  // The module being off is no error: the draft is kept and its uses are skipped without a
  // message.
  EXPECT_TRUE(uses().empty());
  EXPECT_EQ(changes(), before);
}

TEST_F(PlanDraftSave, ABadDraftLeavesTheStoredOneAsItWas) {
  ASSERT_TRUE(
      call("story_weave_plan_save", {{"targetId", "e1"}, {"draft", {{"version", 1}, {"a", 2}}}})
          .ok);
  // A good draft is already stored, so each refusal must come before the write; the final row
  // check would show any that slipped through.
  for (const char* text : {R"({"version":1.0})", R"("1")", "2", "[]", "{}"})
    expect_refused(text, "story_weave_plan_save",
                   {{"targetId", "e1"}, {"draft", Json::parse(text)}},
                   "编排草稿格式有误，请重试。");
  expect_refused("no target", "story_weave_plan_save",
                 {{"targetId", ""}, {"draft", {{"version", 1}}}}, "编排草稿格式有误，请重试。");
  EXPECT_EQ(drafts(), std::vector<std::string>{R"(e1|{"a":2,"version":1})"});
}

TEST_F(PlanDraftSave, ABookWithoutAWorkIdSavesOnlyDraftsWithoutNewUses) {
  const auto item = add_item("渡口老板");
  // The work id names the book as the owner of a use. A draft with new uses cannot do without it,
  // while a draft with none never needs an owner.
  side("DELETE FROM meta WHERE key='work_id'");
  expect_refused("new uses", "story_weave_plan_save", {{"targetId", "e1"}, {"draft", board(item)}},
                 "找不到当前作品编号。");
  ASSERT_TRUE(call("story_weave_plan_save", {{"targetId", "e1"}, {"draft", {{"version", 1}}}}).ok);
}

TEST_F(PlanDraftSave, AWeaveSaveThatDropsAnEventDropsItsDraft) {
  // Each successful weave save raises the revision by one, which is why the calls below pass 0, 1
  // and 2. An ASSERT in here leaves the lambda only, not the test.
  auto save_weave = [&](const weave::Document& d, std::int64_t revision) {
    auto saved = call(
        "story_weave_save",
        {{"expectedRevision", revision}, {"document", Json::parse(weave::weave_document_text(d))}});
    ASSERT_TRUE(saved.ok) << saved.value.dump();
  };
  const weave::Document whole = weave::docs_testing::small_weave();
  save_weave(whole, 0);
  for (const char* target : {"e1", "e2", "god:event:e2"})
    ASSERT_TRUE(
        call("story_weave_plan_save", {{"targetId", target}, {"draft", {{"version", 1}}}}).ok);
  // Saving the same events again must not cost any draft, which shows that the later loss comes
  // from the missing event.
  save_weave(whole, 1);
  EXPECT_EQ(drafts().size(), 3u);
  weave::Document without_e2 = whole;
  // The last fact is e2. Its own draft goes, while "god:event:e2" stays: the match is on the whole
  // target id, not on an id found inside it.
  without_e2.facts.pop_back();
  save_weave(without_e2, 2);
  EXPECT_EQ(drafts(),
            (std::vector<std::string>{R"(e1|{"version":1})", R"(god:event:e2|{"version":1})"}));
}

}  // namespace drafts_test
}  // namespace quillstead::commands::story_weave_plan
