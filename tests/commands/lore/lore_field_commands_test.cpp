// The card field commands through the whole application on a real book
// file: an edit's answer, the field options, the reading of the edit
// argument, and refusals that leave the book file byte for byte as it was.
#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/book_commands.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::Answer;

// The tests run add, remove, restore and rename edits on one person card that SetUp creates anew
// for each test. edit wraps an edit object with that card's id and sends it through call. The
// first test is a chain in which each step uses the previous answer: the archived id from the
// remove is what the restore needs. The second runs a table of refused calls between two byte
// snapshots, then closes the book and asks again.
class LoreFieldCommands : public testing::BookCommandsTest {
 protected:
  // Set by SetUp and read by edit and by the refusal loop, which puts it into cases that name no
  // card.
  std::int64_t person = 0;

  void SetUp() override {
    // The base SetUp must run first, since the create_entity call after it needs the open book.
    BookCommandsTest::SetUp();
    auto card = call("create_entity", {{"kind", "person"}, {"name", "林远"}});
    ASSERT_TRUE(card.ok) << card.value.dump();
    person = card.value["id"].get<std::int64_t>();
  }
  Answer edit(Json e, std::int64_t draft = 1) {
    return call("edit_card_field", {{"entityId", person}, {"edit", std::move(e)}}, draft);
  }
};

TEST_F(LoreFieldCommands, EditsAnswerFieldsRemovedListAndTheNewEntry) {
  auto added = edit({{"type", "add"}, {"name", "绰号"}, {"value", "小林"}});
  ASSERT_TRUE(added.ok) << added.value.dump();
  // Nothing was removed, so removed is empty and archived is null. A field added without chapters
  // answers null for both and an empty fromTitle.
  EXPECT_EQ(added.value, Json::parse(R"({"fields":[{"key":"绰号","value":"小林",)"
                                     R"("fromChapter":null,"untilChapter":null,"fromTitle":""}],)"
                                     R"("removed":[],"archived":null})"));

  auto removed = edit({{"type", "remove"}, {"key", "绰号"}, {"occurrence", 0}});
  ASSERT_TRUE(removed.ok) << removed.value.dump();
  auto entry = removed.value["archived"];
  // The id is checked first because the expected text below is built from it, once as the removed
  // entry's id and once as archived.
  ASSERT_TRUE(entry.is_number_integer()) << removed.value.dump();
  EXPECT_EQ(removed.value, Json::parse(R"({"fields":[],"removed":[{"id":)" + entry.dump() +
                                       R"(,"key":"绰号","changes":0,"legacyName":false}],)"
                                       R"("archived":)" +
                                       entry.dump() + "}"));

  auto options = call("card_field_options", {{"entityId", person}});
  ASSERT_TRUE(options.ok) << options.value.dump();
  // The options must offer the same removed entry that the edit answered, so the page can restore
  // from either answer.
  EXPECT_EQ(options.value,
            Json({{"suggestions", Json::array()}, {"removed", removed.value["removed"]}}));

  // Restoring with "name" missing or null undoes the remove.
  auto back = edit({{"type", "restore"}, {"id", entry}, {"name", nullptr}});
  ASSERT_TRUE(back.ok) << back.value.dump();
  // Equality with the first answer shows a full undo: the field is back with its value, the
  // removed list is empty and archived is null again.
  EXPECT_EQ(back.value, added.value);
  // Reading the card through another command shows the field was stored and not merely answered.
  EXPECT_EQ(call("get_entity", {{"entityId", person}}).value["fields"], added.value["fields"]);
}

