// Renaming a card through the book with the whole application on a real
// book file: preview, apply and undo answer their records, and every refusal
// leaves the file byte for byte as it was.
#include <gtest/gtest.h>

#include "json/value.h"
#include "platform/bridge_json.h"
#include "support/book_commands.h"
#include "support/rows.h"

namespace quillstead::commands {
namespace {

using json::Json;

class RenameCommands : public testing::BookCommandsTest {
 protected:
  std::int64_t zhang = 0;
  void SetUp() override {
    BookCommandsTest::SetUp();
    zhang = create("person", "张三");
    create("person", "张三丰");
    side(
        "INSERT INTO chapters (id, title, sort, content, draft_id) VALUES"
        " (21, '雪夜', 0, '张三推门进来。\n张三丰在等张三。', 1),"
        " (22, '归途', 1, '路上只有张三。', 1)");
  }
  std::vector<std::string> texts() {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    EXPECT_TRUE(c);
    return testing::rows_of(*c, "SELECT content FROM chapters WHERE id IN (21, 22) ORDER BY id");
  }
  Json names(const std::string& from, const std::string& to) {
    return {{"entityId", zhang}, {"from", from}, {"to", to}};
  }
  std::vector<std::string> card_names() {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    EXPECT_TRUE(c);
    return testing::rows_of(*c, "SELECT name FROM entities ORDER BY id");
  }
  std::string work_id() {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    EXPECT_TRUE(c);
    return testing::rows_of(*c, "SELECT value FROM meta WHERE key = 'work_id'").at(0);
  }
  // The page's message as the bridge parses it, arguments and all.
  testing::Answer send(const std::string& command, const std::string& args_text) {
    auto msg =
        platform::parse_bridge_json(R"({"cmd":")" + command + R"(","args":)" + args_text + "}");
    return app.call("main", msg["cmd"].get<std::string>(), msg["args"]);
  }
};

TEST_F(RenameCommands, PreviewApplyAndUndoThroughTheBook) {
  auto preview = call("rename_preview", names("张三", "李四"));
  ASSERT_TRUE(preview.ok) << preview.value.dump();
  EXPECT_EQ(preview.value["hits"],
            Json::parse(R"([{"chapterId":21,"chapterTitle":"雪夜","draftId":1,"draftTitle":"小说",)"
                        R"("start":0,"before":"","after":"推门进来。"},)"
                        R"({"chapterId":21,"chapterTitle":"雪夜","draftId":1,"draftTitle":"小说",)"
                        R"("start":13,"before":"张三丰在等","after":"。"},)"
                        R"({"chapterId":22,"chapterTitle":"归途","draftId":1,"draftTitle":"小说",)"
                        R"("start":4,"before":"路上只有","after":"。"}])"));
  EXPECT_EQ(preview.value["remaining"], 0);
  auto paged = call("rename_preview", [&] {
    auto a = names("张三", "李四");
    a["offset"] = 1;
    a["limit"] = 1;
    return a;
  }());
  ASSERT_TRUE(paged.ok) << paged.value.dump();
  EXPECT_EQ(paged.value["hits"].size(), 1u);
  EXPECT_EQ(paged.value["hits"][0]["start"], 13);
  EXPECT_EQ(paged.value["remaining"], 1);

  // The author leaves the second place of chapter 21 unticked.
  auto picks = Json::array({{{"chapterId", 21}, {"start", 0}}, {{"chapterId", 22}, {"start", 4}}});
  auto args = names(" 张三", "李四 ");
  args["picks"] = picks;
  auto applied = call("rename_apply", args);
  ASSERT_TRUE(applied.ok) << applied.value.dump();
  EXPECT_EQ(applied.value["chapters"], 2);
  EXPECT_EQ(applied.value["replaced"], 2);
  const Json undo = applied.value["undo"];
  EXPECT_EQ(undo["from"], "张三");
  EXPECT_EQ(undo["to"], "李四");
  EXPECT_EQ(undo["chapters"][0]["replacedAt"], Json::array({0}));
  EXPECT_EQ(texts(),
            (std::vector<std::string>{"李四推门进来。\n张三丰在等张三。", "路上只有李四。"}));

  auto undone = call("rename_undo", {{"undo", undo}});
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  // The card was never renamed itself: only the texts come back.
  EXPECT_EQ(undone.value, Json::parse(R"({"restored":2,"skipped":[],"nameRestored":false})"));
  EXPECT_EQ(texts(),
            (std::vector<std::string>{"张三推门进来。\n张三丰在等张三。", "路上只有张三。"}));
}

TEST_F(RenameCommands, RefusalsAnswerTheirTextAndLeaveTheFileAsItWas) {
  auto stale_args = names("张三", "李四");
  stale_args["picks"] =
      Json::array({{{"chapterId", 21}, {"start", 0}}, {{"chapterId", 22}, {"start", 3}}});
  auto broken_line = names("张三", "李\n四");
  broken_line["picks"] = Json::array();
  auto same = names("张三 ", "张三");
  same["picks"] = Json::array();
  const Json good_undo = {
      {"chapters", Json::array()}, {"entityId", zhang}, {"from", "张三"}, {"to", "李四"},
      {"workId", work_id()},       {"cardHash", ""}};
  Json unknown_key = good_undo;
  unknown_key["extra"] = 1;
  Json negative_pick = names("张三", "李四");
  negative_pick["picks"] = Json::array({{{"chapterId", 21}, {"start", -1}}});

  struct Case {
    const char* command;
    Json args;
    const char* text;  // the answer starts with it
  };
  const Case cases[] = {
      {"rename_apply", stale_args, "正文在预览之后又改过了，请重新预览一次"},
      {"rename_apply", broken_line, "名字不能包含换行"},
      {"rename_apply", same, "新旧叫法是一样的"},
      {"rename_preview", names("张三", "张三"), "新旧叫法是一样的"},
      {"rename_apply", negative_pick, "invalid args `picks` for command `rename_apply`"},
      {"rename_undo", {{"undo", unknown_key}}, "invalid args `undo` for command `rename_undo`"},
      {"rename_undo",
       {{"undo", Json::array({Json::array(), zhang, "张三"})}},
       "invalid args `undo` for command `rename_undo`"},
      {"rename_undo",
       {{"undo",
         [&] {
           auto u = good_undo;
           u["from"] = "李四";
           return u;
         }()}},
       "新旧叫法是一样的"},
      {"rename_undo", Json::object(), "command rename_undo missing required key undo"},
  };
  const auto before = bytes();
  for (const auto& c : cases) {
    auto a = call(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.command << " " << c.args.dump();
    ASSERT_TRUE(a.value.is_string()) << a.value.dump();
    EXPECT_TRUE(a.value.get<std::string>().starts_with(c.text)) << a.value.dump();
    EXPECT_EQ(bytes(), before) << c.command << " " << c.args.dump();
  }
  auto other_draft = app.call("main", "rename_preview", [&] {
    auto a = names("张三", "李四");
    a.update(base(2));
    return a;
  }());
  EXPECT_EQ(other_draft.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  EXPECT_EQ(bytes(), before);
}

// The undo record comes back from the page: one made in another book, one
// naming another card, one whose card changed since and one with a key given
// twice are each refused whole, the file untouched; the genuine one works.
TEST_F(RenameCommands, AnUndoRecordIsRefusedWholeUnlessItIsThisBooksAndThisCardsOwn) {
  // A second book with a card of the same id and the same names, renamed the same way.
  const auto other = books / "白昼.dirad";
  auto in_other = [&](const std::string& cmd, Json args) {
    args.update({{"bookPath", other.string()}, {"activeDraftId", 1}});
    auto a = app.call("main", cmd, args);
    EXPECT_TRUE(a.ok) << cmd << " " << a.value.dump();
    return a.value;
  };
  ASSERT_TRUE(app.call("main", "create_book", {{"path", other.string()}, {"title", "白昼"}}).ok);
  ASSERT_EQ(in_other("create_entity", {{"kind", "person"}, {"name", "张三"}})["id"], zhang);
  {
    auto c = db::Connection::open(other, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    ASSERT_TRUE(
        c->exec("INSERT INTO chapters (id, title, sort, content, draft_id) VALUES"
                " (21, '雪夜', 0, '张三。', 1); UPDATE entities SET name = '李四'"));
  }
  auto picks = Json::array({{{"chapterId", 21}, {"start", 0}}});
  const Json foreign = in_other("rename_apply", [&] {
    auto a = names("张三", "李四");
    a["picks"] = picks;
    return a;
  }())["undo"];
  ASSERT_TRUE(app.call("main", "open_book", {{"path", book.string()}}).ok);

  // Here the card is saved under its new name, and another card bears it too.
  side("UPDATE entities SET name = '李四' WHERE id = " + std::to_string(zhang));
  const auto li = create("person", "李四");
  picks.push_back({{"chapterId", 22}, {"start", 4}});
  auto args = names("张三", "李四");
  args["picks"] = picks;
  auto applied = call("rename_apply", args);
  ASSERT_TRUE(applied.ok) << applied.value.dump();
  const Json undo = applied.value["undo"];
  const auto renamed = texts();

  auto undo_args = [&](const Json& record) {
    auto a = base();
    a["undo"] = record;
    return a.dump();
  };
  auto with_card = [&](std::int64_t id) {
    auto r = undo;
    r["entityId"] = id;
    return r;
  };
  // The record's own text with `entityId` given a second time, last.
  std::string twice = undo_args(undo);
  twice.insert(twice.rfind('}', twice.size() - 2), R"(,"entityId":)" + std::to_string(li));
  const std::string card_changed = "设定在改名之后又有改动，无法撤销这次改名";
  struct Case {
    const char* what;
    std::string args;
    std::string text;
    std::string change = "", revert = "";  // SQL run before and after the call
  };
  const Case cases[] = {
      {"made in another book", undo_args(foreign), "这次改名不是在当前这本书里做的，无法撤销"},
      {"naming another card", undo_args(with_card(li)), card_changed},
      {"whose card was renamed since", undo_args(undo), card_changed,
       "UPDATE entities SET name = '李大' WHERE id = " + std::to_string(zhang),
       "UPDATE entities SET name = '李四' WHERE id = " + std::to_string(zhang)},
      {"whose card got an alias since", undo_args(undo), card_changed,
       "INSERT INTO entity_aliases (entity_id, alias) VALUES (" + std::to_string(zhang) +
           ", '小四')",
       "DELETE FROM entity_aliases WHERE alias = '小四'"},
      {"with entityId twice", twice,
       "invalid args `undo` for command `rename_undo`: duplicate field `entityId`"},
  };
  for (const auto& c : cases) {
    if (!c.change.empty()) side(c.change);
    const auto before = bytes();
    auto a = send("rename_undo", c.args);
    EXPECT_FALSE(a.ok) << c.what;
    EXPECT_EQ(a.value, c.text) << c.what;
    EXPECT_TRUE(bytes() == before) << c.what;  // not printed: the whole file
    if (!c.revert.empty()) side(c.revert);
  }
  EXPECT_EQ(texts(), renamed);
  EXPECT_EQ(card_names(), (std::vector<std::string>{"李四", "张三丰", "李四"}));

  auto undone = send("rename_undo", undo_args(undo));
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_EQ(undone.value, Json::parse(R"({"restored":2,"skipped":[],"nameRestored":true})"));
  EXPECT_EQ(texts(),
            (std::vector<std::string>{"张三推门进来。\n张三丰在等张三。", "路上只有张三。"}));
  EXPECT_EQ(card_names(), (std::vector<std::string>{"张三", "张三丰", "李四"}));
}

// Only a record this book handed out undoes a rename, once: a copy of the
// genuine one with its old name made up, a chapter left out or a chapter that
// is gone, another card's, the genuine one again once used, and one from
// before a draft switch are each refused with the file untouched.
TEST_F(RenameCommands, AnUndoHonoursOnlyARecordThisBookHandedOutOnce) {
  // The page saves the card under its new name before it renames the text.
  side("UPDATE entities SET name = '李四' WHERE id = " + std::to_string(zhang));
  auto apply = [&](std::int64_t chapter, std::uint64_t start) {
    auto args = names("张三", "李四");
    args["picks"] = Json::array({{{"chapterId", chapter}, {"start", start}}});
    auto a = call("rename_apply", args);
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value["undo"];
  };
  const Json before_switch = apply(22, 4);
  leave_draft_and_return();
  const Json undo = apply(21, 0);
  const auto renamed = texts();

  auto altered = [&](const char* key, const Json& value) {
    auto r = undo;
    r[key] = value;
    return r;
  };
  auto with_chapters = [&](const Json& chapters) { return altered("chapters", chapters); };
  Json gone_chapter = undo["chapters"];
  gone_chapter[0]["chapterId"] = 404;
  const std::string refused = "设定在改名之后又有改动，无法撤销这次改名";
  const struct {
    const char* what;
    Json record;
  } forged[] = {
      {"with another old name", altered("from", "任意的名字")},
      {"without its chapter", with_chapters(Json::array())},
      {"naming a chapter that is gone", with_chapters(gone_chapter)},
      {"naming another card", altered("entityId", zhang + 1)},
      {"from before a draft switch", before_switch},
  };
  for (const auto& f : forged) expect_refused(f.what, "rename_undo", {{"undo", f.record}}, refused);
  EXPECT_EQ(texts(), renamed);
  EXPECT_EQ(card_names(), (std::vector<std::string>{"李四", "张三丰"}));

  auto undone = call("rename_undo", {{"undo", undo}});
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_EQ(undone.value, Json::parse(R"({"restored":1,"skipped":[],"nameRestored":true})"));
  EXPECT_EQ(texts(),
            (std::vector<std::string>{"张三推门进来。\n张三丰在等张三。", "路上只有李四。"}));
  EXPECT_EQ(card_names(), (std::vector<std::string>{"张三", "张三丰"}));
  expect_refused("used twice", "rename_undo", {{"undo", undo}}, refused);
}

// A rename through more chapters than one batch reads, then its undo, gives
// every chapter back byte for byte: line ends, spaces, marks that combine,
// characters outside the first plane, the name doubled or at either end.
TEST_F(RenameCommands, ARenameAndItsUndoGiveEveryChapterBackByteForByte) {
  const std::vector<std::string> pieces = {
      "张三",      "张三丰",           "\r\n",     "\r", "\n\n",     "\t",  "  ",  "　",
      "e\xcc\x81", "\xf0\x9f\x98\x80", "张三张三", "。", "“张三？”", "abc", "三张"};
  std::vector<std::string> original;
  {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->exec("BEGIN IMMEDIATE"));
    for (int i = 0; i < 600; ++i) {
      std::string text;
      for (int k = 0; k < 12; ++k) text += pieces[(i * 7 + k * k * 3 + k) % pieces.size()];
      if (i % 5 == 0) text = "张三" + text;
      if (i % 4 == 0) text += "张三";
      ASSERT_TRUE(db::execute(*c,
                              "INSERT INTO chapters (id, title, sort, content, draft_id) "
                              "VALUES (?1, ?2, ?1, ?3, 1)",
                              1000 + i, "章" + std::to_string(i), text));
      original.push_back(text);
    }
    ASSERT_TRUE(c->exec("COMMIT"));
  }
  const std::string rows =
      "SELECT id || ':' || hex(content) || ':' || ifnull(hex(script_lines), '-') FROM chapters "
      "ORDER BY id";
  const auto stored = [&] { return testing::rows_of(book, rows); };
  const auto before = stored();

  auto preview = call("rename_preview", [&] {
    auto a = names("张三", "李四");
    a["withPlaces"] = true;
    a["limit"] = 1;
    return a;
  }());
  ASSERT_TRUE(preview.ok) << preview.value.dump();
  Json picks = Json::array();
  for (const auto& place : preview.value["places"])
    picks.push_back({{"chapterId", place[0]}, {"start", place[1]}});
  auto args = names("张三", "李四");
  args["picks"] = picks;
  auto applied = call("rename_apply", args);
  ASSERT_TRUE(applied.ok) << applied.value.dump();
  EXPECT_EQ(applied.value["replaced"], picks.size());

  // Every place of the card's own name renamed, and nothing else.
  auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
  ASSERT_TRUE(c);
  const auto renamed =
      testing::rows_of(*c, "SELECT content FROM chapters WHERE id >= 1000 ORDER BY id");
  ASSERT_EQ(renamed.size(), original.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < original.size(); ++i) {
    std::string want;
    const std::string& was = original[i];
    for (std::size_t at = 0; at < was.size();) {
      if (was.compare(at, 6, "张三") == 0 && was.compare(at + 6, 3, "丰") != 0) {
        want += "李四";
        at += 6;
      } else {
        want += was[at++];
      }
    }
    EXPECT_EQ(renamed[i], want) << i;
    changed += want != was;
  }
  EXPECT_EQ(applied.value["chapters"], changed + 2);  // with the two of the fixture

  auto undone = call("rename_undo", {{"undo", applied.value["undo"]}});
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_EQ(undone.value["restored"], applied.value["chapters"]);
  EXPECT_EQ(stored(), before);
}

}  // namespace
}  // namespace quillstead::commands
