// The two registry reads through the whole application: the session token
// they hand out (made once per book and draft, never by a failing read), the
// checks of the open book, and that reading leaves the file as it was.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "foreshadow/anchors.h"
#include "foreshadow/registry_base.h"
#include "json/value.h"
#include "session/app_state.h"
#include "support/book_commands.h"
#include "support/registry_commands.h"

namespace quillstead::commands {
namespace {

using json::Json;
using testing::Answer;

// Seeds one chapter with two quoted passages and a clue linked to a reveal, then sends commands
// through the application and compares the answers. SetUp writes straight into the book file, so
// the reads find rows that no command made. whole() and local() are the two reads, of the full
// registry and of one chapter, and their draft argument is the draft the caller believes is open.
// Between such calls the tests change the open draft, the stored rows or the state of the book,
// and look at the session or the refusal that comes back.
class ForeshadowViewCommands : public testing::BookCommandsTest {
 protected:
  // Row id of the seeded chapter, sent by local() as chapterId; it is 0 until SetUp has run.
  std::int64_t chapter = 0;

  void SetUp() override {
    BookCommandsTest::SetUp();
    // Offsets count characters, not UTF-8 bytes: 伏笔 takes places 3 and 4 of this text and 揭示
    // places 8 and 9, so the anchors end at 5 and 10.
    const std::string text = "开头。伏笔在此。揭示在后。";
    side("UPDATE chapters SET content = '" + text + "' WHERE draft_id = 1");
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    auto id = db::query_value<std::int64_t>(
        *c, "SELECT id FROM chapters WHERE draft_id = 1 ORDER BY id LIMIT 1");
    ASSERT_TRUE(id && *id);
    chapter = **id;
    // The hash must come from the same string that was stored as the chapter's content, or the
    // anchors would describe another text.
    const auto hash = foreshadow::anchor_source_hash(text);
    for (const auto& [quote, start] : {std::pair{"伏笔", 3}, std::pair{"揭示", 8}}) {
      ASSERT_TRUE(db::execute(
          *c,
          "INSERT INTO foreshadow_registry_anchors (chapter_ref, chapter_id, chapter_title, "
          "quote, start_offset, end_offset, source_hash, unique_quote) "
          "VALUES (?1, ?1, '第一章', ?2, ?3, ?4, ?5, 1)",
          chapter, std::string(quote), start, start + 2, hash));
    }
    // The first anchor inserted has the smaller id, so min(id) is 伏笔 and max(id) is 揭示. The link's
    // subqueries carry no condition and rely on there being one clue and one reveal.
    ASSERT_TRUE(
        c->exec("INSERT INTO foreshadow_registry_clues (anchor_id) SELECT min(id) FROM "
                "foreshadow_registry_anchors;"
                "INSERT INTO foreshadow_registry_reveals (title, kind, anchor_id) "
                "SELECT '真相', 'reveal', max(id) FROM foreshadow_registry_anchors;"
                "INSERT INTO foreshadow_registry_links (clue_id, reveal_id, kind, reason) SELECT "
                "(SELECT id FROM foreshadow_registry_clues), (SELECT id FROM "
                "foreshadow_registry_reveals), 'manual', '作者指定的伏笔关系'"));
  }
  Answer whole(std::int64_t draft = 1) {
    return call("foreshadow_registry", Json::object(), draft);
  }
  Answer local(std::int64_t draft = 1) {
    return call("foreshadow_chapter_registry", {{"chapterId", chapter}}, draft);
  }
};

TEST_F(ForeshadowViewCommands, BothViewsShareOneSessionUntilTheDraftChanges) {
  // Taken before the first read, so the making of the session is covered by the comparison too.
  const auto before = bytes();
  auto first = whole();
  ASSERT_TRUE(first.ok) << first.value.dump();
  const auto session = first.value["session"].get<std::string>();
  // Lower-case hex without a leading zero, which also rules out a session of 0.
  EXPECT_TRUE(std::regex_match(session, std::regex("[1-9a-f][0-9a-f]*"))) << session;
  EXPECT_EQ(first.value["anchors"].size(), 2U);
  EXPECT_EQ(first.value["links"][0]["live"], true);
  auto second = local();
  ASSERT_TRUE(second.ok) << second.value.dump();
  EXPECT_EQ(second.value["session"], session);
  EXPECT_EQ(second.value["clues"].size(), 1U);
  EXPECT_EQ(whole().value["session"], session);
  EXPECT_EQ(bytes(), before) << "reading wrote to the book";

  auto made = call("draft_create", {{"title", "第一稿"}, {"blank", true}, {"copyDirad", false}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  ASSERT_TRUE(call("draft_set_current", {{"draftId", made.value}}).ok);
  // whole() still names draft 1, which is no longer the current one.
  auto stale = whole();
  EXPECT_FALSE(stale.ok);
  EXPECT_EQ(stale.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  // draft_create answers the new draft's id itself, passed on here as the draft the caller has
  // open.
  auto switched = whole(made.value.get<std::int64_t>());
  ASSERT_TRUE(switched.ok) << switched.value.dump();
  EXPECT_NE(switched.value["session"], session);

  // Opening the book again starts a new session too.
  ASSERT_TRUE(app.call("main", "open_book", {{"path", book.string()}}).ok);
  // The draft named is the same as before the reopening, so a differing session comes from the
  // opening alone.
  auto reopened = app.call("main", "foreshadow_registry",
                           {{"bookPath", book.string()}, {"activeDraftId", made.value}});
  ASSERT_TRUE(reopened.ok) << reopened.value.dump();
  EXPECT_NE(reopened.value["session"], switched.value["session"]);
  EXPECT_NE(reopened.value["session"], session);
}

TEST_F(ForeshadowViewCommands, AFailingViewMakesNoToken) {
  side(
      "PRAGMA ignore_check_constraints = 1; UPDATE foreshadow_registry_anchors SET start_offset = "
      "-1");
  auto failed = whole();
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.value.is_string()) << failed.value.dump();
  EXPECT_FALSE(local().ok);

  // The next value of the counter is the one the first good view takes.
  const auto next = foreshadow::take_foreshadow_counter() + 1;
  // Puts both offsets back to what SetUp stored, by quote, since the update above gave the rows
  // the same value.
  side(
      "PRAGMA ignore_check_constraints = 1; UPDATE foreshadow_registry_anchors SET start_offset = "
      "3 WHERE quote = '伏笔'; "
      "UPDATE foreshadow_registry_anchors SET start_offset = 8 WHERE quote = '揭示'");
  auto good = local();
  ASSERT_TRUE(good.ok) << good.value.dump();
  // Taking a value uses it up: if the take above returned 7, this view carries 8 in hex.
  EXPECT_EQ(good.value["session"], testing::session_hex(next));
}

TEST_F(ForeshadowViewCommands, TheOpenBookIsChecked) {
  struct Case {
    const char* name;
    std::string command;
    Json args;
    std::string text;
  };
  const auto path = book.string();
  const Case cases[] = {
      {"another book",
       "foreshadow_registry",
       {{"bookPath", path + ".x"}, {"activeDraftId", 1}},
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"another draft",
       "foreshadow_chapter_registry",
       {{"bookPath", path}, {"activeDraftId", 2}, {"chapterId", chapter}},
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"no chapter",
       "foreshadow_chapter_registry",
       {{"bookPath", path}, {"activeDraftId", 1}},
       "command foreshadow_chapter_registry missing required key chapterId"},
      {"no draft",
       "foreshadow_registry",
       {{"bookPath", path}},
       "command foreshadow_registry missing required key activeDraftId"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = app.call("main", c.command, c.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, c.text);
  }
  {
    // The flag is set under the slot's mutex, and the inner block gives the lock back before
    // local() runs a command that may need it.
    auto& state = app.shell().state<session::AppState>();
    std::lock_guard lock(state.book_slot.mutex);
    state.book_slot.value->session.closing = true;
  }
  // A closing book is refused with the same words as a switched one, though path and draft still
  // match.
  auto stopping = local();
  EXPECT_FALSE(stopping.ok);
  EXPECT_EQ(stopping.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  // Closing still succeeds with the flag set, and afterwards the answer is that no book is open.
  ASSERT_TRUE(app.call("main", "close_book", Json::object()).ok);
  auto closed = whole();
  EXPECT_FALSE(closed.ok);
  EXPECT_EQ(closed.value, "还没有打开任何书");
}

}  // namespace
}  // namespace quillstead::commands
