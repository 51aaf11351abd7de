// The impact list of dated settings, its item reader, and the span check.
#include "facts/setting_impact.h"

#include <gtest/gtest.h>

#include "chapters/chapter_span.h"
#include "facts/setting_fixture.h"
#include "json/value.h"

namespace quillstead::facts {
namespace {

using chapters::check_chapter_span;
using json::Json;
using testing::exec_ok;

class FactsSettingImpact : public testing::SettingBook {};

// The expected list runs by chapter, then by card, with a field's start ahead of its end. The
// vectors are compared whole, so a change of order fails just as a wrong value does.
TEST_F(FactsSettingImpact, ListsEverySourceInOrderWithItsDisplayValue) {
  field(10, 2, "身份", "剑客", ch[1], ch[2]);  // start and end both listed
  // One row can give two items with the same id: field 11 comes back as Field and again as
  // FieldEnd. An id therefore needs its kind beside it to name an item.
  field(11, 1, "年龄", "十七", ch[1], ch[1]);  // start and end in one chapter
  link(20, 1, "关系", 2, "师妹", ch[1]);
  link(21, 1, "所有者", 3, "", std::nullopt, ch[2]);
  plan(30, 1, "身份", "掌门", "end", 2, ch[2]);
  plan(31, 2, "年龄", "十八", "set", std::nullopt, ch[1]);
  field(12, 3, "材质", "铁", ch[3]);  // not listed
  // The fixture's link() writes 0 into this column, so the flag is raised afterwards. It must come
  // back as `moved` true on item 20.
  exec_ok(conn, "UPDATE entity_links SET moved_unimplemented=1 WHERE id=20");
  // The deleted card appears below both as the owner of settings and as the target of link 20, so
  // neither lookup of its name may filter on deleted_at.
  exec_ok(conn,
          "UPDATE entities SET deleted_at='2026-01-01T00:00:00Z' WHERE id=2");  // still listed

  // The later chapter is passed first, yet the items of ch[1] must lead the result: the order of
  // the request does not carry over.
  std::int64_t ids[] = {ch[2], ch[1]};
  auto items = list_chapter_setting_impact(conn, ids);
  ASSERT_TRUE(items.has_value()) << items.error().debug();
  // The display value is put together from several columns. A link shows its target's name, then
  // the label after a dot (苏晚 · 师妹), or the name alone when the label is empty (青锋剑). Plan 30 has
  // the action "end", so 结束 precedes its target and value; plan 31 sets a value without a target
  // and shows just 十八.
  std::vector<Item> want = {
      {ItemKind::Field, 11, ch[1], 1, "林远", "年龄", "十七", false},
      {ItemKind::FieldEnd, 11, ch[1], 1, "林远", "年龄", "十七", false},
      {ItemKind::Link, 20, ch[1], 1, "林远", "关系", "苏晚 · 师妹", true},
      {ItemKind::Field, 10, ch[1], 2, "苏晚", "身份", "剑客", false},
      {ItemKind::Plan, 31, ch[1], 2, "苏晚", "年龄", "十八", false},
      {ItemKind::LinkEnd, 21, ch[2], 1, "林远", "所有者", "青锋剑", false},
      {ItemKind::Plan, 30, ch[2], 1, "林远", "身份", "结束 苏晚 掌门", false},
      {ItemKind::FieldEnd, 10, ch[2], 2, "苏晚", "身份", "剑客", false},
  };
  EXPECT_EQ(*items, want);

  // Asking about no chapters is a valid request with an empty answer, not an error.
  EXPECT_TRUE(list_chapter_setting_impact(conn, {})->empty());
  std::int64_t nothing[] = {ch[4]};
  EXPECT_TRUE(list_chapter_setting_impact(conn, nothing)->empty());
}

TEST_F(FactsSettingImpact, ItemJsonHasTheMembersInOrderAndReadsBack) {
  Item item{ItemKind::LinkEnd, 5, 6, 7, "林远", "关系", "苏晚", false};
  auto j = item_json(item);
  // The comparison is made on the dumped text because the order of the members and their spelling,
  // such as "linkEnd" and "chapterId", belong to the format.
  EXPECT_EQ(
      j.dump(),
      R"({"kind":"linkEnd","id":5,"chapterId":6,"entityId":7,"name":"林远","key":"关系","value":"苏晚","moved":false})");
  auto back = read_item(Json::parse(j.dump()));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, item);
  // Other keys are ignored; the eight values in order read as well.
  auto extra = Json::parse(j.dump());
  extra["note"] = "x";
  EXPECT_EQ(read_item(extra).value(), item);
  EXPECT_EQ(read_item(Json::array({"linkEnd", 5, 6, 7, "林远", "关系", "苏晚", false})).value(),
            item);
}

TEST(FactsItemReader, RefusesWhatIsNotAnItem) {
  // Each object case below copies `good` and breaks one member, so the message it expects can come
  // from that change alone.
  auto good = Json::parse(
      R"({"kind":"field","id":1,"chapterId":2,"entityId":3,"name":"a","key":"b","value":"c","moved":true})");
  struct Case {
    const char* what;
    Json value;
    std::string error;
  } cases[] = {
      {"no kind",
       [&] {
         auto j = good;
         j.erase("kind");
         return j;
       }(),
       "missing field `kind`"},
      {"unknown kind",
       [&] {
         auto j = good;
         j["kind"] = "fields";
         return j;
       }(),
       "unknown variant `fields`, expected one of `field`, `link`, `fieldEnd`, `linkEnd`, `plan`"},
      {"text id",
       [&] {
         auto j = good;
         j["id"] = "1";
         return j;
       }(),
       "invalid type: string \"1\", expected i64"},
      {"fraction id",
       [&] {
         auto j = good;
         // Numbers are not rounded or converted: 2.5 is refused rather than cut to 2, as the text
         // "1" is not read as 1 nor the number 1 as true.
         j["chapterId"] = 2.5;
         return j;
       }(),
       "invalid type: floating point `2.5`, expected i64"},
      {"moved as number",
       [&] {
         auto j = good;
         j["moved"] = 1;
         return j;
       }(),
       "invalid type: integer `1`, expected a boolean"},
      {"short array", Json::array({"field", 1}),
       "invalid length 2, expected struct Item with 8 elements"},
      {"text", Json("field"), "invalid type: string \"field\", expected struct Item"},
  };
  for (auto& c : cases) {
    auto r = read_item(c.value);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
  // A kind may also be written as an object whose key is the variant's name, but its value must
  // then be null.
  EXPECT_EQ(read_item_kind(Json::parse(R"({"plan":null})")).value(), ItemKind::Plan);
  EXPECT_FALSE(read_item_kind(Json::parse(R"({"plan":1})")).has_value());
}

class FactsChapterSpan : public testing::SettingBook {};

TEST_F(FactsChapterSpan, EndMustNotComeBeforeStartInItsDraft) {
  // Refusals in this draft of kind 'script' speak of 集, where the same refusal in draft 1 speaks
  // of 章.
  exec_ok(conn, "INSERT INTO drafts(id,kind,title,sort) VALUES (2,'script','剧本',1)");
  auto e1 = chapters::insert_chapter(conn, 2, std::nullopt).value().id;
  auto e2 = chapters::insert_chapter(conn, 2, std::nullopt).value().id;
  // Reading order, not ids: ch[4] moved to the front of the volume.
  exec_ok(conn, "UPDATE chapters SET sort=-1 WHERE id=" + std::to_string(ch[4]));
  struct Case {
    const char* what;
    std::optional<std::int64_t> from, until;
    // No text here means that the span must pass. The moved case shows the rule at work: ch[4] has
    // a higher id than ch[1], but its sort of -1 places it earlier, so a span from ch[1] to ch[4]
    // is refused.
    std::optional<std::string> error;
  } cases[] = {
      {"only a start", ch[3], std::nullopt, std::nullopt},
      {"only an end", std::nullopt, ch[1], std::nullopt},
      {"in order", ch[1], ch[3], std::nullopt},
      {"same chapter", ch[2], ch[2], std::nullopt},
      {"end before start", ch[3], ch[1], "结束章不能早于开始章"},
      {"moved chapter comes first", ch[1], ch[4], "结束章不能早于开始章"},
      {"episodes", e2, e1, "结束集不能早于开始集"},
      {"end in another draft", ch[1], e1, "章节顺序已经变了，请重试"},
      {"start missing", 999, ch[1], "读写书籍文件时出错：Query returned no rows"},
  };
  for (auto& c : cases) {
    auto r = check_chapter_span(conn, c.from, c.until);
    if (!c.error) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a result that holds a value.
      EXPECT_TRUE(r.has_value()) << c.what << ": " << r.error().text();
    } else {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().text(), *c.error) << c.what;
    }
  }
  // A deleted end has no place in the order and passes.
  exec_ok(conn, "UPDATE chapters SET deleted_at='x' WHERE id=" + std::to_string(ch[1]));
  // This same pair was refused as "end before start" while ch[1] was still live.
  EXPECT_TRUE(check_chapter_span(conn, ch[3], ch[1]).has_value());
}

}  // namespace
}  // namespace quillstead::facts
