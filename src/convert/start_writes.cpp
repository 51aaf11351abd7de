/*
 * Stores settings rows and the confirmed proposal, takes the copy a conversion can be undone from,
 * and finds which undo record or novel settings apply to an episode. Nothing here opens a
 * transaction, so a caller that needs several writes to land together has to hold one. The copy
 * comes first, because seed_conversion_undo puts its path into the record; that record is only
 * returned, not stored. Errors travel up in std::expected, while an empty optional inside it means
 * that nothing applies.
 */
#include "convert/start_writes.h"

#include <algorithm>
#include <string>

#include "json/writer.h"
#include "lore/field_trash.h"
#include "lore/setting_snapshot.h"
#include "lore_sync/snapshot.h"
#include "reading_order/reading_order.h"
#include "work/connection.h"
#include "work/safety_copy.h"

namespace quillstead::convert {

namespace {

constexpr std::string_view kConfirmedKey = "script_confirmed_architecture:";

}  // namespace

// The INSERT names no columns, so it relies on settings having exactly two, key before value. A
// key already there keeps its row and only its value changes.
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
  // The array has no field names: a reader tells grouping, fidelity and proposal apart by position
  // alone, so their order is part of the stored format.
  json::TextWriter out;
  out.begin_array();
  out.string(screenplay::grouping_text(grouping));
  out.string(screenplay::fidelity_text(fidelity));
  screenplay::write_proposal(out, proposal);
  out.end_array();
  const std::string key = std::string(kConfirmedKey) + std::to_string(draft_id);
  // The key ends in the draft id, as in "script_confirmed_architecture:7" for draft 7, so a second
  // confirmation replaces that draft's first and leaves other drafts' alone.
  return db::execute(conn, "INSERT OR REPLACE INTO settings(key,value) VALUES(?1,?2)", key,
                     out.text());
}

std::expected<std::filesystem::path, AppError> take_conversion_backup(
    db::Connection& conn, const std::filesystem::path& book_path,
    const std::filesystem::path& backup_root) {
  return work::safety_backup(conn, book_path, backup_root, "转换前");
}

std::expected<script::ConversionUndo, AppError> seed_conversion_undo(
    const std::filesystem::path& copy, db::Connection& copied, bool synced) {
  // Only path, signature and synced are filled in; the record's episode list is left as it is
  // constructed.
  auto signature = script::setting_tables_signature(copied, false);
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
  // Membership is tested first, so an episode the record does not list is answered without running
  // the undo check.
  if (std::ranges::none_of((*record)->episodes,
                           [&](const script::GeneratedEpisode& e) { return e.id == chapter_id; }))
    return std::nullopt;
  auto possible = script::can_undo_conversion(**record, conn);
  if (!possible) return std::unexpected(std::move(possible.error()));
  if (!*possible) return std::nullopt;
  return std::move(*record);
}

std::expected<std::optional<lore_sync::EpisodeSyncInput>, AppError> setting_range_snapshot(
    db::Connection& novel, const std::vector<std::int64_t>& chapter_ids) {
  // front() and back() below need at least one id.
  if (chapter_ids.empty()) return std::nullopt;
  auto order = chapters::read_draft_order(novel, 1);
  if (!order) return std::unexpected(std::move(order.error()));
  const auto index = lore::chapter_order_index(*order);
  // Only the two ends are looked up, so the ids must come in reading order; those between are not
  // checked.
  auto first = index.find(chapter_ids.front());
  auto last = index.find(chapter_ids.back());
  if (first == index.end() || last == index.end()) return std::nullopt;
  const std::int64_t from = first->second;
  const std::int64_t to = last->second;

  lore_sync::EpisodeSyncInput out;
  auto plans = lore::load_setting_plans(novel, 1);
  if (!plans) return std::unexpected(std::move(plans.error()));
  for (auto& plan : *plans) {
    std::optional<std::int64_t> at;
    // The chapter's position wins, and the ordinal counts only when there is no chapter or it is
    // not in the order. For a range of 3 to 5, a plan on the chapter at 4 with ordinal 9 is taken;
    // one with no chapter and ordinal 6 is not.
    if (plan.chapter_id)
      if (auto it = index.find(*plan.chapter_id); it != index.end()) at = it->second;
    if (!at && plan.ordinal) at = static_cast<std::int64_t>(*plan.ordinal);
    if (at && *at >= from && *at <= to) out.plans.push_back(std::move(plan));
  }
  // Unlike the plans, the trashed fields are not narrowed to the range.
  auto trashed = lore::load_card_field_trash(novel, *order);
  if (!trashed) return std::unexpected(std::move(trashed.error()));
  out.trashed = std::move(*trashed);
  // Two snapshots bracket the range: for positions 3 to 5 they are read at 2, before its first
  // chapter, and at 5, its last.
  auto before = lore_sync::load_lore_snapshot(novel, static_cast<std::uint64_t>(from - 1));
  if (!before) return std::unexpected(std::move(before.error()));
  out.lore = std::move(*before);
  auto at_episode = lore_sync::load_lore_snapshot(novel, static_cast<std::uint64_t>(to));
  if (!at_episode) return std::unexpected(std::move(at_episode.error()));
  out.at_episode = std::move(*at_episode);
  out.novel_position = to;
  return std::optional<lore_sync::EpisodeSyncInput>(std::move(out));
}

}  // namespace quillstead::convert
