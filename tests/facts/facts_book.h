// A book laid out for reading dated facts: volumes and chapters placed by
// hand (so reading order differs from id order), cards, dated rows and AI
// changes, all written by plain SQL so that each test shows what lies where.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "support/fixture_book.h"
#include "support/rows.h"

namespace quillstead::testing {

class FactsBook : public FixtureBook {
 protected:
  explicit FactsBook(bool script = false) : FixtureBook("事实.dirad", "长夜", script) {}

  void SetUp() override {
    // The seeded chapters and volumes go: every test places its own.
    exec_ok(conn, "DELETE FROM chapters; DELETE FROM volumes;");
  }

  void volume(std::int64_t id, std::int64_t sort, std::int64_t draft = 1) {
    ok(db::execute(conn, "INSERT INTO volumes(id,title,sort,draft_id) VALUES (?1,'卷'||?1,?2,?3)",
                   id, sort, draft));
  }
  // A chapter titled "第<id>章" whose word count follows its text.
  void chapter(std::int64_t id, std::optional<std::int64_t> volume, std::int64_t sort,
               const std::string& content = "", std::int64_t draft = 1) {
    ok(db::execute(conn,
                   "INSERT INTO chapters(id,volume_id,title,sort,content,word_count,draft_id) "
                   "VALUES (?1,?2,'第'||?1||'章',?3,?4,length(trim(?4)),?5)",
                   id, volume, sort, content, draft));
  }
  // Chapters 1…n in one volume, in id order, each with some text.
  void chapters(std::int64_t n, std::int64_t draft = 1, std::int64_t first_id = 1) {
    volume(first_id, 0, draft);
    for (std::int64_t i = 0; i < n; ++i) {
      chapter(first_id + i, first_id, i, "第" + std::to_string(first_id + i) + "章的正文。", draft);
    }
  }
  void delete_chapter(std::int64_t id) {
    ok(db::execute(conn, "UPDATE chapters SET deleted_at='2026-01-01' WHERE id=?1", id));
  }
  void card(std::int64_t id, const std::string& type, const std::string& name) {
    ok(db::execute(conn, "INSERT INTO entities(id,type,name) VALUES (?1,?2,?3)", id, type, name));
  }
  void field(std::int64_t id, std::int64_t entity, const std::string& key, const std::string& value,
             std::optional<std::int64_t> from = std::nullopt,
             std::optional<std::int64_t> until = std::nullopt, std::int64_t sort = -1,
             bool moved = false) {
    ok(db::execute(conn,
                   "INSERT INTO entity_fields(id,entity_id,key,value,sort,from_chapter,"
                   "until_chapter,moved_unimplemented) VALUES (?1,?2,?3,?4,"
                   "CASE WHEN ?7<0 THEN ?1 ELSE ?7 END,?5,?6,?8)",
                   id, entity, key, value, from, until, sort, moved ? 1 : 0));
  }
  void link(std::int64_t id, std::int64_t entity, const std::string& key, std::int64_t target,
            const std::string& label, std::optional<std::int64_t> from = std::nullopt,
            std::optional<std::int64_t> until = std::nullopt,
            std::optional<std::string> affinity = std::nullopt) {
    ok(db::execute(conn,
                   "INSERT INTO entity_links(id,entity_id,field,target_id,label,sort,"
                   "from_chapter,until_chapter,affinity) VALUES (?1,?2,?3,?4,?5,?1,?6,?7,?8)",
                   id, entity, key, target, label, from, until, affinity));
  }
  // An AI change of card `entity` at `chapter`.
  void change(std::int64_t id, std::int64_t entity, std::int64_t chapter, const std::string& field,
              const std::string& old_value, const std::string& new_value, const std::string& quote,
              const std::string& status = "accepted", const std::string& verdict = "changed",
              const std::string& target = "") {
    ok(db::execute(conn,
                   "INSERT INTO ai_changes(id,entity_id,name,kind,field,target,old_value,"
                   "new_value,chapter_id,new_quote,verdict,status) "
                   "VALUES (?1,?2,'','field',?3,?4,?5,?6,?7,?8,?9,?10)",
                   id, entity, field, target, old_value, new_value, chapter, quote, verdict,
                   status));
  }

  static void ok(const db::Result<void>& r) { ASSERT_TRUE(r.has_value()) << r.error().data(); }
};

}  // namespace quillstead::testing
