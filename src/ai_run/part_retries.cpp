#include "ai_run/part_retries.h"

#include "results/analysed_chapter.h"

namespace quillstead::ai::run {

namespace {

constexpr std::string_view kMarkSql =
    "INSERT INTO ai_chapter_part_retries (chapter_id, part, source_text, ignore_generation) "
    "VALUES (?1, ?2, ?3, ?4)\n"
    "                    ON CONFLICT(chapter_id,part) DO UPDATE SET source_text = "
    "excluded.source_text, ignore_generation = excluded.ignore_generation";

}  // namespace

std::string_view retry_part_text(BaselineStage part) {
  return part == BaselineStage::Arcs ? "arcs" : "settings";
}

std::expected<void, AppError> mark_part_retries(BaselineStage part, db::Connection& conn,
                                                const std::vector<PlannedChapter>& items) {
  if (items.empty()) return {};
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  const std::string_view part_text = retry_part_text(part);
  for (const auto& item : items) {
    auto fresh = results::load_chapter_with_ignore(conn, item.chapter_id, item.text,
                                                   item.ignore_generation, false);
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    // An edited, ignored or deleted chapter is analysed anew anyway.
    if (*fresh != 0) continue;
    if (auto r = db::execute(conn, kMarkSql, item.chapter_id, part_text,
                             std::string_view(item.text), item.ignore_generation);
        !r)
      return std::unexpected(std::move(r.error()));
  }
  return tx->commit();
}

}  // namespace quillstead::ai::run
