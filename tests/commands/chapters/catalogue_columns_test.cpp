// The catalogue in columns against list_volumes on the same books: the
// columns, put back together, must give every volume and chapter of the
// whole catalogue, member for member and in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "json/value.h"
#include "support/rows.h"
#include "support/running_app.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::exec_in;
using testing::RunningApp;
using testing::text_in;

// The volumes of the columns answer as list_volumes writes them.
Json whole_catalogue(const Json& columns) {
  // The columns are parallel lists with one entry per chapter, in catalogue order across the
  // volumes. ids holds differences, not ids: chapters 5, 6 and 9 would be written as 5, 1, 3.
  const auto& steps = columns["ids"];
  const auto& statuses = columns["statuses"].get_ref<const std::string&>();
  const std::size_t count = steps.size();
  EXPECT_EQ(columns["titles"].size(), count);
  EXPECT_EQ(columns["wordCounts"].size(), count);
  EXPECT_EQ(columns["arcIds"].size(), count);
  EXPECT_EQ(statuses.size(), count);
  // adapted lists positions in the columns, not chapter ids, so it is looked up with the running
  // index.
  std::set<std::int64_t> adapted;
  for (const auto& at : columns["adapted"]) adapted.insert(at.get<std::int64_t>());
  // A stray is a pair of position and volume id, for a chapter whose own volumeId differs from the
  // volume it is listed under. A chapter whose volume row is gone is one: it is listed under the
  // volume with a null id but still names the old one.
  std::map<std::int64_t, Json> strays;
  for (const auto& s : columns["strays"]) strays[s[0].get<std::int64_t>()] = s[1];
  const char* status_words[] = {"new", "modified", "clean"};
  Json out = Json::array();
  // Both the position and the last id run on across volumes. Resetting either at a new volume
  // would shift the columns or break the sum of differences.
  std::size_t i = 0;
  std::int64_t id = 0;
  for (const auto& v : columns["volumes"]) {
    Json chapters = Json::array();
    for (std::int64_t n = 0; n < v["count"].get<std::int64_t>(); ++n, ++i) {
      const auto at = static_cast<std::int64_t>(i);
      Json c;
      c["id"] = id += steps.at(i).get<std::int64_t>();
      c["volumeId"] = strays.contains(at) ? strays[at] : v["id"];
      c["title"] = columns["titles"].at(i);
      c["wordCount"] = columns["wordCounts"].at(i);
      // statuses is a string with one digit per chapter, so '2' - '0' gives 2 and the word clean.
      c["changeStatus"] = status_words[statuses.at(i) - '0'];
      const auto arc = columns["arcIds"].at(i).get<std::int64_t>();
      // Arc 0 stands for no arc in the columns, where the whole catalogue writes null.
      c["arcId"] = arc == 0 ? Json(nullptr) : Json(arc);
      // scenes is null as a whole when there are none to carry. The member is then left out and
      // not set to null, because the comparison also counts missing members.
      if (!columns["scenes"].is_null()) c["scriptScenes"] = columns["scenes"].at(i);
      if (adapted.contains(at)) c["hasAdaptations"] = true;
      chapters.push_back(std::move(c));
    }
    out.push_back({{"id", v["id"]}, {"title", v["title"]}, {"chapters", std::move(chapters)}});
  }
  // Catches volume counts that add up to fewer chapters than the columns hold. Counts that add up
  // to more already fail at the checked access above.
  EXPECT_EQ(i, count);
  return out;
}

// Sets up one new book per test and reads it in both forms. same_as_whole is the centre: it asks
// for the whole catalogue and the columns with the same arguments, rebuilds one from the other and
// hands back the whole catalogue so that a test can check what the book contained. Two empty
// answers would also be equal, which is why the tests check contents as well.
class CatalogueColumns : public ::testing::Test {
 protected:
  // app has to be declared before the paths, because their initialisers call app.root() and
  // members are built in declaration order.
  RunningApp app;
  fs::path books = app.root() / "books";
  fs::path book = books / "长夜.dirad";

