/*
 * Checks that a written name, alias or card id resolves to one person card, to a bare name, or to
 * an error text. The roster is loaded from inserted rows, once without deleted cards and once with
 * them.
 */
#include "relations/roster.h"

#include <gtest/gtest.h>

#include "work/steps_fixture.h"

namespace quillstead::relations {
namespace {

using work::steps_testing::StepBook;

class RosterTest : public ::testing::Test {
 protected:
  StepBook book{51};
  void SetUp() override {
    // Card 1 has its own name as an alias, and a place shares it; neither makes 林照 ambiguous. The
    // role with the lower sort wins and is trimmed.
    book.exec(
        "INSERT INTO entities (id, type, name, deleted_at) VALUES (1, 'person', '林照', NULL),"
        " (2, 'person', 'Anna', NULL), (3, 'person', '旧人', '2024-01-01'), (4, 'place', '山门', "
        "NULL),"
        " (5, 'person', '阿秀', NULL), (6, 'person', '阿秀', NULL);"
        "INSERT INTO entity_aliases VALUES (1, '阿照'), (1, '林照'), (4, '林照');"
        "INSERT INTO entity_fields (entity_id, key, value, sort) VALUES (1, '角色定位', ' 男主 ', "
        "0),"
        " (1, '角色定位', '配角', 1), (2, '角色定位', '路人', 0);"
        "INSERT INTO chapters (id, title, sort, content) VALUES (1, 'a', 0, '');");
  }
};

TEST_F(RosterTest, ResolvesNamesAliasesAndCards) {
  auto roster = load_person_roster(book.conn, false);
  ASSERT_TRUE(roster.has_value());
  const auto resolve = [&](const char* name, std::optional<std::int64_t> id = std::nullopt) {
    return resolve_person_ref(**roster, {name, id});
  };
  EXPECT_EQ(resolve("\u3000阿照 ")->entity_id, 1);
  EXPECT_EQ(resolve("林照")->role, "男主");
  EXPECT_EQ(resolve("ANNA")->entity_id, 2);
  // Anna's card does have a role field, 路人, but it is not reported.
  EXPECT_FALSE(resolve("Anna")->role);
  EXPECT_EQ(resolve("阿秀").error(), "姓名或别名对应多个人物");
  EXPECT_EQ(resolve("他们").error(), "称呼指向的人物待核对");
  EXPECT_EQ(resolve("", 3).error(), "原人物卡已删除或改为其他类型");
  // A name without a card still resolves, with a lowercased key and the trimmed spelling as its
  // name.
  const auto named = resolve(" Bob ");
  EXPECT_EQ(named->key, "name:bob");
  EXPECT_EQ(named->name, "Bob");
  auto with_deleted = load_person_roster(book.conn, true);
  // The id decides here; the name x is not used.
  EXPECT_EQ(resolve_person_ref(**with_deleted, {"x", 3})->name, "旧人");
}

}  // namespace
}  // namespace quillstead::relations
