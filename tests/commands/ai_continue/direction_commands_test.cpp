// The direction hints of a chapter on the whole application, with a real
// book file: cast, planned turns, clues and boundaries.
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "db/sqlite.h"
#include "json/value.h"
#include "prefs/prefs.h"
#include "support/running_app.h"
#include "weave/store.h"

namespace quillstead::commands::direction_commands_test {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::RunningApp;

// Twenty live chapters 201…220 of the novel draft (ordinals 1…20); the
// chapter asked about is 210, ordinal 10. Chapter 301 is a screenplay's.
class DirectionCommand : public ::testing::Test {
 protected:
  // Declared before book, whose initializer asks the application for its root folder; members are
  // initialized in the order of declaration.
  RunningApp app;
  fs::path book = app.root() / "长夜.dirad";

  // The chapters a new book comes with are deleted, so that ids and ordinals are exactly those
  // inserted here: id 200 + i with sort i. Each text has 8 characters with 灯 at offset 3, and the
  // anchors of the tests rely on both.
  void SetUp() override {
    ASSERT_TRUE(app.call("main", "create_book", {{"path", book.string()}, {"title", "长夜"}}).ok);
    sql(R"sql(
      DELETE FROM chapters;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)
        INSERT INTO chapters (id, title, sort, draft_id, content)
        SELECT 200 + i, '第' || i || '章', i, 1, '风起，灯还亮着。' FROM n;
      INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧', 1);
      INSERT INTO chapters (id, title, sort, draft_id, content) VALUES (301, '集', 0, 2, '林照');
    )sql");
  }
  // Writes through a connection of its own beside the application's. The busy timeout makes it
  // wait up to 5 seconds for a lock instead of failing at once.
  void sql(const std::string& text) {
    auto conn = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(conn);
    conn->set_busy_timeout(5000);
    auto r = conn->exec(text);
    ASSERT_TRUE(r) << text << ": " << r.error().debug();
  }
  // Puts two persons and a place into the text of chapter 210. The place must not turn up among
  // the people, and since 苏迟 opens the text while 林照 is expected first, the order of appearance is
  // not what the answer follows.
  void people() {
    sql("INSERT INTO entities (id, type, name) VALUES (1, 'person', '林照'), (2, 'person', '苏迟'),"
        " (3, 'place', '长江');"
        "UPDATE chapters SET content = '苏迟看着林照。长江东去，林照笑了，苏迟走了。' WHERE id = "
        "210");
  }
  // A clue on a passage of its own (anchor and clue share the id): a mark
  // written at the end of the chapter and nowhere else.
  void clue(std::int64_t id, std::int64_t chapter, const std::string& due = "NULL") {
    // For clue 1 on a fresh chapter the mark 暗记1号 has 3 + 1 characters, so it runs from 8 to 12;
    // the next clue on that chapter starts at 12. The due chapter is pasted in as SQL text, which
    // is why its default is the word NULL.
    const auto n = std::to_string(id), c = std::to_string(chapter);
    // The anchor is inserted before the chapter is updated: length(content) must still be the
    // length without the mark, or the start offset would point behind it.
    sql("INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, chapter_title, "
        "quote, start_offset, end_offset, source_hash, unique_quote) SELECT " +
        n + ", " + c + ", " + c + ", '章', '暗记" + n +
        "号', length(content), length(content) + 3 + " + std::to_string(n.size()) + ", 'h" + n +
        "', 1 FROM chapters WHERE id = " + c + "; UPDATE chapters SET content = content || '暗记" +
        n + "号' WHERE id = " + c +
        "; INSERT INTO foreshadow_registry_clues (id, anchor_id, due_chapter_id) VALUES (" + n +
        ", " + n + ", " + due + ")");
  }
  // Calls the handler from the command table directly and returns its text, for tests that pin the
  // order of members. A failure becomes a string beginning with "failed: ", so a comparison shows
  // the error itself.
  std::string raw(std::int64_t chapter = 210) {
    const Json args = {{"bookPath", book.string()}, {"activeDraftId", 1}, {"chapterId", chapter}};
    lib::CommandContext ctx{app.shell(), "chapter_direction_related", "main", args};
    auto answer = app::command_table().find("chapter_direction_related")(ctx);
    if (!answer) return "failed: " + answer.error().dump();
    return answer->is_text() ? std::string(answer->text().text()) : answer->value().dump();
  }
  // The same command through the application's normal call, with the answer parsed.
  Json ask(std::int64_t chapter = 210) {
    auto r = app.call("main", "chapter_direction_related",
                      {{"bookPath", book.string()}, {"activeDraftId", 1}, {"chapterId", chapter}});
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.value;
  }
};

