// A small book with cards and dated settings, for the impact list and for
// chapter deletion. Rows are written by plain SQL so that each test shows
// exactly which setting rests where.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chapters/insert_chapter.h"
#include "db/sqlite.h"
#include "support/fixture_book.h"
#include "support/rows.h"

namespace quillstead::testing {

// Rows written as their columns' SQL literals.
inline constexpr RowText kSqlLiterals{.quote_text = true};

class SettingBook : public FixtureBook {
 protected:
  SettingBook() : FixtureBook("设定.dirad") {}
  std::vector<std::int64_t> ch;  // ch[0] is the seeded first chapter

  void SetUp() override {
    ch.push_back(int_of(conn, "SELECT min(id) FROM chapters"));
    for (int i = 0; i < 4; ++i) {
      auto c = chapters::insert_chapter(conn, 1, std::nullopt);
      ASSERT_TRUE(c.has_value()) << c.error().debug();
      ch.push_back(c->id);
    }
    exec_ok(conn,
            "INSERT INTO entities(id,type,name) VALUES (1,'person','林远'),(2,'person','苏晚'),"
            "(3,'item','青锋剑')");
  }

  // A field of card `entity` with its start and end chapters.
  void field(std::int64_t id, std::int64_t entity, const std::string& key, const std::string& value,
             std::optional<std::int64_t> from, std::optional<std::int64_t> until = std::nullopt) {
    auto r = db::execute(conn,
                         "INSERT INTO entity_fields(id,entity_id,key,value,sort,from_chapter,"
                         "until_chapter,timeline_color,timeline_note,from_dirad) "
                         "VALUES (?1,?2,?3,?4,?1,?5,?6,'#a0b1c2','旁注',7)",
                         id, entity, key, value, from, until);
    ASSERT_TRUE(r.has_value()) << r.error().data();
  }
  void link(std::int64_t id, std::int64_t entity, const std::string& key, std::int64_t target,
            const std::string& label, std::optional<std::int64_t> from,
            std::optional<std::int64_t> until = std::nullopt) {
    auto r =
        db::execute(conn,
                    "INSERT INTO entity_links(id,entity_id,field,target_id,label,sort,"
                    "from_chapter,until_chapter,moved_unimplemented,timeline_color,"
                    "timeline_note,affinity,replaces_chapter,from_dirad,relation_basis) "
                    "VALUES (?1,?2,?3,?4,?5,?1,?6,?7,0,'#000000','注','close',NULL,3,'stated')",
                    id, entity, key, target, label, from, until);
    ASSERT_TRUE(r.has_value()) << r.error().data();
  }
  void plan(std::int64_t id, std::int64_t entity, const std::string& key, const std::string& value,
            const std::string& action, std::optional<std::int64_t> target, std::int64_t chapter) {
    auto r =
        db::execute(conn,
                    "INSERT INTO setting_plans(id,draft_id,entity_id,key,value,target_id,"
                    "action,chapter_id,note,weave_ref) VALUES (?1,1,?2,?3,?4,?5,?6,?7,'备注','w1')",
                    id, entity, key, value, target, action, chapter);
    ASSERT_TRUE(r.has_value()) << r.error().data();
  }

  // Every row that deletion and restoration may touch, chapters included.
  std::vector<std::string> settings_state() {
    return dump_tables(
        conn,
        {"SELECT * FROM entity_fields ORDER BY id", "SELECT * FROM entity_links ORDER BY id",
         "SELECT * FROM setting_plans ORDER BY id",
         "SELECT * FROM relation_note_affinities ORDER BY field_id, draft_id",
         "SELECT * FROM chapter_setting_undo ORDER BY chapter_id, kind, item_id",
         "SELECT id, volume_id, sort, title, deleted_at IS NULL FROM chapters ORDER BY id"},
        kSqlLiterals);
  }
};

}  // namespace quillstead::testing
