// The home summary through the running application on a real book file:
// the chapter where the author stopped, its last line, the views by how far
// the book has come, the cast chart and the clue wall.
#include "overview/home_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sqlite.h"
#include "foreshadow/anchors.h"
#include "json/value.h"
#include "session/app_state.h"
#include "support/book_commands.h"

namespace quillstead::commands {
namespace {

using json::Json;
using testing::Answer;

// The whole refusal text, looked for when a request names another draft and when it names another
// book.
constexpr const char* kChanged = "当前打开的作品或稿件已经切换，这次操作已取消";

// Tests put rows straight into the book file through `db`, a connection of the fixture's own, and
// read the result through the command. That way they can set stamps, word counts and links to
// exact values.
class HomeSummary : public testing::BookCommandsTest {
 protected:
  db::Connection db;
  std::int64_t volume = 0;

  void SetUp() override {
    BookCommandsTest::SetUp();
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    db = std::move(*c);
    // Lets a statement wait for a lock held by another connection to the file, instead of failing
    // at once.
    db.set_busy_timeout(5000);
    // Counts and ordinals are compared exactly, so only the chapters a test inserts itself may be
    // present.
    exec("DELETE FROM chapters");
    // The outer value tells whether the query worked, the inner one whether it gave a row. Both
    // are checked before the double dereference, and `chapter()` needs the id found here.
    auto v = db::query_int64(db, "SELECT id FROM volumes WHERE draft_id = 1 ORDER BY id LIMIT 1");
    ASSERT_TRUE(v && *v);
    volume = **v;
  }
  void exec(const std::string& sql) { testing::exec_ok(db, sql); }
  // `words` is stored as given and not counted from `content`, so a chapter can have text and
  // still be unwritten. Leaving out `in_volume` means the fixture's volume, not a NULL volume.
  std::int64_t chapter(const std::string& title, const std::string& content, int words,
                       const std::string& updated = "2026-01-01T00:00:00Z", int sort = 0,
                       std::optional<std::int64_t> in_volume = std::nullopt) {
    // The draft is fixed at 1. A chapter of another draft needs its own INSERT, as in the test of
    // where the author stopped.
    auto st = db.prepare(
        "INSERT INTO chapters (volume_id, title, sort, content, word_count, updated_at, "
        "draft_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1)");
    EXPECT_TRUE(st);
    st->bind(1, in_volume.value_or(volume))
        .bind(2, title)
        .bind(3, sort)
        .bind(4, content)
        .bind(5, words)
        .bind(6, updated);
    EXPECT_TRUE(st->run());
    return db.last_insert_rowid();
  }
  // `n` written chapters in order, each naming `name` once.
  std::vector<std::int64_t> written(int n, const std::string& text = "林远走了。") {
    std::vector<std::int64_t> ids;
    // `sort` runs from 0 and the title from 1. The stamps are all equal, so the choice of the
    // chapter falls to the tie rule.
    for (int i = 0; i < n; ++i)
      ids.push_back(
          chapter("第" + std::to_string(i + 1) + "章", text, 5, "2026-01-01T00:00:00Z", i));
    return ids;
  }
  Answer home(Json extra = Json::object()) {
    // The command refuses a request without this flag, so it is filled in unless the test sets it.
    if (!extra.contains("includeForeshadow")) extra["includeForeshadow"] = false;
    return call("home_summary", extra);
  }
  // The answer as the command builds it, keys in order.
  std::string ordered(overview::HomeView view = overview::HomeView::Auto) {
    // Draft 1, no chapter hint, the view asked for and no foreshadow clues.
    const overview::HomeRequest request{1, std::nullopt, view, false};
    auto& state = app.shell().state<session::AppState>();
    // This goes past the command and reads the open book itself, so the slot's mutex is held for
    // as long as the book is used.
    std::lock_guard lock(state.book_slot.mutex);
    auto a = overview::home_summary(*state.book_slot.value, request);
    // An ASSERT can't stand in a function that returns a value. A failure is recorded here and an
    // empty string goes back, which matches none of the expected texts.
    EXPECT_TRUE(a);
    return a ? a->dump() : "";
  }
  Json ok(Json extra = Json::object()) {
    auto a = home(std::move(extra));
    // The error answer is printed on failure, but the test runs on with whatever value came back.
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
};

TEST_F(HomeSummary, AnEmptyDraftAnswersNoChapterAndTheNote) {
  // The command's answer must equal the directly built one as a value. The text comparison below
  // then pins the key order and the empty lists.
  EXPECT_EQ(ok({{"view", "cast"}}), Json::parse(ordered(overview::HomeView::Cast)));
  // The keys in their answer order, as the command writes them.
  EXPECT_EQ(ordered(),
            R"({"written":0,"chapter":null,"columns":[],"people":[],"clues":[],"note":""})");
  // The note is saved through another command, so this also shows that the summary reads what that
  // command stored.
  ASSERT_TRUE(call("save_tomorrow_note", {{"text", "写决战"}}).ok);
  EXPECT_EQ(ok()["note"], "写决战");
}

TEST_F(HomeSummary, ChoosesWhereTheAuthorStopped) {
  const auto first = chapter("一", "", 0, "2026-05-01T00:00:00Z", 0);
  // This chapter has text and the later stamp but a word count of 0, so it counts as unwritten and
  // must not be chosen over the first.
  const auto second = chapter("二", "甲", 0, "2026-05-02T00:00:00Z", 1);
  // All unwritten: the first in catalogue order, whatever the stamps say.
  auto none = ok({{"view", "wall"}});
  EXPECT_EQ(none["written"], 0);
  EXPECT_EQ(none["chapter"]["id"], first);
  EXPECT_TRUE(none["clues"].empty());

  // The third and fourth chapters share a stamp, so the tie has to go to the later one, with
  // ordinal 4.
  chapter("三", "乙", 1, "2026-03-01T00:00:00Z", 2);
  const auto fourth = chapter("四", "丙", 1, "2026-03-01T00:00:00Z", 3);
  // Stamps are compared as text. This one is later in the catalogue, but its stamp is the shorter
  // and therefore smaller string, so it doesn't win.
  chapter("五", "丁", 1, "2026-03-01T00:00:0", 4);  // a prefix sorts first
  exec("INSERT INTO drafts (id, kind, title, sort) VALUES (7, 'novel', '外传', 2)");
  // This chapter has a word count of 1, so mixing the drafts up would raise `written` from 3 to 4.
  exec(
      "INSERT INTO chapters (id, title, sort, content, word_count, draft_id) VALUES "
      "(900, '外一', 0, '戊', 1, 7)");
  // The deleted chapter has the newest stamp of all. If deletion were overlooked it would be
  // chosen, and `written` would be 4.
  const auto gone = chapter("删", "己", 1, "2026-09-01T00:00:00Z", 5);
  exec("UPDATE chapters SET deleted_at = 'x' WHERE id = " + std::to_string(gone));
  struct Case {
    const char* name;
    Json hint;
    std::int64_t chosen;
    std::uint64_t ordinal;
  } cases[] = {
      {"no hint: the latest stamp, the later chapter on a tie", nullptr, fourth, 4},
      {"a hint of an unwritten chapter", second, second, 2},
      {"a hint of a deleted chapter", gone, fourth, 4},
      {"a hint of another draft's chapter", 900, fourth, 4},
      {"a hint of no chapter", 123456, fourth, 4},
  };
  // A hint in the draft is followed even to an unwritten chapter. One that can't be used falls
  // back to the choice made without a hint, and is not an error. `written` doesn't depend on the
  // hint.
  for (const auto& c : cases) {
    auto a = ok({{"chapterId", c.hint}});
    EXPECT_EQ(a["written"], 3) << c.name;
    EXPECT_EQ(a["chapter"]["id"], c.chosen) << c.name;
    EXPECT_EQ(a["chapter"]["ordinal"], c.ordinal) << c.name;
  }
}

TEST_F(HomeSummary, OrdinalsFollowVolumesThenChaptersInNoVolume) {
  // Sort -1 puts this volume before the fixture's own, although its id and its chapter come later.
  exec("INSERT INTO volumes (id, title, sort, draft_id) VALUES (50, '前卷', -1, 1)");
  const auto loose = chapter("散", "甲", 1, "2026-09-09T00:00:00Z", 0, std::nullopt);
  // `chapter()` turns a missing volume into the fixture's, so NULL has to be set afterwards.
  exec("UPDATE chapters SET volume_id = NULL WHERE id = " + std::to_string(loose));
  chapter("正一", "乙", 1, "2026-01-01T00:00:00Z", 0);
  chapter("前一", "丙", 1, "2026-01-01T00:00:00Z", 0, 50);
  // All three chapters have sort 0, so the volumes alone decide: 前一 is 1, 正一 is 2 and 散, in no
  // volume, is 3. 散 has the newest stamp and is therefore the one shown.
  auto a = ok();
  EXPECT_EQ(a["chapter"]["id"], loose);
  EXPECT_EQ(a["chapter"]["ordinal"], 3);
  EXPECT_EQ(a["chapter"]["title"], "散");
}

TEST_F(HomeSummary, TheLastLineIsTheLastWithVisibleText) {
  struct Case {
    const char* name;
    std::string text;
    std::string last;
  } cases[] = {
      {"blank and full-width lines after it", "开头。\r\n　林远回头。　\r\n\n　　\n \t\n",
       "林远回头。"},
      {"one line", "只有一行", "只有一行"},
      {"only blanks", "\n　\n", ""},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM chapters");
    // The word count of 3 is stored even for the text of blanks only, so that case tests the last
    // line and not whether the chapter counts as written.
    const auto id = chapter("章", c.text, 3);
    auto a = ok();
    EXPECT_EQ(a["chapter"]["id"], id) << c.name;
    EXPECT_EQ(a["chapter"]["content"], c.text) << c.name;
    // In the first case the last visible line is the second. Its full-width spaces and carriage
    // return are cut off here, while `content` above keeps them.
    EXPECT_EQ(a["chapter"]["lastLine"], c.last) << c.name;
  }
}

// The cases sit on both sides of each limit: up to 15 written chapters give neither list, 16 to 30
// the cast and from 31 the wall. An explicit view holds at 40 and at 3 chapters, where "auto"
// would choose otherwise.
TEST_F(HomeSummary, AutoPicksTheViewByWrittenChaptersAndAnExplicitViewHolds) {
  struct Case {
    int chapters;
    const char* view;
    const char* shows;  // which list is filled
  } cases[] = {
      {15, "auto", "none"}, {16, "auto", "cast"}, {30, "auto", "cast"},
      {31, "auto", "wall"}, {40, "last", "none"}, {3, "wall", "wall"},
  };
  for (const auto& c : cases) {
    // Cards and mentions go too, because the same two people are created again for each case.
    exec("DELETE FROM chapters; DELETE FROM mentions; DELETE FROM entities");
    // Every chapter names both people, so an empty list can only come from the view and not from a
    // lack of names.
    written(c.chapters, "林远与苏晚。");
    create("person", "林远");
    create("person", "苏晚");
    auto a = ok({{"view", c.view}});
    const std::string name = std::to_string(c.chapters) + " " + c.view;
    EXPECT_EQ(a["written"], c.chapters) << name;
    const std::string shows = c.shows;
    EXPECT_EQ(a["columns"].empty(), shows != "cast") << name;
    EXPECT_EQ(a["people"].empty(), shows != "cast") << name;
    EXPECT_EQ(a["clues"].empty(), shows != "wall") << name;
  }
  // Without the view the answer is that of "auto".
  auto plain = call("home_summary", {{"includeForeshadow", false}});
  ASSERT_TRUE(plain.ok);
  // The three chapters of the last case are still there, so both answers describe the same book.
  EXPECT_EQ(plain.value, ok({{"view", "auto"}}));
}

// Thirteen written chapters are one more than the chart has columns, and seven people are two more
// than it has rows.
TEST_F(HomeSummary, TheCastChartHoldsTheLatestTwelveColumnsAndTheFiveLatestPeople) {
  // 早见 only in chapter 1; 阿五 last in 12; 阿六 only in 5 and 13.
  chapter("第1章", "早见面。", 4, "2026-01-01T00:00:00Z", 0);
  for (int i = 2; i <= 13; ++i) {
    std::string text = "阿一阿二阿三阿四";
    if (i != 13) text += "阿五";
    if (i == 5 || i == 13) text += "阿六";
    chapter("第" + std::to_string(i) + "章", text, 10, "2026-01-01T00:00:00Z", i);
  }
  // It names 阿一, so counting an unwritten chapter would make that last mention 14 and not 13.
  chapter("空章", "阿一", 0, "2026-01-01T00:00:00Z", 20);  // ordinal 14, not written
  std::vector<std::int64_t> ids;
  // The ids follow this order: `ids[1]` to `ids[4]` are 阿一 to 阿四, `ids[5]` is 阿五 and `ids[6]` is
  // 阿六.
  for (const char* n : {"早见", "阿一", "阿二", "阿三", "阿四", "阿五", "阿六"})
    ids.push_back(create("person", n));

  auto a = ok({{"view", "cast"}});
  ASSERT_EQ(a["written"], 13);
  // The columns hold chapter ordinals. The oldest of the 13 written chapters drops out, which
  // leaves 2 to 13.
  EXPECT_EQ(a["columns"], Json({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  std::vector<std::int64_t> got;
  for (const auto& p : a["people"]) {
    got.push_back(p["id"]);
    EXPECT_EQ(p["lastMention"], 13) << p.dump();
  }
  // Equal last mentions by id; 阿五 (12) and 早见 (1) are left out.
  EXPECT_EQ(got, (std::vector<std::int64_t>{ids[1], ids[2], ids[3], ids[4], ids[6]}));
  EXPECT_EQ(a["people"][4]["name"], "阿六");
  EXPECT_EQ(a["people"][4]["mentioned"], Json({5, 13}));
  const auto text = ordered(overview::HomeView::Cast);
  EXPECT_NE(text.find(R"({"id":)" + std::to_string(ids[6]) +
                      R"(,"name":"阿六","mentioned":[5,13],"lastMention":13})"),
            std::string::npos)
      << text;
  EXPECT_NE(
      text.find(R"(,"ordinal":13,"title":"第13章","content":"阿一阿二阿三阿四阿六","lastLine":)"),
      std::string::npos)
      << text;

  // Three written chapters give three columns.
  exec("UPDATE chapters SET word_count = 0 WHERE sort BETWEEN 3 AND 12");
  auto few = ok({{"view", "cast"}});
  EXPECT_EQ(few["written"], 3);
  EXPECT_EQ(few["columns"], Json({1, 2, 13}));
}

TEST_F(HomeSummary, APersonNamedOnlyBeforeTheColumnsHasNoColumnsButItsLastMention) {
  chapter("第1章", "早见面。", 4, "2026-01-01T00:00:00Z", 0);
  for (int i = 2; i <= 13; ++i)
    chapter("第" + std::to_string(i) + "章", "平常。", 3, "2026-01-01T00:00:00Z", i);
  const auto early = create("person", "早见");
  // The columns are chapters 2 to 13. The person is still listed, because the choice goes by the
  // last mention and there are fewer than five people.
  auto a = ok({{"view", "cast"}});
  ASSERT_EQ(a["people"].size(), 1u);
  EXPECT_EQ(
      a["people"][0].dump(),
      Json({{"id", early}, {"name", "早见"}, {"mentioned", Json::array()}, {"lastMention", 1}})
          .dump());
}

TEST_F(HomeSummary, TheWallPinsUnrevealedCluesFirstThenCardsByFirstMention) {
  // Offsets count characters from 0 with the end left out: 拿起 is at 8 and 9, so its passage is 8
  // to 10. A change to this text moves every offset below.
  const std::string text = "宝剑在京城，林远拿起玉佩，苏晚看着铜镜。原来如此";
  const auto id = chapter("第一章", text, 20);
  const auto ids = std::to_string(id);
  const auto hash = foreshadow::anchor_source_hash(text);
  // The cards are created in another order than the text names them, so sorting by id would not
  // pass.
  create("item", "铜镜");
  create("person", "苏晚");
  create("person", "林远");
  create("place", "京城");
  create("item", "宝剑");
  create("item", "玉佩");
  // Passages of the chapter: id, quote and its offsets.
  struct Passage {
    int id;
    const char* quote;
    int start, end;
  };
  // Builds one INSERT with a row for each passage. The first row is known by its address in the
  // list and gets no comma before it. Each row carries the hash of the chapter's text.
  auto anchors = [&](std::initializer_list<Passage> passages) {
    std::string sql = "INSERT INTO foreshadow_registry_anchors VALUES ";
    for (const auto& p : passages)
      sql += std::string(&p == passages.begin() ? "" : ", ") + "(" + std::to_string(p.id) + ", " +
             ids + ", " + ids + ", '第一章', '" + p.quote + "', " + std::to_string(p.start) + ", " +
             std::to_string(p.end) + ", '" + hash + "', 1)";
    return sql + ";";
  };
  // Clue 1 on 拿起 stays open; clue 2 on 看着 leads to the reveal on 原来, later
  // in the chapter: its link is live and it is never pinned.
  exec(anchors({{1, "拿起", 8, 10}, {2, "看着", 15, 17}, {3, "原来", 20, 22}}) +
       "INSERT INTO foreshadow_registry_clues (id, anchor_id) VALUES (1, 1), (2, 2);"
       "INSERT INTO foreshadow_registry_reveals (id, title, kind, anchor_id) VALUES (1, '真相', "
       "'reveal', 3);"
       "INSERT INTO foreshadow_registry_links VALUES (2, 1, 'manual', '');");
  auto titles = [](const Json& a) {
    std::vector<std::string> out;
    for (const auto& p : a["clues"])
      out.push_back(p["title"].get<std::string>() + "/" + p["kind"].get<std::string>());
    return out;
  };
  // Six cards are named, first at 0, 3, 6, 10, 13 and 17. The wall holds five, so 铜镜 at 17 is left
  // out.
  EXPECT_EQ(titles(ok({{"view", "wall"}})),
            (std::vector<std::string>{"宝剑/item", "京城/place", "林远/person", "玉佩/item",
                                      "苏晚/person"}));
  // The pinned clue takes one of the five places, so 苏晚 drops out as well.
  EXPECT_EQ(titles(ok({{"view", "wall"}, {"includeForeshadow", true}})),
            (std::vector<std::string>{"拿起/clue", "宝剑/item", "京城/place", "林远/person",
                                      "玉佩/item"}));

  EXPECT_NE(ordered(overview::HomeView::Wall).find(R"("clues":[{"title":"宝剑","kind":"item"},)"),
            std::string::npos);

  // Five open clues fill the wall.
  exec("DELETE FROM foreshadow_registry_links");
  exec(anchors({{4, "宝剑", 0, 2}, {5, "京城", 3, 5}, {6, "铜镜", 17, 19}}) +
       "INSERT INTO foreshadow_registry_clues (id, anchor_id) VALUES (3, 4), (4, 5), (5, 6);");
  // Some clues have the same title as a card, so it is the kind that shows no card got in.
  auto full = titles(ok({{"view", "wall"}, {"includeForeshadow", true}}));
  ASSERT_EQ(full.size(), 5u);
  for (const auto& t : full) EXPECT_TRUE(t.ends_with("/clue")) << t;
}

TEST_F(HomeSummary, AScreenplayChapterEndsAtItsLastLineThatIsNoHeading) {
  exec("UPDATE drafts SET kind = 'script' WHERE id = 1");
  // One tag for each line of the chapter: the first and third are headings, the second is not.
  const std::string lines = R"(["h","a","h"])";
  const auto with_action = chapter("第一集", "1. 夜 内 客栈\n林远推门。\n2. 日 外 街", 10);
  exec("UPDATE chapters SET script_lines = '" + lines +
       "' WHERE id = " + std::to_string(with_action));
  // It has the newest stamp and a word count of 6, so it would be chosen if a chapter of headings
  // counted as written.
  const auto headings = chapter("第二集", "3. 夜 外 城门", 6, "2026-09-01T00:00:00Z", 1);
  exec("UPDATE chapters SET script_lines = '[\"h\"]' WHERE id = " + std::to_string(headings));
  // The tags of this chapter can't be parsed. The summary must still answer, and its blank text
  // leaves it unwritten.
  const auto unreadable = chapter("第三集", "\n", 2, "2026-01-01T00:00:00Z", 2);
  exec("UPDATE chapters SET script_lines = 'not json' WHERE id = " + std::to_string(unreadable));

  auto a = ok();
  EXPECT_EQ(a["written"], 1) << "only headings, or only blanks, is not written";
  EXPECT_EQ(a["chapter"]["id"], with_action);
  EXPECT_EQ(a["chapter"]["lastLine"], "林远推门。");
  // A hint reaches the chapter although it isn't written. With no line besides the heading, the
  // last line is empty.
  EXPECT_EQ(ok({{"chapterId", headings}})["chapter"]["lastLine"], "");
}

TEST_F(HomeSummary, RefusalsComeFirstAndNothingIsWritten) {
  written(2);
  // Taken after the chapters are in, so the comparison at the end covers the refused calls only.
  const auto before = bytes();
  struct Case {
    const char* name;
    Json args;
    std::string has;
  } cases[] = {
      {"a view it does not know",
       {{"bookPath", book.string()},
        {"activeDraftId", 1},
        {"includeForeshadow", false},
        {"view", "sideways"}},
       "unknown variant `sideways`, expected one of `auto`, `last`, `cast`, `wall`"},
      {"a view of the wrong type",
       {{"bookPath", book.string()},
        {"activeDraftId", 1},
        {"includeForeshadow", false},
        {"view", 2}},
       "view"},
      {"no foreshadow flag",
       {{"bookPath", book.string()}, {"activeDraftId", 1}},
       "includeForeshadow"},
      {"another draft",
       {{"bookPath", book.string()}, {"activeDraftId", 2}, {"includeForeshadow", false}},
       kChanged},
      {"another book",
       {{"bookPath", (books / "别的.dirad").string()},
        {"activeDraftId", 1},
        {"includeForeshadow", false}},
       kChanged},
  };
  for (const auto& c : cases) {
    // The arguments are given whole, because `home()` would fill in the flag that one of the cases
    // leaves out.
    auto a = app.call("main", "home_summary", c.args);
    ASSERT_FALSE(a.ok) << c.name;
    ASSERT_TRUE(a.value.is_string()) << c.name;
    EXPECT_NE(a.value.get<std::string>().find(c.has), std::string::npos)
        << c.name << ": " << a.value.dump();
  }
  EXPECT_EQ(bytes(), before);
  // Closing comes after the byte comparison. The same request that works on an open book now gets
  // the refusal for having none.
  ASSERT_TRUE(app.call("main", "close_book").ok);
  EXPECT_EQ(home().value, "还没有打开任何书");
}

}  // namespace
}  // namespace quillstead::commands
