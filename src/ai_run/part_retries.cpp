/*
 * Records, before a request goes out, which text of each chapter is still owed an analysis for one
 * part. Each chapter is first tested for freshness, either from ignore marks loaded in one query
 * when the book has not changed since planning, or by reading it again. Only chapters that pass
 * get a row, and all rows are committed together.
 */
#include "ai_run/part_retries.h"

#include <optional>
#include <string>
#include <unordered_map>

#include "results/analysed_chapter.h"

namespace quillstead::ai::run {

namespace {

// A chapter holds at most one mark per part, so a newer run overwrites the text and ignore
// generation of the earlier mark.
constexpr std::string_view kMarkSql =
    "INSERT INTO ai_chapter_part_retries (chapter_id, part, source_text, ignore_generation) "
    "VALUES (?1, ?2, ?3, ?4)\n"
    "                    ON CONFLICT(chapter_id,part) DO UPDATE SET source_text = "
    "excluded.source_text, ignore_generation = excluded.ignore_generation";

}  // namespace

std::string_view retry_part_text(BaselineStage part) {
  return part == BaselineStage::Arcs ? "arcs" : "settings";
}

namespace {

struct IgnoreMark {
  std::optional<std::string> source_text;
  std::int64_t generation = 0;
};

// Every chapter's ignore mark, for a book whose chapters are as they were read.
db::Result<void> load_ignore_marks(db::Connection& conn,
                                   std::unordered_map<std::int64_t, IgnoreMark>& out) {
  return db::for_each_row(
      conn, "SELECT chapter_id, source_text, generation FROM ai_chapter_ignores",
      [&](const db::Statement& row) {
        out.insert_or_assign(row.int64(0), IgnoreMark{row.optional_text(1), row.int64(2)});
      });
}

}  // namespace

std::expected<void, AppError> mark_part_retries(BaselineStage part, db::Connection& conn,
                                                const std::vector<PlannedChapter>& items,
                                                const db::ChangeMark& read_at) {
  if (items.empty()) return {};
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  const std::string_view part_text = retry_part_text(part);
  // No row changed since the texts were read: each chapter's text is the one
  // planned, and only its ignore mark is left to look at.
  std::optional<std::unordered_map<std::int64_t, IgnoreMark>> ignores;
  // The default mark has connection 0 and means the reading point is unknown, which forces the
  // slower check chapter by chapter.
  if (read_at.connection != 0 && conn.change_mark() == read_at) {
    if (auto loaded = load_ignore_marks(conn, ignores.emplace()); !loaded)
      return std::unexpected(std::move(loaded.error()));
  }
  auto insert = conn.cached(kMarkSql);
  if (!insert) return std::unexpected(std::move(insert.error()));
  for (const auto& item : items) {
    int fresh = 0;
    if (ignores) {
      const auto mark = ignores->find(item.chapter_id);
      // A chapter without an ignore row is judged as having no ignored text and generation 0.
      static const IgnoreMark kNone;
      const IgnoreMark& ignored = mark == ignores->end() ? kNone : mark->second;
      // The planned text is passed both as the current and as the expected text, so only the
      // ignore mark can make the result differ from zero.
      fresh = results::chapter_freshness_of(item.text, ignored.source_text, ignored.generation,
                                            item.text, item.ignore_generation, false);
    } else {
      auto read = results::load_chapter_with_ignore(conn, item.chapter_id, item.text,
                                                    item.ignore_generation, false);
      if (!read) return std::unexpected(std::move(read.error()));
      fresh = *read;
    }
    // An edited, ignored or deleted chapter is analysed anew anyway.
    if (fresh != 0) continue;
    insert->bind(1, item.chapter_id)
        .bind(2, part_text)
        .bind_static(3, item.text)
        .bind(4, item.ignore_generation);
    if (auto r = insert->run(); !r) return std::unexpected(std::move(r.error()));
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the next
    // chapter depends on this.
    insert->reset();
  }
  return tx->commit();
}

}  // namespace quillstead::ai::run
