#include "convert/start_writes.h"

#include <algorithm>
#include <string>

#include "json/writer.h"
#include "work/connection.h"
#include "work/safety_copy.h"

namespace quillstead::convert {

namespace {

constexpr std::string_view kNotScript = "请选择一份剧本稿";
constexpr std::string_view kConfirmedKey = "script_confirmed_architecture:";

}  // namespace

std::expected<void, AppError> save_outline(db::Connection& conn, std::int64_t chapter_id,
                                           const std::vector<script::OutlineScene>& outline,
                                           std::string_view status) {
  auto script = db::query_int64(conn,
                                "SELECT 1 FROM chapters c JOIN drafts d ON d.id=c.draft_id WHERE "
                                "c.id=?1 AND d.kind='script'",
                                chapter_id);
  if (!script) return std::unexpected(std::move(script.error()));
  if (!*script) return std::unexpected(AppError::script(std::string(kNotScript)));
  json::TextWriter out;
  out.begin_array();
  for (const auto& scene : outline) script::write_outline_scene(out, scene);
  out.end_array();
  return db::execute(conn,
                     "UPDATE script_adaptations SET outline_json = ?2, status = ?3 WHERE "
                     "chapter_id = ?1",
                     chapter_id, out.text(), status);
}

std::expected<void, AppError> upsert_setting(db::Connection& conn, std::string_view key,
                                             std::string_view value) {
  return db::execute(
      conn,
      "INSERT INTO settings VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value", key,
      value);
}

std::expected<void, AppError> save_confirmed_architecture(db::Connection& conn,
                                                          std::int64_t draft_id,
                                                          screenplay::Grouping grouping,
                                                          script::Fidelity fidelity,
                                                          const screenplay::Proposal& proposal) {
  json::TextWriter out;
  out.begin_array();
  out.string(screenplay::grouping_text(grouping));
  out.string(screenplay::fidelity_text(fidelity));
  screenplay::write_proposal(out, proposal);
  out.end_array();
  const std::string key = std::string(kConfirmedKey) + std::to_string(draft_id);
  return db::execute(conn, "INSERT OR REPLACE INTO settings(key,value) VALUES(?1,?2)", key,
                     out.text());
}

std::expected<std::filesystem::path, AppError> take_conversion_backup(
    db::Connection& conn, const std::filesystem::path& book_path,
    const std::filesystem::path& backup_root) {
  return work::safety_backup(conn, book_path, backup_root, "转换前");
}

std::expected<script::ConversionUndo, AppError> seed_conversion_undo(
    const std::filesystem::path& copy, bool synced) {
  auto opened = work::open_work_readonly(copy);
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto signature = script::setting_tables_signature(*opened, false);
  if (!signature) return std::unexpected(std::move(signature.error()));
  script::ConversionUndo record;
  record.path = copy.string();
  record.signature = std::move(*signature);
  record.synced = synced;
  return record;
}

std::expected<std::optional<script::ConversionUndo>, AppError> undo_record_for_episode(
    db::Connection& conn, std::int64_t chapter_id) {
  auto record = script::load_conversion_undo(conn);
  if (!record) return std::unexpected(std::move(record.error()));
  if (!*record) return std::nullopt;
  if (std::ranges::none_of((*record)->episodes,
                           [&](const script::GeneratedEpisode& e) { return e.id == chapter_id; }))
    return std::nullopt;
  auto possible = script::can_undo_conversion(**record, conn);
  if (!possible) return std::unexpected(std::move(possible.error()));
  if (!*possible) return std::nullopt;
  return std::move(*record);
}

}  // namespace quillstead::convert
