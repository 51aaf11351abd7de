#include <gtest/gtest.h>

#include <filesystem>

#include "commands/materials/materials_commands.h"
#include "json/value.h"
#include "materials/materials_db.h"
#include "platform/headless/headless_shell.h"
#include "session/app_state.h"
#include "support/book_commands.h"
#include "support/no_config_shell.h"
#include "support/rows.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;

// A real book and a real "materials.db" beside the program's own settings.
class MaterialsLinks : public testing::BookCommandsTest {
 protected:
  fs::path folder() { return app.shell().folders().config / "现实素材"; }
  std::string work_id() {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    auto v = db::query_text(*c, "SELECT value FROM meta WHERE key='work_id'");
    return v && *v ? **v : std::string();
  }
  // Rows go in through a connection of the test's own on the same file.
  void store(const std::string& sql) {
    auto made = materials::open_materials_db(folder());
    ASSERT_TRUE(made) << made.error().text();
    ASSERT_TRUE(made->conn.exec(sql)) << sql;
  }
  std::string saved_row(int id, const std::string& quote, const std::string& citation,
                        const std::string& deleted = "NULL", const std::string& checked = "NULL") {
    return "INSERT INTO saved(id,kind,ref,quote,citation,checked_at,created_at,deleted_at) "
           "VALUES(" +
           std::to_string(id) + ",'passage','p" + std::to_string(id) + "','" + quote + "','" +
           citation + "'," + checked + "," + std::to_string(1000 + id) + "," + deleted + ");";
  }
  std::string link_row(int saved, const std::string& target, const std::string& work = "") {
    return "INSERT INTO links(work_id,target,label,saved_id) VALUES('" +
           (work.empty() ? work_id() : work) + "','" + target + "','标" + std::to_string(saved) +
           "'," + std::to_string(saved) + ");";
  }
  testing::Answer links(Json extra = Json::object()) {
    Json args = base();
    args.update(extra);
    return app.call("main", "materials_links", args);
  }
  void write_prefs(const std::string& text) {
    testing::write_prefs_file(app.shell().folders().config, text);
  }
};

constexpr const char* kCitation = R"({"title":"资治通鉴","grade":"A"})";

TEST_F(MaterialsLinks, ListsTheBooksLinksNewestFirstWithTheirSavedMaterial) {
  store(saved_row(1, "甲文", R"({"grade":"B","title":"本机","layer":{"x":[1]},"url":null})", "NULL",
                  "77") +
        saved_row(2, "乙文", kCitation) + saved_row(3, "丙文", kCitation, "5000") +
        link_row(1, "entity:7") + link_row(2, "entity:7") + link_row(2, "event:e1") +
        link_row(3, "entity:7") + link_row(1, "entity:7", "another-work"));
  auto all = links();
  ASSERT_TRUE(all.ok) << all.value;
  // Saved material 2 is linked twice; 3 is removed although its link stays;
  // another work's link is not this book's.
  ASSERT_EQ(all.value.size(), 3u) << all.value;
  EXPECT_EQ(all.value[0]["item"]["id"], 2);
  EXPECT_EQ(all.value[1]["item"]["id"], 2);
  // Members in declared order, the stored citation written again whole.
  const std::string first =
      R"({"target":"entity:7","label":"标1","item":{"id":1,"kind":"passage","text":"甲文",)"
      R"("citation":{"title":"本机","url":null,"grade":"B","passageId":null,"clueId":null},)"
      R"("checkedAt":77,"createdAt":1001,"saved":true}})";
  EXPECT_EQ(all.value[2], Json::parse(first));
  auto store = materials::open_materials_db(folder());
  ASSERT_TRUE(store);
  auto direct = list_material_links(store->conn, work_id(), "entity:7");
  ASSERT_TRUE(direct) << direct.error().text();
  ASSERT_EQ(direct->size(), 2u);
  EXPECT_EQ(quillstead::json::compact_text((*direct)[1]), first);

  auto one = links({{"target", "event:e1"}});
  ASSERT_TRUE(one.ok) << one.value;
  ASSERT_EQ(one.value.size(), 1u);
  EXPECT_EQ(one.value[0]["target"], "event:e1");
  EXPECT_EQ(one.value[0]["item"]["checkedAt"], nullptr);

  for (Json target : {Json(""), Json("entity:8")}) {
    auto none = links({{"target", target}});
    ASSERT_TRUE(none.ok) << none.value;
    EXPECT_EQ(none.value, Json::array()) << target;
  }
  EXPECT_EQ(links({{"target", nullptr}}).value.size(), 3u);
}

TEST_F(MaterialsLinks, FirstCallMakesTheStoreAndAnEmptyWorkAnswersAnEmptyList) {
  ASSERT_FALSE(fs::exists(folder()));
  auto a = links();
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, Json::array());
  EXPECT_TRUE(fs::exists(folder() / "materials.db"));
  // The store stays open in the application's state.
  auto& slot = app.shell().state<session::AppState>().ai_state.materials;
  std::lock_guard lock(slot.mutex);
  EXPECT_TRUE(slot.value);
}

