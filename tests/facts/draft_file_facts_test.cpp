// The facts commands on a screenplay draft kept in its own file: its episodes
// and the cards synced for it live there, so every read and write of its
// facts goes to that file, whichever draft the window shows.
#include <gtest/gtest.h>

#include <string>

#include "json/value.h"
#include "support/fixture_book.h"
#include "support/rows.h"
#include "support/running_app.h"

namespace quillstead::facts {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::Answer;
using testing::exec_in;
using testing::rows_of;
using testing::RunningApp;
using testing::text_in;

// Keeps two files side by side: the book with draft 1 and the companion with draft 2. Requests
// name the book and a draft, and the tests open the files directly to see where a write landed.
class DraftFileFacts : public ::testing::Test {
 protected:
  // Members are built in the order written here, so app must come before the paths taken from its
  // root.
  RunningApp app;
  fs::path books = app.root() / "books";
  fs::path book = books / "长夜.dirad";
  fs::path companion = books / "长夜.稿件" / "剧本稿-2.dirad";
  std::int64_t shown = 1;
  std::int64_t chapter = 0;
  std::int64_t episode = 0;

  // The novel's first chapter and the screenplay's first episode each hold a
  // moved fact of a card with the same id, so a read of the wrong file shows.
  void SetUp() override {
    fs::create_directories(books);
    ASSERT_TRUE(app.call("main", "create_book", {{"path", book.string()}, {"title", "长夜"}}).ok);
    ASSERT_TRUE(
        call("draft_create", {{"title", "第一稿"}, {"blank", true}, {"copyDirad", false}}).ok);
    ASSERT_TRUE(fs::is_regular_file(companion));
    chapter = std::stoll(*text_in(book, "SELECT id FROM chapters WHERE draft_id=1"));
    episode = std::stoll(*text_in(companion, "SELECT id FROM chapters WHERE draft_id=2"));
    // The text stops inside the VALUES list so that each file can finish it with its own value and
    // chapter.
    const std::string card =
        "INSERT INTO entities(id,type,name) VALUES (901,'person','林远');"
        "INSERT INTO entity_fields(id,entity_id,key,value,sort,from_chapter,moved_unimplemented) "
        "VALUES (71,901,'身份',";
    exec_in(book, card + "'剑客',0," + std::to_string(chapter) + ",1)");
    // Field 72 is not marked as moved and must stay out of the moved list. The mention spans
    // offsets 0 to 2, the two characters of 林远, and the word count of 5 matches 林远拔刀。
    exec_in(companion, card + "'捕快',0," + std::to_string(episode) +
                           ",1),(72,901,'状态','握刀',1," + std::to_string(episode) +
                           ",0);INSERT INTO mentions(entity_id,chapter_id,start_offset,"
                           "end_offset) VALUES (901," +
                           std::to_string(episode) +
                           ",0,2);UPDATE chapters SET content='林远拔刀。',word_count=5 WHERE id=" +
                           std::to_string(episode));
  }
  Answer call(const std::string& cmd, Json args = Json::object()) {
    args["bookPath"] = book.string();
    // A test may pass its own active draft; otherwise shown is sent, so shown has to be changed
    // along with each draft_set_current call.
    if (!args.contains("activeDraftId")) args["activeDraftId"] = shown;
    return app.call("main", cmd, args);
  }
  // Reduces each item to its chapter id and value, which is enough to tell the files apart: 剑客 is
  // in the book, 捕快 in the companion.
  Json moved_values(std::int64_t draft) {
    auto a = call("chapter_settings_moved", {{"draftId", draft}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    Json values = Json::array();
    for (const auto& item : a.value) values.push_back({item["chapterId"], item["value"]});
    return values;
  }
};

TEST_F(DraftFileFacts, MovedFactsOfEachDraftComeFromTheFileHoldingItsChapters) {
  const Json novel = Json::array({Json::array({chapter, "剑客"})});
  const Json script = Json::array({Json::array({episode, "捕快"})});
  EXPECT_EQ(moved_values(1), novel);
  EXPECT_EQ(moved_values(2), script);

  ASSERT_TRUE(call("draft_set_current", {{"draftId", 2}}).ok);
  shown = 2;
  EXPECT_EQ(moved_values(2), script);
  EXPECT_EQ(moved_values(1), novel);
  // An unknown draft gives an empty list, not an error.
  EXPECT_EQ(moved_values(99), Json::array());

  // Marked as written in the screenplay's file; the book file keeps every byte.
  const auto main_bytes = testing::file_bytes(book);
  // Field 71 exists in both files, so a write to the wrong one would still find a row; the checks
  // below therefore look at both.
  auto done =
      call("chapter_setting_implemented", {{"kind", "field"}, {"id", 71}, {"chapterId", episode}});
  ASSERT_TRUE(done.ok) << done.value.dump();
  EXPECT_EQ(moved_values(2), Json::array());
  EXPECT_EQ(moved_values(1), novel);
  EXPECT_EQ(text_in(companion, "SELECT moved_unimplemented FROM entity_fields WHERE id=71"), "0");
  EXPECT_TRUE(testing::file_bytes(book) == main_bytes);
}

TEST_F(DraftFileFacts, ChapterFactsAndEditsOfTheShownScreenplayUseItsFile) {
  ASSERT_TRUE(call("draft_set_current", {{"draftId", 2}}).ok);
  shown = 2;
  auto people = call("facts_chapter_people", {{"chapterId", episode}, {"entityIds", {901}}});
  ASSERT_TRUE(people.ok) << people.value.dump();
  ASSERT_EQ(people.value["entities"].size(), 1u) << people.value.dump();
  EXPECT_EQ(people.value["entities"][0]["name"], "林远");
  // 握刀 is in the companion and 剑客 in the book. Searching the whole answer keeps the check
  // independent of where the value sits in it.
  EXPECT_NE(people.value.dump().find("握刀"), std::string::npos) << people.value.dump();
  EXPECT_EQ(people.value.dump().find("剑客"), std::string::npos) << people.value.dump();

  const auto main_bytes = testing::file_bytes(book);
  // A null targetId makes this a plain field, and sort -1 asks for a place after the card's last
  // row.
  Json after = {{"entityId", 901},     {"key", "外号"},          {"value", "阿远"},
                {"targetId", nullptr}, {"fromChapter", episode}, {"untilChapter", nullptr},
                {"sort", -1},          {"moved", false}};
  // A null before means there is no row to replace, so after is added as a new one.
  Json patch = {{"facts", Json::array({{{"before", nullptr}, {"after", after}}})},
                {"plans", Json::array()}};
  auto edited = call("facts_edit", {{"draftId", 2}, {"patch", patch}});
  ASSERT_TRUE(edited.ok) << edited.value.dump();
  EXPECT_EQ(rows_of(companion, "SELECT value,from_chapter FROM entity_fields WHERE key='外号'"),
            (std::vector<std::string>{"阿远|" + std::to_string(episode)}));
  EXPECT_TRUE(testing::file_bytes(book) == main_bytes);
  // The novel's facts are not edited while the screenplay is shown.
  auto stale = call("facts_edit", {{"draftId", 1}, {"patch", patch}});
  // Draft 1 in the request does not match the active draft 2 sent by call(), so the edit is
  // cancelled and the answer carries the message.
  EXPECT_EQ(stale.value, "当前打开的作品或稿件已经切换，这次操作已取消");
}

}  // namespace
}  // namespace quillstead::facts
