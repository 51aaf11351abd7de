// The biography layout and category commands through the whole application
// on real book files: answers, refusals that leave the file byte for byte as
// it was, and a screenplay draft kept in a companion file, where the layout
// stays the book file's and a category goes into both files.
#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/book_commands.h"
#include "support/rows.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::Answer;

// The tests edit the biography layout and create categories, then check the answers against rows
// read straight from the files. A layout edit carries the layout the caller believes is stored and
// is refused when that differs, so each step passes on the answer of the one before. Category
// commands check the active draft instead. The last test first calls open_companion_draft, after
// which the book file and the companion are compared side by side to see which of them a command
// wrote.
class LoreLayoutCommands : public testing::BookCommandsTest {
 protected:
  // The expected place of draft 2's file. The title 第一稿 given to draft_create does not appear in
  // it; open_companion_draft asserts the id and that this file exists.
  fs::path companion = books / "长夜.稿件" / "剧本稿-2.dirad";

  Answer edit(const Json& expected, const Json& edit) {
    return call("edit_biography_item", {{"expected", expected}, {"edit", edit}});
  }
  // This overload hides the fixture's bytes() without arguments, so the tests here must name the
  // file, as in bytes(book). Binary mode keeps the bytes free of newline translation.
  std::string bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> rows(const fs::path& file, const std::string& sql) {
    auto c = db::Connection::open(file, db::Connection::Mode::ReadOnly);
    // EXPECT is used because ASSERT cannot return from a function with a value; a failed open is
    // recorded and yields an empty list.
    EXPECT_TRUE(c);
    return c ? testing::rows_of(*c, sql) : std::vector<std::string>{};
  }
  // Makes a screenplay draft in a companion file of its own and makes it current.
  void open_companion_draft() {
    auto id = call("draft_create", {{"title", "第一稿"}, {"blank", true}, {"copyDirad", false}});
    ASSERT_TRUE(id.ok) << id.value.dump();
    ASSERT_EQ(id.value, 2);
    ASSERT_TRUE(fs::exists(companion));
    // From here on, draft-checked commands must be sent with draft 2 as the active one.
    auto current = call("draft_set_current", {{"draftId", 2}});
    ASSERT_TRUE(current.ok) << current.value.dump();
  }
};

