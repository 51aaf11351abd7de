#include "foreshadow/anchors.h"

#include <limits>

#include "script/text_helpers.h"
#include "text/hash.h"
#include "text/utf8.h"

namespace quillstead::foreshadow {
namespace {

AppError db_error(const db::Error& e) { return e.to_app_error(); }

std::optional<std::string_view> slice(std::string_view text, std::int64_t start, std::int64_t end) {
  if (start < 0 || end < 0) return std::nullopt;
  const auto range = script::char_limit_offset(text, static_cast<std::uint64_t>(start),
                                               static_cast<std::uint64_t>(end));
  if (!range) return std::nullopt;
  return text.substr(range->start.value, range->end.value - range->start.value);
}

constexpr std::string_view kAnchorQuery =
    "SELECT a.id, a.chapter_ref, a.chapter_id, a.chapter_title, a.quote,\n"
    "             a.start_offset, a.end_offset, a.source_hash, a.unique_quote, p.quote, "
    "p.start_offset,\n"
    "             p.end_offset, p.source_hash, NULL FROM foreshadow_registry_anchors a\n"
    "    LEFT JOIN foreshadow_registry_anchor_positions p ON p.anchor_id = a.id WHERE "
    "a.chapter_ref = ?1";

}  // namespace

std::expected<std::vector<AnchorRow>, AppError> load_anchor_rows(db::Connection& conn,
                                                                 std::string_view query,
                                                                 std::int64_t bound) {
  auto stmt = conn.prepare(query);
  if (!stmt) return std::unexpected(db_error(stmt.error()));
  stmt->bind(1, bound);
  std::vector<AnchorRow> rows;
  while (true) {
    auto step = stmt->step();
    if (!step) return std::unexpected(db_error(step.error()));
    if (!*step) return rows;
    AnchorRow row;
    row.id = stmt->int64(0);
    row.chapter_ref = stmt->optional_int64(1);
    row.chapter_id = stmt->int64(2);
    row.chapter_title = stmt->text(3);
    row.quote = stmt->text(4);
    row.start_offset = stmt->int64(5);
    row.end_offset = stmt->int64(6);
    row.source_hash = stmt->text(7);
    row.unique_quote = stmt->int64(8) != 0;
    if (!stmt->is_null(9)) {
      row.position =
          AnchorPosition{stmt->text(9), stmt->int64(10), stmt->int64(11), stmt->text(12)};
    }
    row.extra = stmt->optional_text(13);
    rows.push_back(std::move(row));
  }
}

std::optional<std::size_t> find_unique_occurrence(std::string_view text, std::string_view quote) {
  if (quote.empty()) return std::nullopt;
  const auto first = text.find(quote);
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t next = first;
  text::decode_utf8(text, next);  // one character on, so overlapping repeats count
  if (text.find(quote, next) != std::string_view::npos) return std::nullopt;
  return first;
}

std::optional<AnchorPlace> relocate_anchor(const AnchorRow& anchor, std::string_view text,
                                           std::string_view text_hash) {
  if (anchor.source_hash == text_hash) {
    const auto at = slice(text, anchor.start_offset, anchor.end_offset);
    if (at && *at == anchor.quote)
      return AnchorPlace{anchor.quote, anchor.start_offset, anchor.end_offset};
    return std::nullopt;
  }
  if (!anchor.unique_quote) return std::nullopt;
  const auto byte = find_unique_occurrence(text, anchor.quote);
  if (!byte) return std::nullopt;
  const auto start = text::utf16_of_byte(text, text::ByteOffset{*byte});
  const auto end = text::utf16_of_byte(text, text::ByteOffset{*byte + anchor.quote.size()});
  if (!start || !end) return std::nullopt;
  return AnchorPlace{anchor.quote, static_cast<std::int64_t>(start->value),
                     static_cast<std::int64_t>(end->value)};
}

std::expected<void, AppError> carry_chapter_anchors(
    db::Connection& conn, std::int64_t chapter_id, std::string_view old_text,
    std::string_view new_text, const std::function<std::optional<std::size_t>(std::size_t)>& map) {
  auto anchors = load_anchor_rows(conn, kAnchorQuery, chapter_id);
  if (!anchors) return std::unexpected(anchors.error());
  const std::string old_hash = text::source_hash(old_text);
  const std::string new_hash = text::source_hash(new_text);
  for (const auto& anchor : *anchors) {
    std::optional<AnchorPlace> place;
    if (anchor.position && anchor.position->source_hash == old_hash) {
      place = AnchorPlace{anchor.position->quote, anchor.position->start_offset,
                          anchor.position->end_offset};
    } else {
      place = relocate_anchor(anchor, old_text, old_hash);
    }
    if (!place || place->start == place->end) continue;
    const auto old_slice = slice(old_text, place->start, place->end);
    if (!old_slice || *old_slice != place->quote) continue;
    const auto start = map(static_cast<std::size_t>(place->start));
    const auto end = map(static_cast<std::size_t>(place->end));
    if (!start || !end) continue;
    constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
    if (*start > kMax || *end > kMax) {
      return std::unexpected(AppError::ai("报告上的原文位置超出了可保存的范围"));
    }
    auto new_start = static_cast<std::int64_t>(*start);
    auto new_end = static_cast<std::int64_t>(*end);
    const auto carried_slice = slice(new_text, new_start, new_end);
    if (!carried_slice) continue;
    std::string carried;
    if (text::is_blank(*carried_slice)) {
      new_end = new_start;
    } else {
      carried = std::string(*carried_slice);
    }
    if (!carried.empty() && anchor.quote == place->quote && carried != place->quote) {
      auto update = conn.prepare(
          "UPDATE OR IGNORE foreshadow_registry_anchors\n"
          "                 SET quote = ?2, start_offset = ?3, end_offset = ?4, source_hash = ?5, "
          "unique_quote = ?6\n"
          "                 WHERE id = ?1");
      if (!update) return std::unexpected(db_error(update.error()));
      update->bind(1, anchor.id)
          .bind(2, carried)
          .bind(3, new_start)
          .bind(4, new_end)
          .bind(5, new_hash);
      update->bind(6, find_unique_occurrence(new_text, carried) ? 1 : 0);
      if (auto r = update->run(); !r) return std::unexpected(db_error(r.error()));
    }
    auto position = conn.prepare(
        "INSERT INTO foreshadow_registry_anchor_positions(anchor_id, quote, start_offset, "
        "end_offset, source_hash)\n"
        "             VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(anchor_id) DO UPDATE SET\n"
        "             quote = excluded.quote, start_offset = excluded.start_offset,\n"
        "             end_offset = excluded.end_offset, source_hash = excluded.source_hash");
    if (!position) return std::unexpected(db_error(position.error()));
    position->bind(1, anchor.id)
        .bind(2, carried)
        .bind(3, new_start)
        .bind(4, new_end)
        .bind(5, new_hash);
    if (auto r = position->run(); !r) return std::unexpected(db_error(r.error()));
  }
  return {};
}

}  // namespace quillstead::foreshadow
