// Every window hears "catalogue-changed" with the book's path after a command
// that changed the chapters' titles, order or number committed, and nothing
// after a read, a text save or a refusal.
#include <gtest/gtest.h>

#include "support/book_commands.h"

namespace quillstead::commands {
namespace {

class CatalogueEvents : public testing::BookCommandsTest {
 protected:
  std::size_t heard() {
    std::size_t told = 0;
    const auto path = nlohmann::json{{"bookPath", book.string()}};
    for (const auto& e : app.events())
      if (e.event == "catalogue-changed" && e.label == "main") {
        EXPECT_EQ(e.payload, path);
        ++told;
      }
    return told;
  }
};

TEST_F(CatalogueEvents, ACommittedCatalogueChangeIsToldAndAReadOrARefusalIsNot) {
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "catalogue-changed"}}).ok);
  auto made = call("create_chapter", {{"title", "第一章"}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  const auto id = made.value["id"].get<std::int64_t>();
  EXPECT_EQ(heard(), 1u);

  ASSERT_TRUE(call("list_volumes").ok);
  ASSERT_TRUE(call("list_catalogue_columns").ok);
  ASSERT_TRUE(call("get_chapter", {{"chapterId", id}}).ok);
  EXPECT_FALSE(call("rename_chapter", {{"chapterId", id + 100}, {"title", "雨夜"}}).ok);
  EXPECT_FALSE(
      call("rename_chapter", {{"chapterId", id}, {"title", "雨夜"}, {"expectedTitle", "别的"}}).ok);
  EXPECT_EQ(heard(), 1u);

  ASSERT_TRUE(call("rename_chapter", {{"chapterId", id}, {"title", "雨夜"}}).ok);
  EXPECT_EQ(heard(), 2u);
  auto volume = call("create_volume", {{"title", "下卷"}});
  ASSERT_TRUE(volume.ok) << volume.value.dump();
  EXPECT_EQ(heard(), 3u);
  ASSERT_TRUE(call("delete_chapter", {{"chapterId", id}}).ok);
  ASSERT_TRUE(call("restore_chapter", {{"chapterId", id}}).ok);
  EXPECT_EQ(heard(), 5u);
}

}  // namespace
}  // namespace quillstead::commands
