/*
 * Stores, reads, checks and moves the due date of a clue, which is either a chapter id or a
 * chapter number counted from 1. apply_due_date looks up the clue's draft and chapter order and
 * hands them to apply_due_date_in, which validates, normalises and writes the date; shift_due_date
 * works out a new number and ends in the same function. Numbers within the draft are stored as
 * chapter ids, later ones as numbers. write_due_date itself checks nothing, so new dates should
 * come through apply_due_date_in.
 */
#include "foreshadow/due.h"

#include <algorithm>
#include <limits>

#include "foreshadow/registry_base.h"
#include "json/fields.h"
#include "reading_order/reading_order.h"

namespace quillstead::foreshadow {
namespace {

AppError unreadable(const db::Statement& row, int column, std::string_view what) {
  return AppError::database("column " + std::to_string(column) + " (" + row.column_name(column) +
                            "): " + std::string(what));
}

// NULL gives an empty optional, while a value of another type is an error. SQLite can hold text or
// a real in a column declared as integer, so the type is tested before the value is read.
std::expected<std::optional<std::int64_t>, AppError> optional_int(const db::Statement& row,
                                                                  int column) {
  if (row.is_null(column)) return std::optional<std::int64_t>();
  if (row.column_type(column) != SQLITE_INTEGER)
    return std::unexpected(unreadable(row, column, "expected an integer"));
  return std::optional<std::int64_t>(row.int64(column));
}

// A number past the signed range cannot be stored; bound as the largest one
// it breaks the table's CHECK as any other number out of range does.
std::optional<std::int64_t> stored_ordinal(const std::optional<std::uint64_t>& ordinal) {
  if (!ordinal) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The clamp comes before the cast: 2^63 would otherwise turn negative, and here becomes
  // 9223372036854775807.
  return static_cast<std::int64_t>(std::min(*ordinal, kMax));
}

}  // namespace

// The keys must stay the same as those in write_due_date_json, or a written date would not read
// back.
std::expected<DueDate, std::string> read_due_date_json(const json::Json& value) {
  static const json::Field<DueDate> kFields[] = {
      json::field<&DueDate::chapter_id>("chapterId"),
      json::field<&DueDate::ordinal>("ordinal"),
      json::field<&DueDate::source>("source"),
  };
  return json::read_record<DueDate>(value, "struct DueDate", kFields, {.closed = false});
}

// Parses the text of write_due_date_json instead of building the object separately, so both forms
// keep the same keys, order and nulls.
json::OrderedJson serialize_due_date(const DueDate& due) {
  json::TextWriter out;
  write_due_date_json(out, due);
  return json::OrderedJson::parse(out.text());
}

void write_due_date_json(json::TextWriter& out, const DueDate& due) {
  out.begin_object();
  out.key("chapterId");
  due.chapter_id ? out.integer(*due.chapter_id) : out.null();
  out.key("ordinal");
  // Written as decimal digits, which covers the whole unsigned 64-bit range.
  due.ordinal ? out.raw(std::to_string(*due.ordinal)) : out.null();
  out.key("source");
  due.source ? out.string(*due.source) : out.null();
  out.end_object();
}

// Expects chapter id, ordinal and source in three adjacent columns from `first` on. Three NULLs
// read as an empty due date, not as an error.
std::expected<DueDate, AppError> read_due_columns(const db::Statement& row, int first) {
  DueDate due;
  auto chapter = optional_int(row, first);
  if (!chapter) return std::unexpected(chapter.error());
  due.chapter_id = *chapter;
  auto ordinal = optional_int(row, first + 1);
  if (!ordinal) return std::unexpected(ordinal.error());
  if (*ordinal) {
    // Without this test the cast below would turn -1 into 18446744073709551615.
    if (**ordinal < 0) return std::unexpected(unreadable(row, first + 1, "negative number"));
    due.ordinal = static_cast<std::uint64_t>(**ordinal);
  }
  if (!row.is_null(first + 2)) {
    if (row.column_type(first + 2) != SQLITE_TEXT)
      return std::unexpected(unreadable(row, first + 2, "expected a text"));
    due.source = row.text(first + 2);
  }
  return due;
}

// The draft is that of the chapter holding one of the group's sources. The sort puts the head's
// own source first, because a false comparison sorts as 0, and then the lowest member id: for clue
// 7 with sources from 3, 7 and 9 it takes 7, and without that one, 3. A clue with no source in an
// existing chapter gives the kClueChanged error.
std::expected<std::int64_t, AppError> clue_draft_id(db::Connection& conn, std::int64_t clue_id) {
  auto draft =
      db::query_value<std::int64_t>(conn,
                                    "SELECT ch.draft_id FROM foreshadow_registry_clue_sources s "
                                    "JOIN foreshadow_registry_anchors a ON a.id=s.anchor_id "
                                    "JOIN chapters ch ON ch.id=a.chapter_id WHERE s.clue_id=?1 "
                                    "ORDER BY s.member_id!=s.clue_id,s.member_id LIMIT 1",
                                    clue_id);
  if (!draft) return std::unexpected(draft.error());
  if (!*draft) return std::unexpected(AppError::lore(std::string(kClueChanged)));
  return **draft;
}

std::expected<DueDate, AppError> read_due_date(db::Connection& conn, std::int64_t clue_id) {
  auto due = db::query_one(
      conn,
      "SELECT due_chapter_id,due_ordinal,due_source FROM foreshadow_registry_clues WHERE id=?1",
      [](const db::Statement& row) { return read_due_columns(row, 0); }, clue_id);
  if (!due) return std::unexpected(due.error());
  // A missing clue is an error, unlike a clue whose three due columns are NULL.
  if (!*due) return std::unexpected(AppError::database("Query returned no rows"));
  return std::move(**due);
}

// Replaces all three columns together, so an empty DueDate clears the date. An UPDATE that matches
// no row is no error in SQL; apply_due_date_in and merge_clue_due_dates read the clue first, which
// catches a missing one.
std::expected<void, AppError> write_due_date(db::Connection& conn, std::int64_t clue_id,
                                             const DueDate& due) {
  return db::execute(conn,
                     "UPDATE foreshadow_registry_clues SET due_chapter_id=?2,due_ordinal=?3,"
                     "due_source=?4 WHERE id=?1",
                     clue_id, due.chapter_id, stored_ordinal(due.ordinal), due.source);
}

std::expected<std::vector<std::int64_t>, AppError> due_draft_chapters(db::Connection& conn,
                                                                      std::int64_t draft_id) {
  auto live = db::exists(conn, "SELECT 1 FROM drafts WHERE id=?1 AND deleted_at IS NULL", draft_id);
  if (!live) return std::unexpected(live.error());
  if (!*live) return std::unexpected(AppError::script("找不到这份稿，它可能已被删除"));
  return chapters::read_draft_order(conn, draft_id);
}

// With chapters 40, 12, 33, a due chapter of 12 gives 2. A chapter not in the list falls back to
// the ordinal, which may be empty. An ordinal is returned as it stands, even past the end of the
// list, so dates on chapters still to come can be compared too.
std::optional<std::uint64_t> due_position(const DueDate& due,
                                          std::span<const std::int64_t> chapters) {
  if (due.chapter_id) {
    auto at = std::ranges::find(chapters, *due.chapter_id);
    if (at != chapters.end()) return static_cast<std::uint64_t>(at - chapters.begin()) + 1;
  }
  return due.ordinal;
}

std::expected<DueDate, AppError> apply_due_date(db::Connection& conn, std::int64_t clue_id,
                                                const DueDate& due) {
  auto draft = clue_draft_id(conn, clue_id);
  if (!draft) return std::unexpected(draft.error());
  auto chapters = due_draft_chapters(conn, *draft);
  if (!chapters) return std::unexpected(chapters.error());
  return apply_due_date_in(conn, clue_id, due, *draft, *chapters);
}

// Answers the date that stood before the write. `chapters` must be the reading order of
// `draft_id`, since ordinals are resolved against it.
std::expected<DueDate, AppError> apply_due_date_in(db::Connection& conn, std::int64_t clue_id,
                                                   const DueDate& due, std::int64_t draft_id,
                                                   std::span<const std::int64_t> chapters) {
  auto before = read_due_date(conn, clue_id);
  if (!before) return std::unexpected(before.error());

  DueDate next = due;
  // Has to run before the lookup below: it rejects ordinal 0, for which `*next.ordinal - 1` would
  // wrap around, and a date carrying both a chapter and an ordinal.
  if (auto ok = check_due_date(conn, draft_id, next); !ok) return std::unexpected(ok.error());
  if (!next.chapter_id && !next.ordinal) {
    next.source.reset();  // a clear
  } else if (next.ordinal) {
    // A number within the draft becomes a chapter id, so the date follows that chapter when the
    // order changes. With chapters 40, 12, 33, ordinal 2 is stored as chapter 12, while ordinal 5
    // stays a number.
    if (*next.ordinal <= chapters.size()) {
      next.chapter_id = chapters[*next.ordinal - 1];
      next.ordinal.reset();
    }
  }
  if ((next.chapter_id || next.ordinal) && !next.source) next.source = "author";

  if (auto w = write_due_date(conn, clue_id, next); !w) return std::unexpected(w.error());
  return std::move(*before);
}

// `chapters` is the signed distance to move, and `chapter_order` the reading order. The starting
// place is the chapter of `before`, else its ordinal, else the place of `from`; with none of these
// the shift is refused.
std::expected<DueDate, AppError> shift_due_date(db::Connection& conn, std::int64_t clue_id,
                                                const DueDate& before, std::int64_t chapters,
                                                std::optional<std::int64_t> from,
                                                std::int64_t draft_id,
                                                std::span<const std::int64_t> chapter_order) {
  // Counts from 1 like due_position, but without its fallback to the ordinal, so the next starting
  // place can be tried.
  auto place_of = [&](std::int64_t chapter) -> std::optional<std::uint64_t> {
    auto at = std::ranges::find(chapter_order, chapter);
    if (at == chapter_order.end()) return std::nullopt;
    return static_cast<std::uint64_t>(at - chapter_order.begin()) + 1;
  };
  std::optional<std::uint64_t> base;
  if (before.chapter_id) base = place_of(*before.chapter_id);
  if (!base && before.ordinal) base = before.ordinal;
  if (!base && from) base = place_of(*from);
  if (!base) return std::unexpected(AppError::invalid_order());

  // Saturating within the signed range, never below the first chapter.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t b =
      *base > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(*base);
  std::int64_t moved = 0;
  if (__builtin_add_overflow(b, chapters, &moved))
    moved = chapters > 0 ? kMax : std::numeric_limits<std::int64_t>::min();
  // A move of -5 from place 2 gives -3 and is raised to 1.
  moved = std::max<std::int64_t>(moved, 1);

  DueDate next;
  // Passed on as a number without a source: apply_due_date_in turns it into a chapter id where the
  // draft reaches that far, sets the source to "author", and refuses a number above
  // kMaxDueOrdinal.
  next.ordinal = static_cast<std::uint64_t>(moved);
  return apply_due_date_in(conn, clue_id, next, draft_id, chapter_order);
}

// A date with neither chapter nor ordinal passes, since that is how a date is cleared. A chapter
// must belong to the given draft; an ordinal need not match an existing chapter, only lie between
// 1 and kMaxDueOrdinal.
std::expected<void, AppError> check_due_date(db::Connection& conn, std::int64_t draft_id,
                                             const DueDate& due) {
  if (due.chapter_id) {
    if (due.ordinal) return std::unexpected(AppError::invalid_order());
    auto owned = db::exists(conn, "SELECT 1 FROM chapters WHERE id=?1 AND draft_id=?2",
                            *due.chapter_id, draft_id);
    if (!owned) return std::unexpected(owned.error());
    if (!*owned) return std::unexpected(AppError::invalid_order());
  } else if (due.ordinal && (*due.ordinal < 1 || *due.ordinal > kMaxDueOrdinal)) {
    return std::unexpected(AppError::invalid_order());
  }
  return {};
}

// Any integer other than 0 counts as muted; a NULL flag or a missing clue is an error, not false.
std::expected<bool, AppError> read_dormant_muted(db::Connection& conn, std::int64_t clue_id) {
  auto flag = db::query_one(
      conn, "SELECT dormant_muted FROM foreshadow_registry_clues WHERE id=?1",
      [](const db::Statement& row) -> std::expected<bool, AppError> {
        if (row.column_type(0) != SQLITE_INTEGER)
          return std::unexpected(unreadable(row, 0, "expected an integer"));
        return row.int64(0) != 0;
      },
      clue_id);
  if (!flag) return std::unexpected(flag.error());
  if (!*flag) return std::unexpected(AppError::database("Query returned no rows"));
  return **flag;
}

}  // namespace quillstead::foreshadow
