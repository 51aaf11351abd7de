// The review list of detected changes through the whole application on a
// real book file: the answer as the page receives it, and the book checks.
#include <gtest/gtest.h>

#include "support/book_commands.h"
#include "support/rows.h"
#include "text/hash.h"

namespace quillstead::commands {
namespace {

class AiResultsCommands : public testing::BookCommandsTest {};

TEST_F(AiResultsCommands, ChangesAreListedAsThePageReadsThem) {
  auto empty = call("ai_changes");
  ASSERT_TRUE(empty.ok) << empty.value.dump();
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
  EXPECT_EQ(
      listed.value,
      nlohmann::json::parse(
          R"([{"id":1,"entityId":)" + std::to_string(lin) +
          R"(,"candidateId":null,"name":"林默","type":"person","field":"年龄","target":"",)"
          R"("old":"十七岁","new":"十八岁","chapterId":70,"chapterTitle":"第七章",)"
          R"("oldQuote":"","newQuote":"他十八岁了","verdict":"changed","reason":"长大了"}])"));
}

TEST_F(AiResultsCommands, StaleChangesAreRecomputedBeforeTheyAreListed) {
  const auto lin = create("person", "林默");
  for (const int id : {70, 80}) {
    const std::string n = std::to_string(id);
    side("INSERT INTO chapters (id, title, sort, content) VALUES (" + n + ", '第" + n + "章', " +
         n + ", '正文')");
    side("INSERT INTO ai_chapters (chapter_id, text_hash, source_text) VALUES (" + n + ", '" +
         text::text_fingerprint("正文") + "', '正文')");
  }
  side(
      "INSERT INTO ai_observations (name, kind, field, value, chapter_id, quote) VALUES "
      "('林默', 'person', '年龄', '十七岁', 70, '十七岁的林默'), "
      "('林默', 'person', '年龄', '十八岁', 80, '十八岁的林默')");
  side("INSERT OR IGNORE INTO meta (key, value) VALUES ('ai_changes_dirty', '1')");
  auto listed = call("ai_changes");
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  ASSERT_EQ(listed.value.size(), 1u) << listed.value.dump();
  EXPECT_EQ(listed.value[0]["entityId"], lin);
  EXPECT_EQ(listed.value[0]["old"], "十七岁");
  EXPECT_EQ(listed.value[0]["new"], "十八岁");
  EXPECT_EQ(listed.value[0]["chapterTitle"], "第80章");
  EXPECT_EQ(listed.value[0]["oldQuote"], "十七岁的林默");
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
  auto missing = app.call("main", "ai_changes", {{"bookPath", book.string()}});
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.value.get<std::string>().find("activeDraftId"), std::string::npos);
}

}  // namespace
}  // namespace quillstead::commands