// The twenty chapters have text, but there are no entities, plans or clues. Every key must still
// be there with an empty list, so the page need not test for missing ones.
TEST_F(DirectionCommand, ABareBookAnswersSevenEmptyLists) {
  EXPECT_EQ(raw(),
            R"({"people":[],"cast":[],"plans":[],"clues":[],"clueDetails":[],"extraClueIds":[],)"
            R"("boundaries":[]})");
}

TEST_F(DirectionCommand, RefusesAScreenplayChapterAndAnotherBook) {
  // Chapter 301 exists but belongs to the screenplay, draft 2; the second case names a live
  // chapter in a book that is not open; the third an id that no chapter has. Each has a message of
  // its own, so the cases also show which check answered.
  const struct {
    Json args;
    const char* text;
  } cases[] = {
      {{{"bookPath", book.string()}, {"activeDraftId", 1}, {"chapterId", 301}},
       "请选择小说稿章节。"},
      {{{"bookPath", "/else.dirad"}, {"activeDraftId", 1}, {"chapterId", 210}},
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {{{"bookPath", book.string()}, {"activeDraftId", 1}, {"chapterId", 999}},
       "找不到这一章，它可能已被删除"},
  };
  for (const auto& c : cases) {
    auto r = app.call("main", "chapter_direction_related", c.args);
    EXPECT_FALSE(r.ok) << c.args.dump();
    EXPECT_EQ(r.value, c.text) << c.args.dump();
  }
}

TEST_F(DirectionCommand, CastPlansAndBoundaries) {
  people();
  // Plans 3, 4 and 5 should each drop out for one reason: ordinal 9 is already past, the two
  // actors are no known entities, and the plan belongs to draft 2. Among the reveals, 1 and 2
  // share a title, 3 lies in this chapter, 4 in an earlier one, and 5 has no anchor.
  sql(R"sql(
    INSERT INTO relation_plans (id, actors, target_ordinal, label, affinity, draft_id) VALUES
      (1, '[{"name":"林照","entityId":1},{"name":"苏迟","entityId":2}]', 10, '师徒', NULL, 1),
      (2, '[{"name":"苏迟","entityId":2},{"name":"林照","entityId":1}]', 15, '和好', 'close', 1),
      (3, '[{"name":"林照","entityId":1},{"name":"苏迟","entityId":2}]', 9, '旧怨', NULL, 1),
      (4, '[{"name":"外人甲","entityId":null},{"name":"外人乙","entityId":null}]', 16, '结盟', NULL, 1),
      (5, '[{"name":"林照","entityId":1},{"name":"苏迟","entityId":2}]', 17, '别的稿', NULL, 2);
    INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, chapter_title, quote,
        start_offset, end_offset, source_hash, unique_quote) VALUES
      (101, 215, 215, '章', '灯', 3, 4, 'a', 1), (102, 216, 216, '章', '灯', 3, 4, 'b', 1),
      (103, 210, 210, '章', '灯', 3, 4, 'c', 1), (104, 205, 205, '章', '灯', 3, 4, 'd', 1);
    INSERT INTO foreshadow_registry_reveals (id, title, kind, anchor_id) VALUES
      (1, '真相甲', 'reveal', 101), (2, '真相甲', 'twist', 102), (3, '此章之事', 'reveal', 103),
      (4, '前事', 'payoff', 104), (5, '无处', 'reveal', NULL);
  )sql");
  Json r = ask();
  EXPECT_EQ(r["people"], Json::parse(R"(["林照","苏迟"])"));
  // Each cast key is made of the entity's type and id, the same form that the plans use in their
  // pairKey.
  EXPECT_EQ(r["cast"], Json::parse(R"([{"key":"person:1","entityId":1,"name":"林照"},)"
                                   R"({"key":"person:2","entityId":2,"name":"苏迟"}])"));
  ASSERT_EQ(r["plans"].size(), 2u);  // this chapter's turn and the later one
  EXPECT_EQ(r["plans"][0]["id"], 1);
  EXPECT_EQ(r["plans"][0]["ordinal"], 10);
  // A missing affinity is present as null and not left out.
  EXPECT_EQ(r["plans"][0]["affinity"], nullptr);
  EXPECT_EQ(r["plans"][1]["id"], 2);
  EXPECT_EQ(r["plans"][1]["affinity"], "close");
  // Plan 2 is stored with 苏迟 first, yet its pair key and its side a begin with person 1. Both
  // plans of the pair thus get the same key, whichever order the actors were written in.
  EXPECT_EQ(r["plans"][1]["pairKey"], R"(["person:1","person:2"])");
  EXPECT_EQ(r["plans"][1]["a"]["name"], "林照");
  // Later turns of the cast, then reveals still ahead, each text once.
  EXPECT_EQ(r["boundaries"], Json::parse(R"(["第15章 苏迟与林照：和好（亲密）","真相甲","无处"])"));
}