TEST_F(LoreLayoutCommands, EditsTheLayoutAgainstTheViewTheCallerHolds) {
  const Json empty = Json::parse(R"({"hidden":[],"custom":[]})");
  // Sent through app.call with the book path alone: reading the layout takes no active draft id.
  auto got = app.call("main", "get_biography_layout", {{"bookPath", book.string()}});
  ASSERT_TRUE(got.ok) << got.value.dump();
  EXPECT_EQ(got.value, empty);

  // An empty object is accepted as the caller's view of the empty layout, although the stored form
  // has both lists. The label's outer spaces must be gone from the answer.
  auto added =
      edit(Json::object(),
           {{"type", "add"}, {"key", "custom:x1"}, {"section", "change"}, {"label", " 转折 "}});
  ASSERT_TRUE(added.ok) << added.value.dump();
  const Json one = Json::parse(
      R"({"hidden":[],"custom":[{"key":"custom:x1","section":"change","label":"转折"}]})");
  EXPECT_EQ(added.value, one);
  // This compares the stored text itself, so the order of members counts here, unlike in the JSON
  // comparison above.
  EXPECT_EQ(
      rows(book, "SELECT layout FROM biography_layout"),
      std::vector<std::string>{
          R"({"hidden":[],"custom":[{"key":"custom:x1","section":"change","label":"转折"}]})"});

  const auto before = bytes(book);
  // The first case sends the view from before the add and is refused as stale. The next four send
  // the current one, so they get past that check and meet their own refusal. The last sends an
  // array where an object belongs. An empty text checks failure alone.
  struct Case {
    Json expected, edit;
    std::string text;
  } cases[] = {
      {empty, {{"type", "hide"}, {"key", "fear"}}, "全书小传条目已更新，请查看后再试"},
      {one, {{"type", "hide"}, {"key", "fullName"}}, "姓名用于剧本标题，必须保留"},
      {one, {{"type", "rename"}, {"key", "identity"}, {"label", "身分"}}, "只有自定义条目可以改名"},
      {one, {{"type", "swap"}, {"key", "fear"}}, ""},
      {one, {{"type", "hide"}}, ""},
      {Json::array(), {{"type", "hide"}, {"key", "fear"}}, ""},
  };
  for (const auto& c : cases) {
    auto a = edit(c.expected, c.edit);
    EXPECT_FALSE(a.ok) << c.edit.dump();
    if (!c.text.empty()) {
      EXPECT_EQ(a.value, c.text) << c.edit.dump();
    }
  }
  auto elsewhere =
      app.call("main", "get_biography_layout", {{"bookPath", (books / "别的.dirad").string()}});
  EXPECT_EQ(elsewhere.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  // This has to come before the hide below, which does write to the file.
  EXPECT_EQ(bytes(book), before);

  // No draft check: a stale activeDraftId does not stop a layout edit.
  auto hidden = call("edit_biography_item",
                     {{"expected", one}, {"edit", {{"type", "hide"}, {"key", "fear"}}}}, 9);
  ASSERT_TRUE(hidden.ok) << hidden.value.dump();
  EXPECT_EQ(hidden.value["hidden"], Json::array({"fear"}));
}

TEST_F(LoreLayoutCommands, CategoriesAreListedInCreationOrderAndRefusalsChangeNothing) {
  EXPECT_EQ(call("list_custom_entity_types", Json::object()).value, Json::array());
  auto made = call("create_custom_entity_type", {{"name", " 法宝 "}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  // The id is the prefix custom: followed by the trimmed name.
  EXPECT_EQ(made.value, Json::parse(R"({"id":"custom:法宝","label":"法宝"})"));
  ASSERT_TRUE(call("create_custom_entity_type", {{"name", "Beast"}}).ok);

  const auto before = bytes(book);
  // BEAST clashes with the stored Beast, so names are compared without regard to ASCII case. 全部 is
  // refused as taken though no category of that name was created here. The draft 2 case has a free
  // name, so the active draft alone causes its refusal.
  struct Case {
    Json args;
    std::int64_t draft;
    std::string text;
  } cases[] = {
      {{{"name", "custom:灵兽"}}, 1, "分类名称不能以 custom: 开头"},
      {{{"name", "BEAST"}}, 1, "已有这个分类名称，请换一个"},
      {{{"name", "全部"}}, 1, "已有这个分类名称，请换一个"},
      {{{"name", "灵兽"}}, 2, "当前打开的作品或稿件已经切换，这次操作已取消"},
      {{{"name", 3}}, 1, ""},
  };
  for (const auto& c : cases) {
    auto a = call("create_custom_entity_type", c.args, c.draft);
    EXPECT_FALSE(a.ok) << c.args.dump();
    if (!c.text.empty()) {
      EXPECT_EQ(a.value, c.text) << c.args.dump();
    }
  }
  // Listing checks the active draft too, unlike a layout edit.
  EXPECT_EQ(call("list_custom_entity_types", Json::object(), 2).value,
            "当前打开的作品或稿件已经切换，这次操作已取消");
  EXPECT_EQ(bytes(book), before);
  // Creation order is told apart from name order here: sorted by id, custom:Beast would come
  // before custom:法宝.
  EXPECT_EQ(call("list_custom_entity_types", Json::object()).value,
            Json::parse(
                R"([{"id":"custom:法宝","label":"法宝"},{"id":"custom:Beast","label":"Beast"}])"));
  // The new category is a card type from now on.
  EXPECT_TRUE(call("create_entity", {{"kind", "custom:Beast"}, {"name", "白鹿"}}).ok);
}

TEST_F(LoreLayoutCommands, WithACompanionDraftCurrentTheBookFileHoldsTheLayout) {
  // Made before the companion exists, so the companion can hold it later only if it was carried
  // over.
  ASSERT_TRUE(call("create_custom_entity_type", {{"name", "阵法"}}).ok);
  open_companion_draft();
  // Kept as found and compared after the edit, so the test does not rely on what a new companion's
  // layout row contains.
  const auto companion_layout = rows(companion, "SELECT layout FROM biography_layout");

  auto added =
      edit(Json::object(),
           {{"type", "add"}, {"key", "custom:k"}, {"section", "internal"}, {"label", "执念"}});
  ASSERT_TRUE(added.ok) << added.value.dump();
  EXPECT_EQ(rows(companion, "SELECT layout FROM biography_layout"), companion_layout);
  EXPECT_EQ(
      rows(book, "SELECT layout FROM biography_layout"),
      std::vector<std::string>{
          R"({"hidden":[],"custom":[{"key":"custom:k","section":"internal","label":"执念"}]})"});
  // The path is still the book's, even with the companion draft current, and the answer must be
  // the layout just saved there.
  auto got = app.call("main", "get_biography_layout", {{"bookPath", book.string()}});
  EXPECT_EQ(got.value, added.value);

  auto made = call("create_custom_entity_type", {{"name", "法宝"}}, 2);
  ASSERT_TRUE(made.ok) << made.value.dump();
  // Each row is sort|id|label. Both files must agree on the sort numbers too: the carried-over
  // category is 1 and the new one 2.
  const std::vector<std::string> both{"1|custom:阵法|阵法", "2|custom:法宝|法宝"};
  EXPECT_EQ(rows(book, "SELECT sort,id,label FROM custom_entity_types ORDER BY sort"), both);
  EXPECT_EQ(rows(companion, "SELECT sort,id,label FROM custom_entity_types ORDER BY sort"), both);
  EXPECT_EQ(
      call("list_custom_entity_types", Json::object(), 2).value,
      Json::parse(R"([{"id":"custom:阵法","label":"阵法"},{"id":"custom:法宝","label":"法宝"}])"));
}

}  // namespace
}  // namespace quillstead::commands
