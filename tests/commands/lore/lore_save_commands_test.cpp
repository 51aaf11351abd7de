// Saving a card through the whole application, on real book files: the
// answer is the stored card, every guard answers its text, and every refusal
// leaves the book file byte for byte as it was.
#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/book_commands.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::Answer;

// Cards are read with get, changed as JSON and sent back with save_entity under different guards.
// expected holds a whole card as last read, expectedFields only its field rows, and seenLinks,
// inside the entity, the links the editor saw. The tests cover a chain of guarded saves, a table
// of refusals, and a save with none of these guards. SetUp makes two people for every test: lin is
// the card being saved and su is mostly the target of its links.
class LoreSaveCommands : public testing::BookCommandsTest {
 protected:
  std::int64_t lin = 0, su = 0;

  void SetUp() override {
    BookCommandsTest::SetUp();
    lin = create("person", "林远");
    su = create("person", "苏晚");
  }
  // Returns the card as a read command answers it; the tests use it both as a starting point for
  // edits and as the measure of what is stored.
  Json get(std::int64_t id) {
    auto a = call("get_entity", {{"entityId", id}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
  // What the card editor sends: the card's new state with what it last saw.
  Json editor_save(std::int64_t id, const Json& seen, Json entity) {
    // seenLinks travels inside the entity while expectedFields sits beside it, so entity is taken
    // by value and changed here. The draftId below is the save's own argument, separate from the
    // active draft that call sends.
    entity["seenLinks"] = seen["links"];
    return {{"entityId", id},
            {"entity", std::move(entity)},
            {"draftId", 1},
            {"expectedFields", seen["fields"]}};
  }
};

TEST_F(LoreSaveCommands, AnswersTheStoredCardWhichGuardsTheNextSave) {
  Json seen = get(lin);
  Json entity = seen;
  entity["name"] = " 林远舟 ";
  entity["fields"] = Json::array({{{"key", "身份"}, {"value", "剑客"}}});
  // The new link has no id yet; the answer must carry the integer one it was stored with.
  entity["links"] = Json::array({{{"field", "关系"}, {"targetId", su}, {"label", "师妹"}}});
  auto saved = call("save_entity", editor_save(lin, seen, entity));
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  EXPECT_EQ(saved.value["name"], "林远舟");
  EXPECT_EQ(saved.value["fields"][0]["value"], "剑客");
  ASSERT_EQ(saved.value["links"].size(), 1u);
  EXPECT_TRUE(saved.value["links"][0]["id"].is_number_integer());
  // The save's answer must equal a fresh read, backlinks and ids included, or it could not serve
  // as expected in the next save.
  EXPECT_EQ(saved.value, get(lin));

  // The answer is exactly what the next guarded save may expect.
  Json next = saved.value;
  next["notes"] = "第二次";
  auto again =
      call("save_entity", {{"entityId", lin}, {"entity", next}, {"expected", saved.value}});
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(again.value["notes"], "第二次");

  // A new back-link changes the card: the old read no longer passes.
  auto place = create("item", "剑");
  // The sword's link points at lin, so lin's card gains a backlink although lin itself is not
  // saved.
  auto owner =
      call("save_entity", {{"entityId", place},
                           {"entity",
                            {{"name", "剑"},
                             {"notes", ""},
                             {"aliases", Json::array()},
                             {"excludes", Json::array()},
                             {"fields", Json::array()},
                             {"links", Json::array({{{"field", "所有者"}, {"targetId", lin}}})}}}});
  ASSERT_TRUE(owner.ok) << owner.value.dump();
  auto before = bytes();
  // again.value was the newest answer for lin, but it was given before the sword's link and lacks
  // that backlink, so the whole-card comparison fails.
  auto stale =
      call("save_entity", {{"entityId", lin}, {"entity", next}, {"expected", again.value}});
  EXPECT_EQ(stale.value, "设定卡已经被修改，请重新查看");
  EXPECT_EQ(bytes(), before);
}

TEST_F(LoreSaveCommands, RefusalsAnswerTheirTextAndLeaveTheFileAsItWas) {
  Json seen = get(lin);
  Json entity = seen;
  auto gone = create("place", "旧城");
  side("UPDATE entities SET deleted_at='2026-01-01T00:00:00Z' WHERE id=" + std::to_string(gone));
  // A second draft row, already marked deleted, for the case that saves with draftId 2.
  side("INSERT INTO drafts(title,kind,deleted_at,sort) VALUES ('废稿','script','x',9)");
  // Copies the otherwise valid entity and replaces its links alone, so a refusal in those cases
  // comes from the links.
  auto with_links = [&](Json links) {
    Json e = entity;
    e["links"] = std::move(links);
    return e;
  };
  auto before = bytes();
  // draft is the active draft the call claims, while draftId in args is the draft the save names;
  // the two give different texts. A deleted card answers not found even with an expected card that
  // cannot match, so that check wins over the comparison. The long relation has 49 letters, one
  // over the limit of 48. The link target 2e0 equals 2 but is written as a floating number and
  // must be refused.
  struct Case {
    const char* what;
    Json args;
    std::int64_t draft;
    std::string text;  // empty: an argument error, whose wording is the shell's
  } cases[] = {
      {"another draft",
       {{"entityId", lin}, {"entity", entity}},
       2,
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"deleted card",
       {{"entityId", gone}, {"entity", entity}},
       1,
       "找不到这个设定，它可能已被删除"},
      {"deleted card expected",
       {{"entityId", gone}, {"entity", entity}, {"expected", seen}},
       1,
       "找不到这个设定，它可能已被删除"},
      {"stale expected",
       {{"entityId", lin}, {"entity", entity}, {"expected", get(su)}},
       1,
       "设定卡已经被修改，请重新查看"},
      {"deleted draft",
       {{"entityId", lin}, {"entity", entity}, {"draftId", 2}},
       1,
       "找不到这份稿，它可能已被删除"},
      {"no such draft",
       {{"entityId", lin}, {"entity", entity}, {"draftId", 77}},
       1,
       "找不到这份稿，它可能已被删除"},
      {"fields changed",
       {{"entityId", lin},
        {"entity", entity},
        {"expectedFields", Json::array({{{"key", "身份"}, {"value", "x"}}})}},
       1,
       "资料行已经被修改，请重新打开这张卡后再保存"},
      {"long relation",
       {{"entityId", lin},
        {"entity", with_links(Json::array(
                       {{{"field", "关系"}, {"targetId", su}, {"label", std::string(49, 'a')}}}))}},
       1,
       "请填写 1 到 48 字的关系说明"},
      {"links null", {{"entityId", lin}, {"entity", with_links(nullptr)}}, 1, ""},
      {"basis capital",
       {{"entityId", lin},
        {"entity", with_links(Json::array(
                       {{{"field", "关系"}, {"targetId", su}, {"relationBasis", "Stated"}}}))}},
       1,
       ""},
      {"fraction", {{"entityId", 1.5}, {"entity", entity}}, 1, ""},
      {"exponent id in a link",
       {{"entityId", lin},
        {"entity", with_links(Json::parse(R"([{"field":"关系","targetId":2e0}])"))}},
       1,
       ""},
      {"no entity", {{"entityId", lin}}, 1, "command save_entity missing required key entity"},
  };
  for (const auto& c : cases) {
    auto a = call("save_entity", c.args, c.draft);
    EXPECT_FALSE(a.ok) << c.what;
    if (!c.text.empty()) {
      EXPECT_EQ(a.value, c.text) << c.what;
    } else {
      // The prefix stops before the argument's name, because these cases fail in different ones:
      // entityId for the fraction, the entity for bad links.
      EXPECT_TRUE(a.value.get<std::string>().starts_with("invalid args `")) << c.what << a.value;
    }
  }
  EXPECT_EQ(bytes(), before);

  // With the book closed, a save that names a live card must answer that no book is open and leave
  // the file alone.
  ASSERT_TRUE(app.call("main", "close_book", Json::object()).ok);
  EXPECT_EQ(call("save_entity", {{"entityId", lin}, {"entity", entity}}).value, "还没有打开任何书");
  EXPECT_EQ(bytes(), before);
}

// A caller that re-sends a card it read earlier with no guard at all (the
// mention pop-up's exclusion shortcut) changes its exclusions and undoes
// nothing done to the card's rows since its read.
TEST_F(LoreSaveCommands, AnUnguardedResendKeepsWhatChangedSinceItsRead) {
  Json read = get(lin);
  Json first = read;
  // Two fields are stored so that one can be changed and the other deleted behind the caller's
  // back.
  first["fields"] =
      Json::array({{{"key", "身份"}, {"value", "剑客"}}, {{"key", "年龄"}, {"value", "十七"}}});
  first["links"] = Json::array({{{"field", "关系"}, {"targetId", su}, {"label", "师妹"}}});
  ASSERT_TRUE(call("save_entity", editor_save(lin, read, first)).ok);
  // This is the copy that goes stale: it holds 师妹, 剑客 and the 年龄 row, all changed or deleted by
  // the SQL below.
  read = get(lin);
  const std::string id = std::to_string(lin);
  // The changes cover a link added and one relabelled, and a field added, one changed and one
  // deleted.
  side("INSERT INTO entity_links(entity_id,field,target_id,label,sort) VALUES (" + id + ",'关系'," +
       std::to_string(su) +
       ",'故人',1);"
       "UPDATE entity_links SET label='师姐' WHERE label='师妹';"
       "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES (" +
       id +
       ",'外貌','高',5);"
       "UPDATE entity_fields SET value='刀客' WHERE key='身份';"
       "DELETE FROM entity_fields WHERE key='年龄';");
  // The state that must survive the resend, read after the SQL and before the save.
  Json after = get(lin);
  Json shortcut = read;
  shortcut["excludes"] = Json::array({"林远说"});
  // Nothing tells the save what the caller had seen: there is no expected, expectedFields or
  // seenLinks.
  auto saved = call("save_entity", {{"entityId", lin}, {"entity", shortcut}});
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  EXPECT_EQ(saved.value["excludes"], Json::array({"林远说"}));
  // Links are compared with their ids, so dropping the rows and storing equal ones under new ids
  // would fail here. 师姐 and 故人 must both remain.
  EXPECT_EQ(saved.value["links"], after["links"]);
  // The value stays 刀客, 外貌 is kept, and the deleted 年龄 must not return from the old copy.
  EXPECT_EQ(saved.value["fields"], after["fields"]);
}

}  // namespace
}  // namespace quillstead::commands
