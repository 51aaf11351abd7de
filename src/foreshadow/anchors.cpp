/*
 * Stores the quoted passages that anchors point to and finds them again after the chapter text has
 * changed. Rows come in through one 14-column layout and are decoded by position with strict
 * column types. A source hash tells whether stored UTF-16 offsets belong to the text at hand: if
 * it matches, they are checked in place, otherwise a quote recorded as unique is searched for.
 * When a chapter is rewritten, carrying confirms a passage in the old text, maps its ends to the
 * new one and saves the result under the new hash, from which the next carry can start.
 */
#include "foreshadow/anchors.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "script/text_helpers.h"
#include "text/hash.h"
#include "text/utf8.h"

namespace quillstead::foreshadow {
namespace {

// One id, one chapter_ref, seven passage columns and five position columns: 1 + 1 + 7 + 5 = 14. A
// query for anchor rows must yield them in the order read_anchor_row takes them.
constexpr int kAnchorRowColumns = 14;

AppError unreadable(const db::Statement& stmt, int column, std::string_view what) {
  return AppError::database("column " + std::to_string(column) + " (" + stmt.column_name(column) +
                            "): " + std::string(what));
}

std::expected<std::int64_t, AppError> read_int(const db::Statement& stmt, int column) {
  // SQLite's own getters convert quietly, so a text without digits would read as 0. Testing the
  // stored type first turns such a row into an error instead of a plausible offset or id.
  if (stmt.column_type(column) != SQLITE_INTEGER) {
    return std::unexpected(unreadable(stmt, column, "expected an integer"));
  }
  return stmt.int64(column);
}

std::expected<std::uint64_t, AppError> read_offset(const db::Statement& stmt, int column) {
  auto value = read_int(stmt, column);
  if (!value) return std::unexpected(value.error());
  // A negative number cast to unsigned would become a huge offset, so it is refused before the
  // cast.
  if (*value < 0) return std::unexpected(unreadable(stmt, column, "negative offset"));
  return static_cast<std::uint64_t>(*value);
}

std::expected<std::string, AppError> read_text(const db::Statement& stmt, int column) {
  if (stmt.column_type(column) != SQLITE_TEXT) {
    return std::unexpected(unreadable(stmt, column, "expected a text"));
  }
  return stmt.text(column);
}

std::expected<std::optional<std::string>, AppError> read_optional_text(const db::Statement& stmt,
                                                                       int column) {
  if (stmt.is_null(column)) return std::optional<std::string>();
  auto value = read_text(stmt, column);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::string>(std::move(*value));
}

std::optional<std::string_view> slice(std::string_view text, std::uint64_t start,
                                      std::uint64_t end) {
  // The offsets that come back are byte positions, which is why they can go straight into substr.
  // The result is a view into `text`, valid only as long as that text is.
  const auto range = script::char_limit_offset(text, start, end);
  if (!range) return std::nullopt;
  return text.substr(range->start.value, range->end.value - range->start.value);
}

// The upgrade carries every anchor of the chapter, used or not, and predates
// the removed quote, so it reads a NULL in that column.
constexpr std::string_view kUpgradeAnchorQuery =
    "SELECT a.id, a.chapter_ref, a.chapter_id, a.chapter_title, a.quote,\n"
    "             a.start_offset, a.end_offset, a.source_hash, a.unique_quote, p.quote, "
    "p.start_offset,\n"
    "             p.end_offset, p.source_hash, NULL FROM foreshadow_registry_anchors a\n"
    "    LEFT JOIN foreshadow_registry_anchor_positions p ON p.anchor_id = a.id WHERE "
    "a.chapter_ref = ?1";

}  // namespace

std::string anchor_source_hash(std::string_view text) { return text::source_hash(text); }

// Takes seven consecutive columns from `first` by position, not by name, so a query must list them
// in exactly this order. The first column that cannot be read ends the reading with its error, and
// no partly filled passage gets out.
std::expected<AnchorPassage, AppError> read_anchor_position_columns(const db::Statement& stmt,
                                                                    int first) {
  AnchorPassage passage;
  auto chapter_id = read_int(stmt, first);
  if (!chapter_id) return std::unexpected(chapter_id.error());
  passage.chapter_id = *chapter_id;
  auto title = read_text(stmt, first + 1);
  if (!title) return std::unexpected(title.error());
  passage.chapter_title = std::move(*title);
  auto quote = read_text(stmt, first + 2);
  if (!quote) return std::unexpected(quote.error());
  passage.quote = std::move(*quote);
  auto start = read_offset(stmt, first + 3);
  if (!start) return std::unexpected(start.error());
  passage.start_offset = *start;
  auto end = read_offset(stmt, first + 4);
  if (!end) return std::unexpected(end.error());
  passage.end_offset = *end;
  auto hash = read_text(stmt, first + 5);
  if (!hash) return std::unexpected(hash.error());
  passage.source_hash = std::move(*hash);
  auto unique = read_int(stmt, first + 6);
  if (!unique) return std::unexpected(unique.error());
  passage.unique_quote = *unique != 0;
  return passage;
}

std::expected<AnchorRow, AppError> read_anchor_row(const db::Statement& stmt, int first) {
  AnchorRow row;
  auto id = read_int(stmt, first);
  if (!id) return std::unexpected(id.error());
  row.id = *id;
  // A NULL chapter_ref is a valid state and leaves the member unset; a NULL id is an error.
  if (!stmt.is_null(first + 1)) {
    auto ref = read_int(stmt, first + 1);
    if (!ref) return std::unexpected(ref.error());
    row.chapter_ref = *ref;
  }
  auto passage = read_anchor_position_columns(stmt, first + 2);
  if (!passage) return std::unexpected(passage.error());
  // Assigns only the base part of the row, so the id and chapter_ref read above stay as they are.
  static_cast<AnchorPassage&>(row) = std::move(*passage);
  const int p = first + 9;
  // The position columns come from a LEFT JOIN in the query above, so a NULL quote means the
  // anchor has no saved position. A position with an empty quote is different: it is a row whose
  // passage was carried to nothing, and it is read in full.
  if (stmt.is_null(p)) return row;
  AnchorPosition position;
  auto quote = read_text(stmt, p);
  if (!quote) return std::unexpected(quote.error());
  position.quote = std::move(*quote);
  auto start = read_offset(stmt, p + 1);
  if (!start) return std::unexpected(start.error());
  position.start_offset = *start;
  auto end = read_offset(stmt, p + 2);
  if (!end) return std::unexpected(end.error());
  position.end_offset = *end;
  auto hash = read_text(stmt, p + 3);
  if (!hash) return std::unexpected(hash.error());
  position.source_hash = std::move(*hash);
  auto removed = read_optional_text(stmt, p + 4);
  if (!removed) return std::unexpected(removed.error());
  position.removed_quote = std::move(*removed);
  row.position = std::move(position);
  return row;
}

std::expected<std::vector<AnchorRow>, AppError> collect_anchor_rows(db::Statement& stmt) {
  std::vector<AnchorRow> rows;
  auto walked =
      db::for_each_row(stmt, [&](const db::Statement& row) -> std::expected<void, AppError> {
        // One unreadable row fails the whole collection; the rows already gathered are dropped,
        // not returned.
        auto anchor = read_anchor_row(row, 0);
        if (!anchor) return std::unexpected(anchor.error());
        rows.push_back(std::move(*anchor));
        return {};
      });
  if (!walked) return std::unexpected(walked.error());
  return rows;
}

std::expected<db::Statement, AppError> prepare_anchor_query(db::Connection& conn,
                                                            std::string_view query,
                                                            int parameters) {
  // This is the statement handed back. The raw one below exists only to be counted and is
  // finalized without ever being stepped.
  auto stmt = conn.prepare(query);
  if (!stmt) return std::unexpected(stmt.error());
  // The wrapper does not expose the parameter count; a second, raw prepare
  // of the same text is cheap next to the rows it guards.
  sqlite3_stmt* raw = nullptr;
  // The length is passed because a string_view need not end in a NUL. If the prepare fails, `raw`
  // is null, and sqlite3_finalize does nothing with a null pointer.
  if (sqlite3_prepare_v2(conn.raw(), query.data(), static_cast<int>(query.size()), &raw, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(raw);
    return std::unexpected(conn.last_error(SQLITE_ERROR));
  }
  const int taken = sqlite3_bind_parameter_count(raw);
  sqlite3_finalize(raw);
  // A mismatch has to be caught here because SQLite treats an unbound parameter as NULL: the query
  // would run and merely return the wrong rows, or none.
  if (taken != parameters) {
    return std::unexpected(AppError::database("anchor query takes " + std::to_string(taken) +
                                              " parameters instead of " +
                                              std::to_string(parameters)));
  }
  if (stmt->column_count() != kAnchorRowColumns) {
    return std::unexpected(AppError::database(
        "anchor query yields " + std::to_string(stmt->column_count()) + " columns instead of 14"));
  }
  return stmt;
}

std::expected<std::vector<AnchorRow>, AppError> load_anchor_rows(db::Connection& conn,
                                                                 std::string_view query,
                                                                 std::int64_t bound) {
  auto stmt = prepare_anchor_query(conn, query, 1);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  stmt->bind(1, bound);
  return collect_anchor_rows(*stmt);
}

// Gives the byte offset of `needle` when it occurs exactly once. In "aaa" the needle "aa" is found
// at 0 and, searching on from 1, again at 1, so it counts as repeated. An empty needle is never
// unique.
std::optional<std::size_t> find_unique_occurrence(std::string_view text, std::string_view needle) {
  if (needle.empty()) return std::nullopt;
  const auto first = text.find(needle);
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t next = first;
  text::decode_utf8(text, next);  // one character on, so overlapping repeats count
  if (text.find(needle, next) != std::string_view::npos) return std::nullopt;
  return first;
}

namespace {

// The byte and unit of the last mark whose `key` is at most `at`; the text's
// start when there is none.
std::pair<std::size_t, std::size_t> last_mark_at(const Utf16Marks& m,
                                                 std::vector<std::size_t> Utf16Marks::*key,
                                                 std::uint64_t at) {
  const auto& keys = m.*key;
  // upper_bound finds the first key beyond `at`, so the one before it is the last key not above
  // it. With unit marks 0, 64 and 128, a target of 100 starts from 64 and leaves 36 units to walk.
  const auto after = std::upper_bound(keys.begin(), keys.end(), at);
  if (after == keys.begin()) return {0, 0};
  const auto k = static_cast<std::size_t>(after - keys.begin()) - 1;
  return {m.bytes[k], m.units[k]};
}

}  // namespace

const Utf16Marks& Utf16Text::marks() const {
  // Built on the first request and kept in the optional that marks_ points to, so later lookups
  // reuse it. Nothing ties the marks to a text: one optional must serve one text only.
  if (*marks_) return **marks_;
  constexpr std::size_t kMarkEvery = 64;  // characters
  Utf16Marks marks;
  std::size_t pos = 0;
  std::size_t units = 0;
  for (std::size_t n = 0; pos < text_.size(); ++n) {
    // Character 0 is marked too, so a text that is not empty has a mark at or before every
    // position. Both lists grow together and ascend, which the binary search in last_mark_at
    // needs.
    if (n % kMarkEvery == 0) {
      marks.units.push_back(units);
      marks.bytes.push_back(pos);
    }
    units += text::utf16_units(text::decode_utf8_fast(text_, pos));
  }
  *marks_ = std::move(marks);
  return **marks_;
}

std::optional<std::size_t> Utf16Text::byte_of_units(std::uint64_t at) const {
  // Without a place to keep marks, each lookup converts directly from the text; marks pay off when
  // many offsets of one text are asked for.
  if (!marks_) {
    const auto byte = text::byte_of_utf16(text_, text::Utf16Offset{at});
    if (!byte) return std::nullopt;
    return byte->value;
  }
  // Jumps to the nearest mark and decodes fewer than 64 characters more, unless the target lies
  // beyond the text. An offset equal to the text's full length gives its byte size; a larger one
  // gives nothing.
  auto [pos, units] = last_mark_at(marks(), &Utf16Marks::units, at);
  while (units < at) {
    if (pos >= text_.size()) return std::nullopt;
    units += text::utf16_units(text::decode_utf8_fast(text_, pos));
  }
  if (units != at) return std::nullopt;  // inside a surrogate pair
  return pos;
}

std::optional<std::uint64_t> Utf16Text::units_of_byte(std::size_t at) const {
  if (!marks_) {
    const auto units = text::utf16_of_byte(text_, text::ByteOffset{at});
    if (!units) return std::nullopt;
    return units->value;
  }
  auto [pos, units] = last_mark_at(marks(), &Utf16Marks::bytes, at);
  while (pos < at && pos < text_.size()) {
    units += text::utf16_units(text::decode_utf8_fast(text_, pos));
  }
  // The walk moves by whole characters, so it steps over a target inside one and stops short of a
  // target past the end. Byte 1 of a three-byte character ends with pos at 3 and gives nothing.
  if (pos != at) return std::nullopt;
  return units;
}

bool quote_matches_at(const Utf16Text& text, const LocatedQuote& located) {
  if (text::is_blank(located.quote)) return false;
  // The order of the two tests matters: the subtraction is unsigned and would wrap if the end came
  // before the start. The span must also be exactly as long as the quote in UTF-16 units, so a
  // start that matches cannot hide a wrong end.
  if (located.end_offset < located.start_offset ||
      located.end_offset - located.start_offset != text::utf16_length(located.quote)) {
    return false;
  }
  const auto at = text.byte_of_units(located.start_offset);
  if (!at || *at >= text.text().size()) return false;
  return text.text().substr(*at).starts_with(located.quote);
}

bool quote_matches_at(std::string_view text, const LocatedQuote& located) {
  return quote_matches_at(Utf16Text(text), located);
}

std::optional<LocatedQuote> relocate_anchor(const AnchorPassage& passage, const Utf16Text& text,
                                            std::string_view text_hash) {
  LocatedQuote candidate{passage.chapter_title, passage.quote, passage.chapter_id,
                         passage.start_offset, passage.end_offset};
  // Equal hashes mean the offsets were taken from this very text. If the quote is not at them, the
  // stored data disagrees with itself, and no search is made for another place.
  if (passage.source_hash == text_hash) {
    if (quote_matches_at(text, candidate)) return candidate;
    return std::nullopt;
  }
  // In a changed text the quote must have been unique when recorded and must be unique now.
  // Otherwise a repeated phrase could move the anchor to a different passage.
  if (!passage.unique_quote) return std::nullopt;
  const auto byte = find_unique_occurrence(text.text(), passage.quote);
  if (!byte) return std::nullopt;
  const auto start = text.units_of_byte(*byte);
  if (!start) return std::nullopt;
  candidate.start_offset = *start;
  candidate.end_offset = *start + text::utf16_length(passage.quote);
  if (!quote_matches_at(text, candidate)) return std::nullopt;
  return candidate;
}

std::optional<LocatedQuote> relocate_anchor(const AnchorPassage& passage, std::string_view text,
                                            std::string_view text_hash) {
  return relocate_anchor(passage, Utf16Text(text), text_hash);
}

// Takes byte offsets and stores UTF-16 ones. In "章a" the span from byte 3 to byte 4 is saved with
// the quote "a" and offsets 1 to 2.
AnchorPosition anchor_position_at(std::string_view text, std::size_t start, std::size_t end,
                                  std::string source_hash) {
  // Callers hand character boundaries; a span that is not one yields the
  // empty position at 0 rather than offsets into another character.
  const auto s = text::utf16_of_byte(text, text::ByteOffset{start});
  const auto e = text::utf16_of_byte(text, text::ByteOffset{end});
  if (!s || !e || end < start) return AnchorPosition{{}, 0, 0, std::move(source_hash), {}};
  return AnchorPosition{std::string(text.substr(start, end - start)), s->value, e->value,
                        std::move(source_hash), std::nullopt};
}

std::expected<void, AppError> write_anchor_position(const AnchorPosition& position,
                                                    db::Connection& conn, std::int64_t anchor_id) {
  // The offsets are unsigned in memory, but SQLite integers are signed 64-bit. A larger value
  // would be stored as a negative number, which read_offset refuses on the next read.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (position.start_offset > kMax || position.end_offset > kMax) {
    return std::unexpected(AppError::ai("报告上的原文位置超出了可保存的范围"));
  }
  // Keeps one position per anchor by overwriting the existing row. Every column is replaced,
  // removed_quote included, so a position without a removed quote clears an earlier one.
  auto written = db::execute(
      conn,
      "INSERT INTO foreshadow_registry_anchor_positions "
      "(anchor_id, quote, start_offset, end_offset, source_hash, removed_quote) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(anchor_id) DO UPDATE SET "
      "quote = excluded.quote, start_offset = excluded.start_offset, "
      "end_offset = excluded.end_offset, source_hash = excluded.source_hash, "
      "removed_quote = excluded.removed_quote",
      anchor_id, position.quote, static_cast<std::int64_t>(position.start_offset),
      static_cast<std::int64_t>(position.end_offset), position.source_hash, position.removed_quote);
  if (!written) return std::unexpected(written.error());
  return {};
}

// Moves the anchors of one chapter from `old_text` to `new_text`; `map` takes a UTF-16 offset in
// the old text to one in the new, or to nothing. An anchor that cannot be confirmed or mapped is
// skipped and its rows stay as they were. Rows are written one by one, so after an error the
// earlier ones remain unless the caller rolls back a transaction.
std::expected<void, AppError> carry_chapter_anchors(
    db::Connection& conn, std::int64_t chapter_id, std::string_view old_text,
    std::string_view new_text, const std::function<std::optional<std::size_t>(std::size_t)>& map) {
  auto anchors = load_anchor_rows(conn, kUpgradeAnchorQuery, chapter_id);
  if (!anchors) return std::unexpected(anchors.error());
  const std::string old_hash = anchor_source_hash(old_text);
  const std::string new_hash = anchor_source_hash(new_text);
  // Declared outside the loop so that all anchors share one set of marks for the old text.
  std::optional<Utf16Marks> old_marks;
  const Utf16Text old_offsets(old_text, old_marks);
  for (const auto& anchor : *anchors) {
    std::optional<LocatedQuote> place;
    // A saved position taken from the old text is more recent than the anchor's own passage, so it
    // wins. A position with any other hash is ignored, and the anchor's passage is located afresh.
    if (anchor.position && anchor.position->source_hash == old_hash) {
      place = LocatedQuote{anchor.chapter_title, anchor.position->quote, anchor.chapter_id,
                           anchor.position->start_offset, anchor.position->end_offset};
    } else {
      place = relocate_anchor(anchor, old_offsets, old_hash);
    }
    // A span of no length has no text left to follow, so a passage that an earlier carry reduced
    // to nothing is left alone.
    if (!place || place->start_offset == place->end_offset) continue;
    const auto old_slice = slice(old_text, place->start_offset, place->end_offset);
    // Offsets from a saved position have not been compared with the text yet, so the quote is
    // confirmed here before anything is mapped.
    if (!old_slice || *old_slice != place->quote) continue;
    const auto start = map(static_cast<std::size_t>(place->start_offset));
    const auto end = map(static_cast<std::size_t>(place->end_offset));
    if (!start || !end) continue;
    constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
    if (*start > kMax || *end > kMax) {
      return std::unexpected(AppError::ai("报告上的原文位置超出了可保存的范围"));
    }
    auto new_start = static_cast<std::int64_t>(*start);
    auto new_end = static_cast<std::int64_t>(*end);
    const auto carried_slice =
        slice(new_text, static_cast<std::uint64_t>(new_start), static_cast<std::uint64_t>(new_end));
    if (!carried_slice) continue;
    std::string carried;
    // A passage with only blanks left is saved as an empty quote whose end equals its start. This
    // records that the text is gone, and the next carry from this text skips it.
    if (text::is_blank(*carried_slice)) {
      new_end = new_start;
    } else {
      carried = std::string(*carried_slice);
    }
    // The anchor's own row follows only while it still holds the quote being carried and that
    // wording has changed. If the passage merely moved, the new offsets go to the position row
    // alone. OR IGNORE leaves the anchor row unchanged when the new values break a uniqueness
    // constraint, and the position is still saved below.
    if (!carried.empty() && anchor.quote == place->quote && carried != place->quote) {
      if (auto r = db::execute(conn,
                               "UPDATE OR IGNORE foreshadow_registry_anchors\n"
                               "                 SET quote = ?2, start_offset = ?3, end_offset = "
                               "?4, source_hash = ?5, "
                               "unique_quote = ?6\n"
                               "                 WHERE id = ?1",
                               anchor.id, carried, new_start, new_end, new_hash,
                               find_unique_occurrence(new_text, carried) ? 1 : 0);
          !r)
        return std::unexpected(r.error());
    }
    // Saved for every anchor that gets this far, whether or not its own row was updated. The
    // statement does not name removed_quote, so a value already stored there stays.
    if (auto r = db::execute(
            conn,
            "INSERT INTO foreshadow_registry_anchor_positions(anchor_id, quote, start_offset, "
            "end_offset, source_hash)\n"
            "             VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(anchor_id) DO UPDATE SET\n"
            "             quote = excluded.quote, start_offset = excluded.start_offset,\n"
            "             end_offset = excluded.end_offset, source_hash = excluded.source_hash",
            anchor.id, carried, new_start, new_end, new_hash);
        !r)
      return std::unexpected(r.error());
  }
  return {};
}

}  // namespace quillstead::foreshadow