TEST_F(DirectionCommand, CluesByTheirDueForm) {
  // Asked from ordinal 10, the distances to the due chapters are 0, 2 and 3. The third falls
  // outside the reach for approaching clues, and having been seen in chapter 209 it is not dormant
  // either.
  clue(1, 201, "210");  // due here
  clue(2, 201, "212");  // two ahead
  clue(3, 209, "213");  // three ahead, seen just before
  const std::string text = raw();
  Json r = Json::parse(text);
  // Clue 3 appears in neither form. The count is asserted because the lines below index both
  // entries.
  ASSERT_EQ(r["clues"].size(), 2u) << r["clues"].dump();
  EXPECT_EQ(r["clues"][0]["clueId"], 1);
  EXPECT_EQ(r["clues"][0]["chapterId"], 201);
  // The title is the anchor's quote, the mark that clue() appended. The start of 8 checked below
  // is the length of the chapter's text before that mark.
  EXPECT_EQ(r["clues"][0]["title"], "暗记1号");
  // Members in their order, as the page receives them.
  EXPECT_NE(text.find(R"("chapterId":201,"start":8,"due":{"kind":"due"},)"
                      R"("date":{"chapterId":210,"ordinal":null,"source":null}})"),
            std::string::npos)
      << text;
  // The 2 is the distance in chapters, 212 less 210.
  EXPECT_NE(text.find(R"("due":{"kind":"approaching","within":2})"), std::string::npos);
  EXPECT_NE(text.find(R"("clueDetails":[{"clueId":1,"anchorId":1,"reveals":[]},)"),
            std::string::npos);
  EXPECT_EQ(r["clues"][1]["clueId"], 2);
  // One detail entry for each listed clue, including those without reveals; the clue left out gets
  // none.
  ASSERT_EQ(r["clueDetails"].size(), 2u);
  EXPECT_EQ(r["extraClueIds"], Json::array());
}

TEST_F(DirectionCommand, SixCluesAtMostTheRestAsIds) {
  // All eight are due in the chapter asked about, so the limit alone decides which ones are
  // listed.
  for (std::int64_t id = 1; id <= 8; ++id) clue(id, 201, "210");
  Json r = ask();
  EXPECT_EQ(r["clues"].size(), 6u);
  EXPECT_EQ(r["extraClueIds"].size(), 2u);
  // Six and two entries make eight distinct ids only if no clue is lost and none stands in both
  // lists. Which six are listed is left open.
  std::set<std::int64_t> all;
  for (const auto& c : r["clues"]) all.insert(c["clueId"].get<std::int64_t>());
  for (const auto& id : r["extraClueIds"]) all.insert(id.get<std::int64_t>());
  EXPECT_EQ(all.size(), 8u);
}