TEST_F(LoreFieldCommands, RefusalsAnswerTheirTextAndLeaveTheFileAsItWas) {
  // The add case below collides with this field, and the rename and remove cases name it so that
  // they fail on their malformed arguments.
  ASSERT_TRUE(edit({{"type", "add"}, {"name", "绰号"}, {"value", "小林"}}).ok);
  auto gone = call("create_entity", {{"kind", "place"}, {"name", "旧城"}});
  ASSERT_TRUE(gone.ok) << gone.value.dump();
  {
    // A second card is marked deleted by SQL; the person must stay live, since the other edit
    // cases run on it.
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->exec("UPDATE entities SET deleted_at='2026-01-01T00:00:00Z' WHERE id=" +
                        gone.value["id"].dump()));
  }
  auto before = bytes();
  struct Case {
    std::string cmd;
    Json args;
    std::int64_t draft;
    std::string text;
  } cases[] = {
      {"edit_card_field",
       {{"entityId", 0}, {"edit", {{"type", "add"}, {"name", "a"}, {"value", ""}}}},
       1,
       "找不到这个设定，它可能已被删除"},
      {"edit_card_field",
       {{"edit", {{"type", "add"}, {"name", "绰号"}, {"value", ""}}}},
       1,
       "上面已经有了，请换个名字"},
      {"edit_card_field",
       {{"edit", {{"type", "rename"}, {"key", "身份"}, {"occurrence", 0}, {"name", "x"}}}},
       1,
       "自带的资料只能修改内容"},
      {"edit_card_field",
       {{"edit", {{"type", "add"}, {"name", "x"}, {"value", ""}}}},
       2,
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"edit_card_field",
       {{"edit", {{"type", "move"}, {"key", "绰号"}}}},
       1,
       "invalid args `edit` for command `edit_card_field`: unknown variant `move`, expected one "
       "of `add`, `rename`, `remove`, `restore`"},
      {"edit_card_field",
       {{"edit", {{"type", "rename"}, {"key", "绰号"}, {"name", "x"}}}},
       1,
       "invalid args `edit` for command `edit_card_field`: missing field `occurrence`"},
      {"edit_card_field",
       {{"edit", {{"type", "remove"}, {"key", "绰号"}, {"occurrence", -1}}}},
       1,
       ""},
      {"edit_card_field", {{"edit", {{"type", "restore"}, {"id", 1.5}}}}, 1, ""},
      {"edit_card_field", {{"edit", {{"name", "x"}}}}, 1, ""},
      {"edit_card_field", Json::object(), 1, "command edit_card_field missing required key edit"},
      {"edit_card_field",
       {{"entityId", gone.value["id"]},
        {"edit", {{"type", "add"}, {"name", "城墙"}, {"value", "高"}}}},
       1,
       "找不到这个设定，它可能已被删除"},
      {"card_field_options", {{"entityId", gone.value["id"]}}, 1, "找不到这个设定，它可能已被删除"},
      {"card_field_options", {{"entityId", 1}}, 3, "当前打开的作品或稿件已经切换，这次操作已取消"},
  };
  for (auto& c : cases) {
    // The case with entityId 0 keeps its own id. The case with empty arguments gets the person's
    // id here, so edit is the one key left missing and its expected text holds.
    if (!c.args.contains("entityId") && c.cmd == "edit_card_field") c.args["entityId"] = person;
    auto a = call(c.cmd, c.args, c.draft);
    EXPECT_FALSE(a.ok) << c.cmd << " " << c.args.dump();
    ASSERT_TRUE(a.value.is_string()) << a.value.dump();
    if (!c.text.empty()) {
      EXPECT_EQ(a.value, c.text) << c.args.dump();
    } else {
      // For cases without a text, such as occurrence -1 or id 1.5, the prefix is checked: the
      // refusal must come from reading the edit argument, while the detail after the colon is left
      // open.
      EXPECT_TRUE(a.value.get<std::string>().starts_with(
          "invalid args `edit` for command `edit_card_field`: "))
          << a.value.dump();
    }
  }
  // Compared before close_book, so that a difference here can be laid to the refused calls alone.
  EXPECT_EQ(bytes(), before);

  ASSERT_TRUE(app.call("main", "close_book", Json::object()).ok);
  EXPECT_EQ(edit({{"type", "add"}, {"name", "x"}, {"value", ""}}).value, "还没有打开任何书");
  EXPECT_EQ(call("card_field_options", {{"entityId", person}}).value, "还没有打开任何书");
  // The second comparison covers closing the book and the two calls made without one.
  EXPECT_EQ(bytes(), before);
}

}  // namespace
}  // namespace quillstead::commands