  void SetUp() override {
    fs::create_directories(books);
    ASSERT_TRUE(app.call("main", "create_book", {{"path", book.string()}, {"title", "长夜"}}).ok);
  }
  // The book and draft are filled in only where a test has not named them, so a test can send a
  // wrong activeDraftId on purpose.
  testing::Answer call(const std::string& cmd, Json args = Json::object()) {
    if (!args.contains("bookPath")) args["bookPath"] = book.string();
    if (!args.contains("activeDraftId")) args["activeDraftId"] = 1;
    return app.call("main", cmd, args);
  }
  Json ok(const std::string& cmd, Json args = Json::object()) {
    auto a = call(cmd, std::move(args));
    EXPECT_TRUE(a.ok) << cmd << ": " << a.value.dump();
    return a.value;
  }
  // The columns read, unpacked, is the whole catalogue; answers the whole catalogue.
  Json same_as_whole(Json args = Json::object()) {
    const Json whole = ok("list_volumes", args);
    const Json columns = ok("list_catalogue_columns", args);
    EXPECT_EQ(whole_catalogue(columns), whole);
    return whole;
  }
  std::int64_t chapter(const Json& volume, const std::string& title) {
    return ok("create_chapter", {{"volumeId", volume}, {"title", title}})["id"].get<std::int64_t>();
  }
};

TEST_F(CatalogueColumns, EveryVolumeAndChapterAsTheWholeCatalogueListsThem) {
  const auto first = ok("list_volumes")[0]["id"];
  const auto empty = ok("create_volume", {{"title", "空卷\"\\"}})["id"];
  const auto second = ok("create_volume", {{"title", "下卷"}})["id"];
  // Titles of every kind: quotes and escapes, control characters, a line
  // break, characters outside the BMP, combining marks, line separators.
  const std::vector<std::string> kinds = {
      "渡口\"夜\\", "tab\there",       "归来\n之夜", "𠀀𝒜😀",
      "é̀ゔ",        "a\u2028b\u2029c", "\x01\x1f",   "第十万章",
  };
  std::vector<std::int64_t> ids;
  for (const auto& title : kinds) ids.push_back(chapter(second, title));
  // The chapter is created normally and loses its volume by direct SQL, which makes it a chapter
  // in no volume with a null volumeId.
  const auto loose = chapter(first, "散篇");
  exec_in(book, "UPDATE chapters SET volume_id = NULL WHERE id = " + std::to_string(loose));
  exec_in(book, "UPDATE chapters SET title = CAST(X'E4B8ADFF41' AS TEXT) WHERE id = " +
                    std::to_string(ids[7]));
  exec_in(book,
          "UPDATE chapters SET word_count = 123456789, change_status = 'modified' WHERE id = " +
              std::to_string(ids[1]));
  exec_in(book, "UPDATE chapters SET change_status = 'clean' WHERE id = " + std::to_string(ids[2]));
  exec_in(book, "INSERT INTO arcs (id, title) VALUES (77, '主线')");
  exec_in(book, "UPDATE chapters SET arc_id = 77 WHERE id = " + std::to_string(ids[3]));
  // After this move the second volume reads ids[5], ids[0] to ids[4], ids[6], ids[7]. The checks
  // below rely on that: position 4 is ids[3], which has arc 77, and position 7 is ids[7] with the
  // replaced byte.
  ASSERT_TRUE(ok("move_chapter", {{"chapterId", ids[5]}, {"volumeId", second}, {"toStart", true}})
                  .is_null());
  // A third volume whose row goes: its chapter stays in "未分卷" naming it.
  const auto gone = ok("create_volume", {{"title", "旧卷"}})["id"];
  const auto orphan = chapter(gone, "孤章");
  exec_in(book, "DELETE FROM volumes WHERE id = " + gone.dump());

  const Json whole = same_as_whole();
  // The fixture holds what it means to: an empty volume, a stray, a loose
  // chapter, an arc, a replaced byte, a moved chapter.
  ASSERT_EQ(whole.size(), 4u);
  EXPECT_EQ(whole[1]["id"], empty);
  EXPECT_EQ(whole[1]["chapters"], Json::array());
  EXPECT_EQ(whole[2]["chapters"][0]["id"], ids[5]);
  EXPECT_EQ(whole[2]["chapters"][4]["arcId"], 77);
  EXPECT_EQ(whole[2]["chapters"][7]["title"], "中\uFFFDA");
  const auto& unassigned = whole[3]["chapters"];
  EXPECT_EQ(whole[3]["id"], nullptr);
  // Two chapters end up here, the loose one with a null volumeId and the orphan that still names
  // its lost volume. Their order is not pinned, so the ids are gathered in a set and the orphan
  // may be at either place.
  ASSERT_EQ(unassigned.size(), 2u);
  std::set<Json> names;
  for (const auto& c : unassigned) names.insert(c["volumeId"]);
  EXPECT_EQ(names, (std::set<Json>{nullptr, gone}));
  EXPECT_TRUE(unassigned[0]["id"] == orphan || unassigned[1]["id"] == orphan);
  // The columns must also be the smaller answer, measured on the JSON text of the same book.
  EXPECT_LT(call("list_catalogue_columns").value.dump().size(), whole.dump().size());
}

