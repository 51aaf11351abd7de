// A candidate held against the live cards of a real book file: which card it
// names, and what it would add to that card or contradict.
#include "results/existing_card_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture_book.h"

namespace quillstead::ai::results {
namespace {

using testing::exec_ok;

class ExistingCardMatchBook : public testing::FixtureBook {
 protected:
  void SetUp() override {
    exec_ok(conn,
            "INSERT INTO entities(id,type,name,deleted_at) VALUES "
            "(2,'person','林默',NULL),(3,'person','苏晚',NULL),(4,'person','旧人','2026-01-01'),"
            "(6,'faction','青云门',NULL),(8,'item','玄铁剑',NULL),(9,'item','木剑',NULL),"
            "(10,'place','长安',NULL)");
    exec_ok(conn, "INSERT INTO entity_aliases(entity_id,alias) VALUES (2,'阿默'),(4,'老友')");
    exec_ok(conn,
            "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES "
            "(2,'身份','弟子',0),(2,'角色定位','',1),(3,'角色定位','配角',0)");
    exec_ok(conn,
            "INSERT INTO entity_links(entity_id,field,target_id,label,sort) VALUES "
            "(2,'势力',6,'',0),(8,'所有者',2,'',0)");
    auto loaded = load_entity_index(conn);
    ASSERT_TRUE(loaded) << loaded.error().debug();
    index = std::move(*loaded);
  }

  std::optional<ExistingCardMatch> match(lore::Candidate candidate) const {
    return compare_with_existing_card(candidate, index);
  }

  EntityIndex index;
};

TEST_F(ExistingCardMatchBook, PicksTheCardOfTheFirstKnownName) {
  struct Case {
    const char* what;
    std::string name;
    std::vector<std::string> aliases;
    std::optional<std::int64_t> card;
    std::vector<std::string> new_aliases;
  };
  const std::vector<Case> cases = {
      {"no name known", "无名氏", {"路人"}, std::nullopt, {}},
      {"a deleted card's name and alias", "旧人", {"老友"}, std::nullopt, {}},
      {"through an alias, new names kept in order",
       "默哥",
       {"阿默", "小默", "默"},
       2,
       {"默哥", "小默"}},
      {"the name wins over a later alias", "苏晚", {"林默"}, 3, {}},
  };
  for (const auto& c : cases) {
    auto got = match({.type = "person", .name = c.name, .aliases = c.aliases});
    ASSERT_EQ(got.has_value(), c.card.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->id, *c.card) << c.what;
    EXPECT_EQ(got->name, *c.card == 2 ? "林默" : "苏晚") << c.what;
    EXPECT_EQ(got->new_aliases, c.new_aliases) << c.what;
  }
}

TEST_F(ExistingCardMatchBook, ListsNewFieldsAndConflictsOfTheCardsTextFields) {
  auto got = match({.type = "person",
                    .name = "林默",
                    .fields = {{"身份", " 弟子 "},
                               {"年龄", "十七"},
                               {"角色定位", "男主"},  // blank on a person: the author's answer
                               {"势力", "青云门"},    // a link field, not a text one
                               {"绰号", "小黑"}}});   // no such field for persons
  ASSERT_TRUE(got);
  EXPECT_EQ(got->new_fields, (std::vector<lore::CardFieldEntry>{{"年龄", "十七", {}, {}, ""}}));
  EXPECT_TRUE(got->conflicts.empty());
  EXPECT_FALSE(got->adds_nothing());

  auto differs =
      match({.type = "person", .name = "苏晚", .fields = {{"角色定位", "  女主 "}, {"身份", ""}}});
  ASSERT_TRUE(differs);
  EXPECT_EQ(differs->conflicts, (std::vector<FieldConflict>{{"角色定位", "配角", "女主"}}));
  EXPECT_EQ(differs->new_fields, (std::vector<lore::CardFieldEntry>{{"身份", "", {}, {}, ""}}));

  // An author category's fields are never held against a built-in card.
  for (const char* type : {"custom:门派", "CUSTOM:门派"}) {
    auto custom =
        match({.type = type, .name = "林默", .fields = {{"年龄", "十七"}, {"身份", "长老"}}});
    ASSERT_TRUE(custom);
    EXPECT_TRUE(custom->adds_nothing()) << type;
  }
}

TEST_F(ExistingCardMatchBook, ListsOnlyLinksTheCardCanStillTake) {
  auto person = match({.type = "person",
                       .name = "林默",
                       .links = {{"关系", "苏晚", "师妹"},
                                 {"关系", "阿默", ""},    // the card itself
                                 {"势力", "青云门", ""},  // already linked
                                 {"势力", "长安", ""},    // a place is no faction
                                 {"关系", "无名氏", ""},
                                 {"身份", "苏晚", ""}}});  // a text field
  ASSERT_TRUE(person);
  EXPECT_EQ(person->new_links, (std::vector<lore::CandLink>{{"关系", "苏晚", "师妹"}}));

  // 所有者 takes one card: the sword that has an owner takes no other.
  for (auto [name, expected] : {std::pair{"玄铁剑", 0u}, std::pair{"木剑", 1u}}) {
    auto item = match({.type = "item", .name = name, .links = {{"所有者", "苏晚", ""}}});
    ASSERT_TRUE(item);
    EXPECT_EQ(item->new_links.size(), expected) << name;
  }
}

}  // namespace
}  // namespace quillstead::ai::results
