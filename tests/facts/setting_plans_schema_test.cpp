// The last rebuild of setting_plans: plans anchored to a source chapter of
// another draft are dropped, every other plan is kept with its id and
// columns, and the table refuses a plan anchored twice or not at all.
#include <gtest/gtest.h>

#include "work/steps_fixture.h"

namespace quillstead::work {
namespace {

TEST(SettingPlansSchema, Version42DropsSourceAnchoredPlansAndKeepsTheRest) {
  steps_testing::StepBook book(41);
  book.exec(
      "INSERT INTO entities (id, type, name) VALUES (1, 'person', '林远');"
      "INSERT INTO chapters (id, draft_id, title, sort) VALUES (10, 1, '一', 0);"
      "INSERT INTO setting_plans (id, draft_id, entity_id, key, value, action, chapter_id, ordinal,"
      " note, weave_ref, relation_affinity, timeline_color, source_chapter_id, source_ordinal,"
      " source_title) VALUES"
      " (1, 1, 1, '身份', '掌门', 'set', 10, NULL, '注', 'w', NULL, '#a0b1c2', NULL, NULL, NULL),"
      " (2, 1, 1, '关系', '不和', 'set', NULL, 7, '', NULL, 'strained', NULL, NULL, NULL, NULL),"
      " (3, 1, 1, '身份', '长老', 'set', NULL, NULL, '', NULL, NULL, NULL, 10, 3, '三'),"
      " (4, 1, 1, '身份', '宗主', 'set', NULL, NULL, '', NULL, NULL, NULL, NULL, 4, '四');");
  ASSERT_EQ(book.int64("SELECT count(*) FROM setting_plans"), 4);
  ASSERT_TRUE(book.upgrade_to(42).has_value());
  // Two of the four plans were anchored to a source chapter and are gone.
  EXPECT_EQ(book.int64("SELECT count(*) FROM setting_plans"), 2);
  EXPECT_EQ(book.int64("SELECT count(*) FROM setting_plans WHERE id=1 AND chapter_id=10 AND "
                       "note='注' AND weave_ref='w' AND timeline_color='#a0b1c2'"),
            1);
  EXPECT_EQ(book.int64("SELECT count(*) FROM setting_plans WHERE id=2 AND ordinal=7 AND "
                       "relation_affinity='strained'"),
            1);
  EXPECT_EQ(book.int64("SELECT count(*) FROM pragma_table_info('setting_plans') "
                       "WHERE name LIKE 'source%'"),
            0);
  // Anchored both ways, or neither: refused.
  for (const char* anchors : {"10, 5", "NULL, NULL"})
    EXPECT_FALSE(
        book.conn
            .exec(std::string("INSERT INTO setting_plans (draft_id, entity_id, key, action, "
                              "chapter_id, ordinal) VALUES (1, 1, 'k', 'set', ") +
                  anchors + ")")
            .has_value())
        << anchors;
}

}  // namespace
}  // namespace quillstead::work
