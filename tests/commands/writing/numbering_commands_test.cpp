// The numbering commands on the whole application, with real book files.
#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/running_app.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::Answer;
using testing::RunningApp;

// Runs the preview and apply commands against a real book file, reading titles back from the
// database to see what was written. A test creates a book, swaps in its own chapters and previews;
// the list that comes back is handed to apply, and to apply again with undo set. Creating the book
// must come first, because it makes the file and sets the draft id that the later calls send.
// Setup and checks use separate short-lived connections, so results are judged by the stored rows
// as well as by the answers.
class NumberingCommands : public ::testing::Test {
 protected:
  RunningApp app;
  // Built from app.root(), so app has to be declared above it: members initialise in declaration
  // order.
  fs::path book = app.root() / "books" / "长夜.dirad";
  std::int64_t draft = 1;

  void SetUp() override { fs::create_directories(book.parent_path()); }

  // Leaves draft holding the highest draft id in the new book, which for a script book is not 1.
  void create(bool script) {
    Json args = {{"path", book.string()}, {"title", "长夜"}};
    if (script) args["kind"] = "script";
    auto made = app.call("main", "create_book", args);
    ASSERT_TRUE(made.ok) << made.value.dump();
    auto c = side();
    auto current = db::query_int64(c, "SELECT MAX(id) FROM drafts");
    // Two layers are checked: the query succeeded, and MAX gave a value rather than the NULL of an
    // empty table.
    ASSERT_TRUE(current && *current);
    draft = **current;
  }
  // A connection of the test's own to set up and read the book.
  db::Connection side() {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    EXPECT_TRUE(c);
    return c ? std::move(*c) : db::Connection{};
  }
  // Replaces the draft's chapters with the given titles. Ids run from 100 in list order, so three
  // titles get 100, 101 and 102, and the tests can name them in expected JSON.
  void chapters(const std::vector<std::string>& titles) {
    auto c = side();
    ASSERT_TRUE(db::execute(c, "DELETE FROM chapters WHERE draft_id = ?1", draft));
    std::int64_t sort = 0;
    for (const auto& t : titles) {
      ASSERT_TRUE(
          db::execute(c, "INSERT INTO chapters (id, title, sort, draft_id) VALUES (?1, ?2, ?3, ?4)",
                      100 + sort, t, sort, draft));
      ++sort;
    }
  }
  // Ordering by id gives back the order in which chapters() inserted the titles.
  std::vector<std::string> titles() {
    auto c = side();
    auto st = c.prepare("SELECT title FROM chapters WHERE draft_id = ?1 ORDER BY id");
    EXPECT_TRUE(st);
    st->bind(1, draft);
    std::vector<std::string> out;
    while (st->step().value_or(false)) out.push_back(st->text(0));
    return out;
  }
  // Keys in extra replace the defaults, which lets a test send another book or draft.
  Answer preview(Json extra = Json::object()) {
    Json args = {{"bookPath", book.string()}, {"activeDraftId", draft}};
    args.update(extra);
    return app.call("main", "preview_chapter_numbering", args);
  }
  Answer apply(const Json& changes, bool undo, Json extra = Json::object()) {
    Json args = {{"bookPath", book.string()},
                 {"activeDraftId", draft},
                 {"changes", changes},
                 {"undo", undo}};
    args.update(extra);
    return app.call("main", "apply_chapter_numbering", args);
  }
};

TEST_F(NumberingCommands, PreviewApplyAndUndo) {
  EXPECT_EQ(preview().value, "还没有打开任何书");
  create(false);
  // The prologue has no number but still takes the first place, so the chapter in second place
  // becomes 第2章 and the third 第3章. The prologue itself needs no change and is not listed.
  chapters({"楔子", "第1章", "第2章 风起"});
  auto listed = preview();
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  EXPECT_EQ(listed.value, Json::parse(R"([{"chapterId":101,"before":"第1章","after":"第2章"},
                                          {"chapterId":102,"before":"第2章 风起","after":"第3章 风起"}])"));

  auto applied = apply(listed.value, false);
  ASSERT_TRUE(applied.ok) << applied.value.dump();
  EXPECT_EQ(applied.value, nullptr);
  EXPECT_EQ(titles(), (std::vector<std::string>{"楔子", "第2章", "第3章 风起"}));
  // Numbering titles that are already in order proposes nothing.
  EXPECT_EQ(preview().value, Json::array());

  // The stored titles now equal the list's "after" values, so its "before" values no longer match
  // and the second apply is refused.
  auto twice = apply(listed.value, false);
  EXPECT_FALSE(twice.ok);
  EXPECT_EQ(twice.value, "目录或标题已变化，请重新预览");

  // The array form of each element reads as well.
  Json as_arrays = Json::array();
  // The order is id, before, after. Undo takes the same list unswapped and puts the "before"
  // titles back.
  for (const auto& c : listed.value) as_arrays.push_back({c["chapterId"], c["before"], c["after"]});
  auto undone = apply(as_arrays, true);
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_EQ(titles(), (std::vector<std::string>{"楔子", "第1章", "第2章 风起"}));
}