TEST_F(MaterialsLinks, OneDamagedRowFailsTheWholeList) {
  store(saved_row(1, "甲", kCitation) + saved_row(2, "乙", R"({"title":"缺等级"})") +
        link_row(1, "entity:1") + link_row(2, "entity:1"));
  auto a = links();
  ASSERT_FALSE(a.ok);
  const std::string text = a.value.get<std::string>();
  // The fault is the materials file's, not the open book's.
  EXPECT_TRUE(text.starts_with("读写现实素材库时出错：")) << text;
  EXPECT_NE(text.find("index: 3"), std::string::npos) << text;
  EXPECT_NE(text.find("grade"), std::string::npos) << text;

  // A column holding another type than its own is as damaged as a bad citation.
  store("UPDATE saved SET citation='" + std::string(kCitation) +
        "' WHERE id=2; UPDATE saved SET created_at='昨天' WHERE id=1;");
  a = links();
  ASSERT_FALSE(a.ok);
  EXPECT_NE(a.value.get<std::string>().find("index: 5"), std::string::npos) << a.value;
}

TEST_F(MaterialsLinks, RefusalsComeInTheirOrder) {
  // Shapes of the arguments come first.
  EXPECT_EQ(app.call("main", "materials_links", Json::object()).value,
            "command materials_links missing required key bookPath");
  EXPECT_EQ(links({{"target", 5}}).value,
            "invalid args `target` for command `materials_links`: invalid type: integer `5`, "
            "expected a string");

  // Another book than the open one, then none at all.
  EXPECT_EQ(app.call("main", "materials_links", {{"bookPath", "/else/别的.dirad"}}).value,
            "当前打开的作品或稿件已经切换，这次操作已取消");
  side("DELETE FROM meta WHERE key='work_id'");
  EXPECT_EQ(links().value, "作品缺少识别信息");
  // A book whose meta cannot be read answers the book's own failure.
  side("ALTER TABLE meta RENAME TO meta_away");
  EXPECT_TRUE(links().value.get<std::string>().starts_with("读写书籍文件时出错："))
      << links().value;
  side("ALTER TABLE meta_away RENAME TO meta");
  ASSERT_TRUE(app.call("main", "close_book", base()).ok);
  EXPECT_EQ(links().value, "还没有打开任何书");

  // The module switch is looked at before the book: no book is needed.
  write_prefs(R"({"modules":{"materials":false}})");
  EXPECT_EQ(links().value, "现实素材已在设置里关闭");
  // None of these refusals made the store.
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(MaterialsLinks, AStoreFromANewerOrAnotherProgramIsRefusedUntouched) {
  struct Case {
    const char* name;
    const char* pragmas;
    const char* text;
  };
  for (const Case& c : {Case{"newer", "PRAGMA application_id=1313685844; PRAGMA user_version=5;",
                             "素材库由较新的版本创建，请先升级软件"},
                        Case{"foreign", "PRAGMA application_id=7; PRAGMA user_version=1;",
                             "这个文件不是现实素材库"}}) {
    fs::remove_all(folder());
    fs::create_directories(folder());
    {
      auto conn =
          db::Connection::open(folder() / "materials.db", db::Connection::Mode::ReadWriteCreate);
      ASSERT_TRUE(conn);
      ASSERT_TRUE(conn->exec(std::string("CREATE TABLE t(x);") + c.pragmas));
    }
    const std::string before = testing::file_bytes(folder() / "materials.db");
    EXPECT_EQ(links().value, c.text) << c.name;
    EXPECT_EQ(testing::file_bytes(folder() / "materials.db"), before) << c.name;
  }
}

using testing::NoConfigShell;

TEST(MaterialsLinksWithoutConfig, SaysTheFolderIsMissingAfterTheArgumentsAndMakesNothing) {
  NoConfigShell shell;
  ASSERT_TRUE(shell.folders().config.empty());
  auto call = [&](const Json& args) {
    lib::CommandContext ctx{shell, "materials_links", "main", args};
    return materials_links(ctx);
  };
  // No book is open and no state is registered: the folder is the refusal,
  // before either is looked at.
  const Json well_formed = {{"bookPath", "/b.dirad"}, {"target", "entity:1"}};
  auto a = call(well_formed);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), "找不到现实素材的配置文件夹");
  a = call({{"bookPath", "/b.dirad"}, {"target", 1}});
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(),
            "invalid args `target` for command `materials_links`: invalid type: integer `1`, "
            "expected a string");
  // Nothing was made beside the process, where a relative store folder would go.
  EXPECT_FALSE(fs::exists("现实素材"));
  EXPECT_FALSE(fs::exists("prefs.json.broken"));
}

}  // namespace
}  // namespace quillstead::commands
