// The mention counts through the whole application, on a real book file: the
// index the card and chapter commands keep is what gets counted, only over
// live chapters of live drafts and live cards, and reading writes nothing.
#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "support/book_commands.h"
#include "support/fixture_book.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Answer;

class MentionCounts : public testing::BookCommandsTest {
 protected:
  db::Connection side;

  void SetUp() override {
    BookCommandsTest::SetUp();
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    side = std::move(*c);
    side.set_busy_timeout(5000);
  }
  Answer counts() { return call("mention_counts"); }
  std::int64_t insert(const std::string& sql) {
    testing::exec_ok(side, sql);
    return side.last_insert_rowid();
  }
};

TEST_F(MentionCounts, CountsTheIndexOverLiveChaptersOfEveryDraftAndLiveCards) {
  EXPECT_EQ(counts().value, json::object());

  const auto first = db::query_int64(side, "SELECT id FROM chapters WHERE draft_id = 1 LIMIT 1");
  ASSERT_TRUE(first && *first);
  const auto chapter = std::to_string(**first);
  testing::exec_ok(side,
                   "UPDATE chapters SET content = '林远见苏晚，林远笑' WHERE id = " + chapter);
  const auto other_draft =
      std::to_string(insert("INSERT INTO drafts (kind, title, sort) VALUES ('novel', '外传', 2)"));
  const auto gone_draft = std::to_string(insert(
      "INSERT INTO drafts (kind, title, sort, deleted_at) VALUES ('novel', '弃稿', 3, 'x')"));
  insert("INSERT INTO chapters (title, sort, content, draft_id) VALUES ('外一', 0, '林远', " +
         other_draft + ")");
  insert("INSERT INTO chapters (title, sort, content, draft_id) VALUES ('弃一', 0, '苏晚苏晚', " +
         gone_draft + ")");
  insert(
      "INSERT INTO chapters (title, sort, content, draft_id, deleted_at) VALUES ('删', 9, "
      "'林远林远', 1, 'x')");

  // Creating cards rebuilds the index over every chapter row of the file.
  const auto lin = std::to_string(create("person", "林远"));
  const auto su = std::to_string(create("person", "苏晚"));
  create("place", "京城");
  auto stored = db::query_int64(side, "SELECT COUNT(*) FROM mentions");
  ASSERT_TRUE(stored && *stored);
  ASSERT_EQ(**stored, 8) << "rows of deleted chapters and drafts are indexed too";
  auto a = counts();
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value, json({{lin, 3}, {su, 1}}));

  // A saved chapter is counted as it now reads.
  auto read = call("get_chapter", {{"chapterId", **first}});
  ASSERT_TRUE(read.ok) << read.value.dump();
  auto saved = call(
      "save_chapter",
      {{"chapterId", **first}, {"content", "林远"}, {"expectedHash", read.value["contentHash"]}});
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  EXPECT_EQ(counts().value, json({{lin, 2}}));

  // A card deleted behind the index's back still has rows; they do not count.
  testing::exec_ok(side, "UPDATE entities SET deleted_at = 'x' WHERE id = " + lin);
  EXPECT_EQ(counts().value, json::object());
}

TEST_F(MentionCounts, RefusalsAnswerTheirTextAndReadingWritesNothing) {
  create("person", "林远");
  const auto before = bytes();
  EXPECT_TRUE(counts().ok);
  struct Case {
    const char* name;
    json args;
    std::string text;
  } cases[] = {
      {"another draft",
       {{"bookPath", book.string()}, {"activeDraftId", 2}},
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"another book",
       {{"bookPath", (book.parent_path() / "别的.dirad").string()}, {"activeDraftId", 1}},
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"no draft", {{"bookPath", book.string()}}, ""},
  };
  for (const auto& c : cases) {
    auto a = app.call("main", "mention_counts", c.args);
    EXPECT_FALSE(a.ok) << c.name;
    if (!std::string(c.text).empty())
      EXPECT_EQ(a.value, c.text) << c.name;
    else
      EXPECT_TRUE(a.value.is_string() &&
                  a.value.get<std::string>().find("activeDraftId") != std::string::npos)
          << a.value.dump();
  }
  EXPECT_EQ(bytes(), before);
  ASSERT_TRUE(app.call("main", "close_book").ok);
  EXPECT_EQ(counts().value, "还没有打开任何书");
}

}  // namespace
}  // namespace quillstead::commands