TEST_F(DirectionCommand, DormancyFollowsThePreference) {
  clue(4, 205);  // last seen five chapters back
  clue(5, 201);  // nine back
  // From ordinal 10, clue 4 in chapter 205 was last seen 5 chapters back and clue 5 in chapter 201
  // was 9 back. With the default of 8 only the second is dormant. The case of 5 lists both, which
  // shows that a clue is dormant as soon as the distance equals the threshold.
  const struct {
    std::optional<std::uint64_t> dormant_after;  // none: no preference file
    std::vector<std::int64_t> listed;
  } cases[] = {
      {std::nullopt, {5}},  // 8
      {0, {4, 5}},          // acts as 1
      {150, {}},            // acts as 99
      {5, {4, 5}},
  };
  const auto config = app.shell().folders().config;
  for (const auto& c : cases) {
    // Each case starts without the file, so the value saved by one case cannot act in the next.
    fs::remove(config / "prefs.json");
    if (c.dormant_after) {
      prefs::Prefs p;
      p.dormant_after = *c.dormant_after;
      ASSERT_TRUE(prefs::save_prefs(config, p));
    }
    std::vector<std::int64_t> listed;
    const Json answer = ask();
    for (const auto& item : answer["clues"]) {
      EXPECT_EQ(item["due"]["kind"], "dormant");
      listed.push_back(item["clueId"]);
    }
    // The order of the answer is not under test here, so it is sorted before the comparison.
    std::ranges::sort(listed);
    EXPECT_EQ(listed, c.listed) << c.dormant_after.value_or(8);
  }
}

TEST_F(DirectionCommand, TheWeaveNamesCastAndTheNextEventBounds) {
  people();
  // 白鹭 is an entity but does not occur in the text that people() wrote, so she can enter the
  // answer only through the weave.
  sql("INSERT INTO entities (id, type, name) VALUES (4, 'person', '白鹭')");
  {
    // This block's connection and transaction end before the question is asked: the application
    // reads through another connection and would not see rows that are not committed.
    auto conn = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(conn);
    auto tx = db::Transaction::begin(*conn);
    ASSERT_TRUE(tx);
    // The facts need a track to stand on; the default document supplies one, and the check for it
    // comes before front() is used.
    auto doc = weave::default_weave_document(*conn);
    ASSERT_TRUE(doc && !doc->tracks.empty());
    // Adds a fact one day long. Day 0 runs from 0 to 1440 and day 1 from 1440 to 2880, so the
    // second event follows the first without overlap.
    const auto event = [&](const std::string& id, const std::string& title, std::int64_t day) {
      weave::Fact f;
      f.id = id;
      f.title = title;
      f.track = doc->tracks.front().id;
      f.start = day * 1440;
      f.end = f.start + 1440;
      doc->facts.push_back(f);
    };
    event("e-here", "夜访", 0);
    event("e-next", "城破", 1);
    weave::Part part;
    part.id = "p1";
    part.title = "一";
    // As many as the draft has chapters, so that the positions used below fall on real ones.
    part.chapters = 20;
    // Positions count from 0: 9 is chapter 210 with ordinal 10, and the next telling begins at 10,
    // one chapter later. The name 白鹭 stands in this telling's own text, not in the event's title.
    weave::Occurrence here{"t-here", "e-here", std::nullopt, 9, 1, "白鹭在场", {}};
    weave::Occurrence next{"t-next", "e-next", std::nullopt, 10, 2, "", {}};
    part.occurrences = {here, next};
    doc->parts.push_back(part);
    auto saved = weave::save_story_weave(*conn, 0, *doc, true);
    ASSERT_TRUE(saved) << saved.error().debug();
    // The status is checked as well as the result, since a call that returns without an error also
    // reports how the save turned out.
    ASSERT_EQ(saved->status, weave::WeaveSaveOutcome::Status::Saved);
    ASSERT_TRUE(tx->commit());
  }
  Json r = ask();
  // 白鹭 is named only in the telling that covers the chapter.
  EXPECT_EQ(r["people"], Json::parse(R"(["林照","苏迟","白鹭"])"));
  // The name from the weave is matched to its entity, so it joins the cast and not just the list
  // of names.
  EXPECT_EQ(r["cast"].size(), 3u);
  ASSERT_FALSE(r["boundaries"].empty());
  // The boundary is the title of the event told next, not that of the event covering the chapter,
  // 夜访.
  EXPECT_EQ(r["boundaries"][0], "城破");
  // The last chapter has no following telling.
  EXPECT_EQ(ask(220)["boundaries"], Json::array());
}

}  // namespace
}  // namespace quillstead::commands::direction_commands_test