TEST_F(NumberingCommands, StaleAndForeignListsChangeNothing) {
  create(false);
  chapters({"第5章", "第5章"});
  auto listed = preview();
  ASSERT_TRUE(listed.ok);
  ASSERT_EQ(listed.value.size(), 2u);
  {
    auto c = side();
    // Only the second chapter goes stale. The first still matches its "before" title, so its
    // staying 第5章 below shows that one mismatch stops the whole list.
    ASSERT_TRUE(c.exec("UPDATE chapters SET title = '第5章 新' WHERE id = 101"));
  }
  EXPECT_EQ(apply(listed.value, false).value, "目录或标题已变化，请重新预览");
  EXPECT_EQ(apply(listed.value, true).value, "有标题已改动或移除，无法撤销这次排列");
  EXPECT_EQ(titles(), (std::vector<std::string>{"第5章", "第5章 新"}));
}

TEST_F(NumberingCommands, ScreenplayDraftsNumberEpisodes) {
  create(true);
  ASSERT_NE(draft, 1);
  // In a script draft 集 titles are numbered, while a 章 title is neither listed nor changed.
  chapters({"第3集 开端", "第3章"});
  auto listed = preview();
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  EXPECT_EQ(listed.value,
            Json::parse(R"([{"chapterId":100,"before":"第3集 开端","after":"第1集 开端"}])"));
  ASSERT_TRUE(apply(listed.value, false).ok);
  EXPECT_EQ(titles(), (std::vector<std::string>{"第1集 开端", "第3章"}));
}

TEST_F(NumberingCommands, RefusesBadArgumentsAndOtherBooks) {
  create(false);
  chapters({"第9章"});
  const auto before = titles();
  // Matches the stored chapter 100, so the refusals that use it come from the other arguments.
  const Json good = {{"chapterId", 100}, {"before", "第9章"}, {"after", "第1章"}};
  const struct {
    // Each value breaks one rule of the argument's shape: a missing or unknown field, a short
    // array, a wrong type, or no list at all. The string "100" is not converted to a number.
    Json changes;
    const char* problem;
  } cases[] = {
      {Json::array({{{"chapterId", 100}, {"before", "第9章"}}}), "missing field `after`"},
      {Json::array({{{"chapterId", 100}, {"before", "a"}, {"after", "b"}, {"note", 1}}}),
       "unknown field `note`, expected one of `chapterId`, `before`, `after`"},
      {Json::array({Json::array({100, "第9章"})}),
       "invalid length 2, expected struct TitleChange with 3 elements"},
      {Json::array({{{"chapterId", "100"}, {"before", "a"}, {"after", "b"}}}),
       "invalid type: string \"100\", expected i64"},
      {Json::array({{{"chapterId", 100}, {"before", 1}, {"after", "b"}}}),
       "invalid type: integer `1`, expected a string"},
      {Json::array({"x"}), "invalid type: string \"x\", expected struct TitleChange"},
      {Json::object(), "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto r = apply(c.changes, false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(
        r.value,
        std::string("invalid args `changes` for command `apply_chapter_numbering`: ") + c.problem);
  }
  // Called directly because apply() fills in undo.
  EXPECT_EQ(
      app.call(
             "main", "apply_chapter_numbering",
             {{"bookPath", book.string()}, {"activeDraftId", 1}, {"changes", Json::array({good})}})
          .value,
      "command apply_chapter_numbering missing required key undo");
  const auto other_book = (app.root() / "books" / "别的.dirad").string();
  EXPECT_EQ(preview({{"bookPath", other_book}}).value,
            "当前打开的作品或稿件已经切换，这次操作已取消");
  EXPECT_EQ(preview({{"activeDraftId", 7}}).value, "当前打开的作品或稿件已经切换，这次操作已取消");
  EXPECT_EQ(apply(Json::array({good}), false, {{"activeDraftId", 7}}).value,
            "当前打开的作品或稿件已经切换，这次操作已取消");
  // One comparison at the end covers all the refused calls above.
  EXPECT_EQ(titles(), before);
}

}  // namespace
}  // namespace quillstead::commands
