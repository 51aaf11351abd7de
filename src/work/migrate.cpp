// The migration runner. Each version commits on its own, so a failure costs at
// most the version in progress and the next call resumes there.
#include "work/migrate.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <string>

#include "relations/fold.h"
#include "relations/roster.h"
#include "work/book_indexes.h"
#include "work/schema/data_steps.h"
#include "work/schema/scripts.h"

namespace quillstead::work {
namespace {

using Outcome = std::expected<void, AppError>;

// Every transaction of the upgrade: deferred, rolled back on any failure,
// and a failed COMMIT rolled back too (by the guard) so the connection is
// left outside one.
template <class Steps>
Outcome in_deferred_transaction(db::Connection& conn, Steps&& steps) {
  auto tx = db::Transaction::begin_deferred(conn, db::Deferred::SchemaUpgrade);
  if (!tx) return std::unexpected(tx.error());
  if (Outcome r = steps(); !r) return r;
  return tx->commit();
}

// Any row of the check fails the version: it covers the whole file, so a
// violation from before the upgrade stops the first version that runs.
Outcome check_foreign_keys(db::Connection& conn, std::int32_t version) {
  auto violated = db::exists(conn, "PRAGMA foreign_key_check");
  if (!violated) return std::unexpected(violated.error());
  if (*violated) return std::unexpected(AppError::migration_integrity(version));
  return {};
}

Outcome run_version(db::Connection& conn, const Migration& m, std::int32_t version) {
  if (auto r = conn.exec(m.script); !r) return std::unexpected(r.error());
  if (m.data_step) {
    if (auto r = m.data_step(conn); !r) return r;
  }
  if (auto r = check_foreign_keys(conn, version); !r) return r;
  if (auto r = conn.exec("PRAGMA user_version = " + std::to_string(version) + ";"); !r) {
    return std::unexpected(r.error());
  }
  return {};
}

// A file can reach version 32 without the weave-anchor table; it gets the
// table here, with the statement of version 31.
Outcome data_step_33(db::Connection& conn) {
  auto present = db::query_int64(
      conn, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'chapter_weave_anchors'");
  if (!present) return std::unexpected(present.error());
  if (present->has_value()) return {};
  if (auto r = conn.exec(schema::kCreateChapterWeaveAnchors); !r) return std::unexpected(r.error());
  return {};
}

// An earlier release of version 35 created chapter_frame_notes without
// reserve_rows; the table is rebuilt with the current statement, keeping every
// note. Foreign keys are on here, so their checks are deferred to the explicit
// check, which reports an orphan note as this version's inconsistency.
Outcome rebuild_frame_notes(db::Connection& conn) {
  return in_deferred_transaction(conn, [&]() -> Outcome {
    if (auto r = conn.exec("PRAGMA defer_foreign_keys = ON;"); !r)
      return std::unexpected(r.error());
    if (auto r =
            conn.exec("ALTER TABLE chapter_frame_notes RENAME TO chapter_frame_notes_v35_legacy;");
        !r) {
      return std::unexpected(r.error());
    }
    if (auto r = conn.exec(schema::kCreateChapterFrameNotes); !r) return std::unexpected(r.error());
    if (auto r = conn.exec(
            "INSERT INTO chapter_frame_notes (chapter_id, frame_id, slot_key, title, position, "
            "note_text, note_scope, target_chars, note_open, updated_at) "
            "SELECT chapter_id, frame_id, slot_key, title, position, note_text, note_scope, "
            "target_chars, note_open, updated_at FROM chapter_frame_notes_v35_legacy;");
        !r) {
      return std::unexpected(r.error());
    }
    if (auto r = conn.exec("DROP TABLE chapter_frame_notes_v35_legacy;"); !r)
      return std::unexpected(r.error());
    return check_foreign_keys(conn, 35);
  });
}

Outcome align_relation_links_once(db::Connection& conn, RelationAligner align) {
  auto done = db::query_int64(conn, "SELECT 1 FROM meta WHERE key='relation_links_aligned'");
  if (!done) return std::unexpected(done.error());
  if (done->has_value()) return {};
  return in_deferred_transaction(conn, [&]() -> Outcome {
    auto folded = align(conn);
    if (!folded) return std::unexpected(folded.error());
    if (auto r = conn.exec("INSERT INTO meta VALUES('relation_links_aligned','1')"); !r) {
      return std::unexpected(r.error());
    }
    if (!folded->empty()) {
      if (auto r = db::execute(conn, "INSERT INTO meta VALUES('relation_links_aligned_count',?1)",
                               std::to_string(folded->size()));
          !r)
        return std::unexpected(r.error());
    }
    return {};
  });
}

std::expected<std::vector<std::int64_t>, AppError> align_with_roster(db::Connection& conn) {
  auto roster = relations::load_person_roster(conn, true);
  if (!roster) return std::unexpected(roster.error());
  if (!*roster) return std::unexpected(AppError::script("人物名单读取失败"));
  auto changes = relations::align_relation_links(conn, **roster);
  if (!changes) return std::unexpected(changes.error());
  // The folded keyframe of each change is the one its capture no longer holds.
  std::vector<std::int64_t> folded;
  for (const auto& change : *changes) {
    for (const auto& edit : change.before.front().unresolved) {
      if (std::ranges::none_of(change.after.front().unresolved,
                               [&](const auto& left) { return left.id == edit.id; })) {
        folded.push_back(edit.id);
        break;
      }
    }
  }
  return folded;
}

constexpr std::int32_t version_of(std::size_t index) {
  return static_cast<std::int32_t>(index) + 1;
}

}  // namespace

db::Result<bool> frame_notes_need_rebuild(db::Connection& conn) {
  auto row = db::query_int64(
      conn, "SELECT 1 FROM pragma_table_info('chapter_frame_notes') WHERE name = 'reserve_rows'");
  if (!row) return std::unexpected(row.error());
  return !row->has_value();
}

std::span<const Migration> migration_table() {
  static const auto table = [] {
    std::array<Migration, schema::kScriptCount> t{};
    const auto& scripts = schema::all_scripts();
    for (std::size_t i = 0; i < t.size(); ++i) t[i].script = scripts[i];
    t[14 - 1].data_step = &schema::data_step_14;
    t[16 - 1].data_step = &schema::data_step_16;
    t[30 - 1].data_step = &schema::data_step_30;
    t[32 - 1].data_step = &schema::data_step_32;
    t[33 - 1].data_step = &data_step_33;
    t[43 - 1].data_step = &schema::data_step_43;
    t[44 - 1].data_step = &schema::data_step_44;
    return t;
  }();
  return table;
}

std::expected<void, AppError> apply_migrations(std::span<const Migration> table, std::int32_t found,
                                               db::Connection& conn) {
  for (std::size_t i = found < 0 ? 0 : static_cast<std::size_t>(found); i < table.size(); ++i) {
    const std::int32_t version = version_of(i);
    if (auto r =
            in_deferred_transaction(conn, [&] { return run_version(conn, table[i], version); });
        !r) {
      return r;
    }
  }
  return {};
}

MigrationPlan default_migration_plan() { return {migration_table(), &align_with_roster}; }

std::expected<void, AppError> migrate_work_db(db::Connection& conn, const MigrationPlan& plan) {
  const auto current = static_cast<std::int32_t>(plan.table.size());
  auto found = db::query_int64(conn, "PRAGMA user_version");
  if (!found) return std::unexpected(found.error());
  if (!found->has_value()) {
    return std::unexpected(
        AppError::database("PRAGMA user_version gave no row", SQLITE_DONE, SQLITE_DONE));
  }
  const auto version = static_cast<std::int32_t>(**found);
  if (version < 0) return std::unexpected(AppError::not_a_book());
  if (version > current) return std::unexpected(AppError::newer_version(version, current));

  if (version < current) {
    // Outside any transaction: SQLite ignores the switch inside one, and the
    // table rebuilds of the scripts need enforcement off.
    if (auto r = conn.exec("PRAGMA foreign_keys = OFF;"); !r) return std::unexpected(r.error());
    auto migrated = apply_migrations(plan.table, version, conn);
    if (auto r = conn.exec("PRAGMA foreign_keys = ON;"); !r) return std::unexpected(r.error());
    if (!migrated) return migrated;
  }

  auto pending = frame_notes_need_rebuild(conn);
  if (!pending) return std::unexpected(pending.error());
  if (*pending) {
    if (auto r = rebuild_frame_notes(conn); !r) return r;
  }

  // Never fails the upgrade: the marker is missing afterwards, so the next
  // upgrade of the file tries again.
  if (auto r = align_relation_links_once(conn, plan.align_relations); !r) {
    std::cerr << "人物关系升级会在下次打开时重试：" << r.error().text() << '\n';
  }
  // Only speed rests on them, so a file that cannot take them now (a full
  // disk, a writer holding the lock) still opens, and the next open retries.
  if (auto r = ensure_book_indexes(conn); !r) {
    std::cerr << "索引会在下次打开时补建：" << r.error().text() << '\n';
  }
  return {};
}

std::expected<void, AppError> migrate_work_db(db::Connection& conn) {
  return migrate_work_db(conn, default_migration_plan());
}

}  // namespace quillstead::work
