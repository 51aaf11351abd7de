// Every window hears "lore-changed" with the book's path after a command that
// may have changed the card names committed, and nothing after a read or a
// refusal.
#include <gtest/gtest.h>

#include "support/book_commands.h"

namespace quillstead::commands {
namespace {

class LoreEvents : public testing::BookCommandsTest {
 protected:
  std::vector<std::string> heard() {
    std::vector<std::string> out;
    for (const auto& e : app.events())
      if (e.event == "lore-changed" && e.label == "main")
        out.push_back(e.label + " " + e.payload.dump());
    return out;
  }
};

TEST_F(LoreEvents, ACommittedCardChangeIsToldAndAReadOrARefusalIsNot) {
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "lore-changed"}}).ok);
  const std::string told = "main {\"bookPath\":" + nlohmann::json(book.string()).dump() + "}";
  const auto id = create("person", "林照");
  ASSERT_EQ(heard(), std::vector<std::string>{told});

  ASSERT_TRUE(call("list_entities").ok);
  ASSERT_TRUE(call("get_entity", {{"entityId", id}}).ok);
  EXPECT_FALSE(call("create_entity", {{"kind", "无此类"}, {"name", "甲"}}).ok);
  EXPECT_FALSE(call("delete_entity", {{"entityId", id + 100}}).ok);
  EXPECT_EQ(heard().size(), 1u);

  ASSERT_TRUE(call("delete_entity", {{"entityId", id}}).ok);
  ASSERT_TRUE(call("restore_entity", {{"entityId", id}}).ok);
  EXPECT_EQ(heard(), (std::vector<std::string>{told, told, told}));
}

}  // namespace
}  // namespace quillstead::commands