// The columns follow each change the whole catalogue follows, by whichever
// connection makes it, and refuse what list_volumes refuses.
TEST_F(CatalogueColumns, FollowTheCatalogueThroughChanges) {
  const auto first = ok("list_volumes")[0]["id"];
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(chapter(first, "章" + std::to_string(i)));
  same_as_whole();
  ASSERT_EQ(ok("rename_chapter", {{"chapterId", ids[3]}, {"title", "改名"}}), "改名");
  std::vector<std::int64_t> reversed(ids.rbegin(), ids.rend());
  const auto all = ok("list_volumes")[0]["chapters"];
  // A reorder has to name each chapter of the volume. The 40 made here are joined by the chapter
  // the book was created with, 41 in all, and that one goes last.
  reversed.push_back(all[0]["id"].get<std::int64_t>());
  ASSERT_TRUE(ok("reorder_chapters", {{"volumeId", first}, {"orderedIds", reversed}}).is_null());
  const Json whole = same_as_whole();
  EXPECT_EQ(whole[0]["chapters"][0]["id"], ids.back());
  // The title is changed outside the application's commands, so an answer kept from the earlier
  // read would show up as the old title. After the reversal ids[0] is the fortieth chapter,
  // position 39.
  exec_in(book, "UPDATE chapters SET title = '外面改的' WHERE id = " + std::to_string(ids[0]));
  EXPECT_EQ(same_as_whole()[0]["chapters"][39]["title"], "外面改的");
  // Comparing the two refusals with each other avoids fixing the text here. The next check makes
  // sure it really is a refusal and not two equal successes.
  EXPECT_EQ(call("list_catalogue_columns", {{"draftId", 99}}).value,
            call("list_volumes", {{"draftId", 99}}).value);
  EXPECT_FALSE(call("list_catalogue_columns", {{"draftId", 99}}).ok);
  EXPECT_EQ(call("list_catalogue_columns", {{"activeDraftId", 2}}).value,
            call("list_volumes", {{"activeDraftId", 2}}).value);
}

// A screenplay draft's episodes carry their scenes, and the novel's chapters
// that episodes came from carry their mark.
TEST_F(CatalogueColumns, ScenesAndAdaptationsAsTheWholeCatalogue) {
  ASSERT_TRUE(
      call("draft_create", {{"title", "第一稿"}, {"blank", true}, {"copyDirad", false}}).ok);
  const fs::path companion = books / "长夜.稿件" / "剧本稿-2.dirad";
  // The episode's row lives in the companion file, so its id is read from there and not from the
  // main book.
  const auto episode = *text_in(companion, "SELECT id FROM chapters WHERE draft_id = 2");
  const Json episodes = same_as_whole({{"draftId", 2}});
  ASSERT_FALSE(episodes[0]["chapters"][0]["scriptScenes"].empty());
  const auto novel = ok("list_volumes")[0]["chapters"][0]["id"].get<std::int64_t>();
  // The link is written in the companion, yet the mark has to appear on the novel's chapter, so
  // reading draft 1 also depends on the screenplay's file.
  exec_in(companion,
          "INSERT INTO script_sources (chapter_id, source_draft_id, source_chapter_id) VALUES (" +
              episode + ", 1, " + std::to_string(novel) + ")");
  EXPECT_EQ(same_as_whole()[0]["chapters"][0]["hasAdaptations"], true);
}

}  // namespace
}  // namespace quillstead::commands
