// The arc commands through the whole application on a real book file.
#include <gtest/gtest.h>

#include "json/value.h"
#include "support/book_commands.h"

namespace quillstead::commands {
namespace {

using json::Json;

// Drives the arc commands with chapter ids 31 to 33 at sort 0 to 2, so a position can't be
// mistaken for an id in the answers.
class ArcCommands : public testing::BookCommandsTest {
 protected:
  void SetUp() override {
    BookCommandsTest::SetUp();
    side(
        "DELETE FROM chapters;"
        "INSERT INTO chapters (id, title, sort, draft_id) VALUES (31, '一', 0, 1), (32, '二', 1, "
        "1),"
        " (33, '三', 2, 1)");
  }
  // A refusal is recorded but does not stop the test; the error value is then returned in place of
  // the result.
  Json ok(const std::string& cmd, Json extra = Json::object()) {
    auto a = call(cmd, std::move(extra));
    EXPECT_TRUE(a.ok) << cmd << ": " << a.value.dump();
    return a.value;
  }
  // The refusal's text, and that the book file did not change.
  std::string refused(const std::string& cmd, Json extra, std::int64_t draft = 1) {
    // Taken before the call, so that even a refusal that comes after a partial write shows up as a
    // difference.
    const std::string before = bytes();
    auto a = call(cmd, std::move(extra), draft);
    EXPECT_FALSE(a.ok) << cmd << ": " << a.value.dump();
    EXPECT_EQ(bytes(), before) << cmd;
    // An answer that isn't a string is dumped, so the caller's text comparison fails with readable
    // output instead of throwing.
    return a.value.is_string() ? a.value.get<std::string>() : a.value.dump();
  }
};

TEST_F(ArcCommands, ArcsAreMadeAssignedListedAndUndone) {
  EXPECT_EQ(ok("list_arcs"), Json::array());
  auto top = ok("create_arc", {{"title", "  开端  "}, {"parentId", nullptr}});
  EXPECT_EQ(top, Json::parse(R"({"id":1,"parentId":null,"title":"开端","color":0,)"
                             R"("source":"manual","chapters":0,"firstIndex":null})"));
  auto sub = ok("create_arc", {{"title", "序"}, {"parentId", top["id"]}});
  EXPECT_EQ(sub["color"], 0);
  // A change may be an object or a [chapterId, arcId] pair; both forms go in here. The answer
  // gives each chapter's earlier placement, in the order of the changes.
  auto before =
      ok("set_chapter_arcs", {{"changes", Json::array({{{"chapterId", 32}, {"arcId", sub["id"]}},
                                                       Json::array({33, top["id"]})})}});
  EXPECT_EQ(before, Json::parse(R"([{"chapterId":32,"arcId":null,"author":false},)"
                                R"({"chapterId":33,"arcId":null,"author":false}])"));
  auto listed = ok("list_arcs");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["chapters"], 1);
  // Chapter 32 at position 1 belongs to the sub-arc and 33 at position 2 to its parent. Both rows
  // expect 1, so a parent's first index takes in its sub-arc's chapters.
  EXPECT_EQ(listed[0]["firstIndex"], 1);
  EXPECT_EQ(listed[1]["firstIndex"], 1);
  auto edited = ok("update_arc", {{"arcId", sub["id"]}, {"title", nullptr}, {"color", 7}});
  EXPECT_EQ(edited["color"], 7);
  EXPECT_EQ(edited["chapters"], 1);

  // The earlier answer is itself a valid changes list: sending it back, null arcs included, undoes
  // the assignment.
  ok("set_chapter_arcs", {{"changes", before}});
  EXPECT_EQ(ok("list_arcs")[0]["firstIndex"], nullptr);

  EXPECT_EQ(ok("delete_arc", {{"arcId", top["id"]}}), nullptr);
  // Deleting the parent takes the sub-arc out of the list too, and restoring the parent alone
  // brings both back.
  EXPECT_EQ(ok("list_arcs"), Json::array());
  EXPECT_EQ(ok("restore_arc", {{"arcId", top["id"]}}), nullptr);
  EXPECT_EQ(ok("list_arcs").size(), 2u);
}

TEST_F(ArcCommands, BadInputAnswersItsTextAndWritesNothing) {
  auto top = ok("create_arc", {{"title", "开端"}, {"parentId", nullptr}});
  auto sub = ok("create_arc", {{"title", "序"}, {"parentId", top["id"]}});
  auto gone = ok("create_arc", {{"title", "旧"}, {"parentId", nullptr}});
  ok("delete_arc", {{"arcId", gone["id"]}});
  struct Case {
    std::string cmd;
    Json args;
    std::string text;
  };
  // The deleted arc must be refused as parent, target and destination. Restoring needs an id that
  // never existed, since a deleted arc can be restored. In the last case the first change is valid
  // and the second names an unknown chapter, so the byte check shows that the list is applied
  // whole or not at all.
  const Case cases[] = {
      {"create_arc", {{"title", "\u3000 "}, {"parentId", nullptr}}, "篇章名不能为空"},
      {"create_arc", {{"title", "孙"}, {"parentId", sub["id"]}}, "篇章只分两层：分篇下面不能再分"},
      {"create_arc", {{"title", "子"}, {"parentId", gone["id"]}}, "找不到这个篇章，它可能已被删除"},
      {"update_arc", {{"arcId", top["id"]}, {"title", nullptr}, {"color", 10}}, "没有这种颜色"},
      {"update_arc",
       {{"arcId", gone["id"]}, {"title", "新"}, {"color", nullptr}},
       "找不到这个篇章，它可能已被删除"},
      {"delete_arc", {{"arcId", gone["id"]}}, "找不到这个篇章，它可能已被删除"},
      {"restore_arc", {{"arcId", 999}}, "找不到这个篇章，它可能已被删除"},
      {"set_chapter_arcs",
       {{"changes", Json::array({Json::array({31, gone["id"]})})}},
       "找不到这个篇章，它可能已被删除"},
      {"set_chapter_arcs",
       {{"changes", Json::array({Json::array({31, top["id"]}), Json::array({99, nullptr})})}},
       "找不到这一章，它可能已被删除"},
  };
  for (const auto& c : cases) EXPECT_EQ(refused(c.cmd, c.args), c.text) << c.cmd;
}

TEST_F(ArcCommands, BookChecksComeAfterReadingTheChanges) {
  EXPECT_EQ(refused("list_arcs", Json::object(), 7),
            "当前打开的作品或稿件已经切换，这次操作已取消");
  // These arguments would pass for draft 1, so the refusal comes from the draft id alone.
  EXPECT_EQ(refused("create_arc", {{"title", "甲"}, {"parentId", nullptr}}, 7),
            "当前打开的作品或稿件已经切换，这次操作已取消");
  // A changes list that does not read is refused before the book is looked at.
  const std::string text =
      refused("set_chapter_arcs", {{"changes", Json::array({Json::array({31})})}}, 7);
  EXPECT_NE(text.find("changes"), std::string::npos) << text;
}

}  // namespace
}  // namespace quillstead::commands
