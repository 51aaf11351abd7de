// The card list, card read and card creation commands through the whole
// application, on real book files: answers, error texts, and refusals that
// leave the book file byte for byte as it was.
#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/book_commands.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::Answer;

// The tests send commands through the fixture's call and compare the JSON that comes back. create
// makes the cards, and side runs SQL for states such as an alias or a deletion mark. The refusal
// test sets up its state first, copies the file's bytes, runs a table of commands and compares the
// bytes once at the end. The draft test also opens the database files directly, because it has to
// find the new draft's own file and put a card there behind the commands.
class LoreCommands : public testing::BookCommandsTest {
 protected:
};

TEST_F(LoreCommands, CreatesReadsAndListsCards) {
  EXPECT_EQ(call("list_entities", Json::object()).value, Json::array());
  // The name has an ASCII space in front and an ideographic space (U+3000) behind. Both must be
  // gone from the stored name, which the expected answer gives as 林远.
  auto made = call("create_entity", {{"kind", "person"}, {"name", " 林远\u3000"}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  // Member order is the domain tests' concern; the bridge's value keeps none.
  EXPECT_EQ(
      made.value,
      Json::parse(R"({"biographyLayout":{"hidden":[],"custom":[]},"biography":null,"id":)" +
                  std::to_string(made.value["id"].get<std::int64_t>()) +
                  R"(,"type":"person","name":"林远","notes":"","source":"manual","aliases":[],)"
                  R"("excludes":[],"fields":[],"parentId":null,"links":[],"backlinks":[]})"));
  // The id comes from the answer and is spliced into the expected JSON, so the test does not
  // depend on which numbers the database hands out.
  auto person = made.value["id"].get<std::int64_t>();
  auto place = create("place", "京城");
  side("INSERT INTO entity_aliases(entity_id,alias) VALUES (" + std::to_string(place) + ",'帝都')");
  auto got = call("get_entity", {{"entityId", place}});
  ASSERT_TRUE(got.ok) << got.value.dump();
  // The person's answer above carries biographyLayout; for a place the member must be absent, not
  // null.
  EXPECT_FALSE(got.value.contains("biographyLayout"));
  EXPECT_EQ(got.value["aliases"], Json::array({"帝都"}));

  auto list = call("list_entities", {{"draftId", nullptr}});
  ASSERT_TRUE(list.ok) << list.value.dump();
  // Array comparison is ordered, so this also fixes that the person, created first, is listed
  // before the place.
  EXPECT_EQ(list.value, Json::parse(R"([{"id":)" + std::to_string(person) +
                                    R"(,"type":"person","name":"林远","aliases":[],)"
                                    R"("source":"manual","parentId":null},{"id":)" +
                                    std::to_string(place) +
                                    R"(,"type":"place","name":"京城","aliases":["帝都"],)"
                                    R"("source":"manual","parentId":null}])"));
  // Naming draft 1 must give the same list as the null draftId above.
  EXPECT_EQ(call("list_entities", {{"draftId", 1}}).value, list.value);
}

TEST_F(LoreCommands, RefusalsAnswerTheirTextAndLeaveTheFileAsItWas) {
  auto person = create("person", "林远");
  // The row stays and gets a deletion time, so get_entity must answer for it just as for id 999,
  // which has no row.
  side("UPDATE entities SET deleted_at='2026-01-01T00:00:00Z' WHERE id=" + std::to_string(person));
  auto before = bytes();
  // draft is the active draft the call claims: 2 while draft 1 is open gives the switched text. An
  // empty text means that failure alone is checked, as for the fractional id 1.5.
  struct Case {
    std::string cmd;
    Json args;
    std::int64_t draft;
    std::string text;
  } cases[] = {
      {"create_entity", {{"kind", "Person"}, {"name", "苏晚"}}, 1, "不认识的设定类型：Person"},
      {"create_entity",
       {{"kind", "custom:法宝"}, {"name", "剑"}},
       1,
       "不认识的设定类型：custom:法宝"},
      {"create_entity", {{"kind", ""}, {"name", "剑"}}, 1, "不认识的设定类型："},
      {"create_entity",
       {{"kind", "place"}, {"name", "城"}},
       2,
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"get_entity", {{"entityId", person}}, 1, "找不到这个设定，它可能已被删除"},
      {"get_entity", {{"entityId", 999}}, 1, "找不到这个设定，它可能已被删除"},
      {"list_entities", {{"draftId", 77}}, 1, "找不到这份稿，它可能已被删除"},
      {"get_entity", {{"entityId", 1.5}}, 1, ""},
      {"create_entity", {{"kind", "place"}}, 1, "command create_entity missing required key name"},
  };
  for (const auto& c : cases) {
    auto a = call(c.cmd, c.args, c.draft);
    EXPECT_FALSE(a.ok) << c.cmd << " " << c.args.dump();
    if (!c.text.empty()) {
      EXPECT_EQ(a.value, c.text) << c.cmd << " " << c.args.dump();
    }
  }
  // This goes through app.call to set bookPath by hand: the other arguments are valid and the path
  // alone names a different book.
  auto other = app.call("main", "create_entity",
                        {{"bookPath", (book.parent_path() / "别的.dirad").string()},
                         {"activeDraftId", 1},
                         {"kind", "place"},
                         {"name", "城"}});
  EXPECT_EQ(other.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  EXPECT_EQ(bytes(), before);
}

TEST_F(LoreCommands, ListsTheCardsOfAnotherDraftFromItsOwnFile) {
  create("place", "京城");
  auto draft = call("draft_create", {{"title", "剧本"}, {"blank", true}, {"copyDirad", false}});
  ASSERT_TRUE(draft.ok) << draft.value.dump();
  auto script = draft.value.get<std::int64_t>();
  std::string entry;
  {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    ASSERT_TRUE(c);
    auto file = db::query_text(*c, "SELECT file FROM drafts WHERE id=?1", script);
    // The result is tested on two levels, the query's own and the column value inside it, because
    // **file below needs both to be present.
    ASSERT_TRUE(file && *file) << "the new draft has no file of its own";
    entry = **file;
  }
  // A card only the companion file has; the novel's card must not show.
  {
    // The file column holds a path relative to the book's folder, so it is joined to the book's
    // parent path.
    auto c = db::Connection::open(book.parent_path() / entry, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->exec("INSERT INTO entities(type,name) VALUES ('person','林远')"));
  }
  // Creating the draft did not make it current, so a list without draftId still shows the novel's
  // card.
  auto novel = call("list_entities", Json::object());
  auto copy = call("list_entities", {{"draftId", script}});
  ASSERT_TRUE(copy.ok) << copy.value.dump();
  ASSERT_EQ(novel.value.size(), 1u);
  EXPECT_EQ(novel.value[0]["name"], "京城");
  ASSERT_EQ(copy.value.size(), 1u) << copy.value.dump();
  EXPECT_EQ(copy.value[0]["name"], "林远");

  // A deleted draft must answer the same text as one that never existed, even though its card was
  // listed just before.
  ASSERT_TRUE(call("draft_set_deleted", {{"draftId", script}, {"deleted", true}}).ok);
  EXPECT_EQ(call("list_entities", {{"draftId", script}}).value, "找不到这份稿，它可能已被删除");
}

}  // namespace
}  // namespace quillstead::commands
