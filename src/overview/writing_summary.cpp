/*
 * Adds up the words logged per day over a book's drafts into figures for today, the week and the
 * current streak, and stores the note for tomorrow. The date is read once from the main database;
 * the log of each draft that is not missing, in its own file or the main one, is then summed into
 * one shared map keyed by days before that date. The figures are derived from the map only at the
 * end, after all drafts are in. The note is normalized before it is compared and stored.
 */
#include "overview/writing_summary.h"

#include <algorithm>
#include <unordered_map>

#include "overview/home_summary.h"
#include "text/utf8.h"
#include "work/book_state.h"
#include "work/companion.h"
#include "work/listing.h"

namespace quillstead::overview {

namespace {

// SQLite numbers Sunday 0; the shift makes Monday 0 and Sunday 6, as (0 + 6) % 7 = 6. One
// statement reads both values from the same instant, so date and weekday agree even at midnight.
constexpr std::string_view kToday =
    "SELECT date('now', 'localtime'), (strftime('%w', 'now', 'localtime') + 6) % 7";

constexpr std::string_view kDraftLog =
    "SELECT CAST(julianday(?2) - julianday(day) AS INTEGER), words\n"
    "         FROM writing_log_drafts WHERE draft_id=?1 AND day<=?2";

constexpr std::string_view kStoreNote =
    "INSERT INTO meta VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value";

}  // namespace

WritingSummary summarize_days(const DaySums& sums, int weekday) {
  auto sum = [&](std::int64_t days_before) {
    auto it = sums.find(days_before);
    return it == sums.end() ? std::int64_t{0} : it->second;
  };
  WritingSummary out;
  out.weekday = std::clamp(weekday, 0, 6);
  // On a Wednesday, weekday 2, slot 0 takes the sum of 2 days ago and slot 2 today's. A day with a
  // negative sum counts as 0, so it does not lower the week.
  for (int k = 0; k <= out.weekday; ++k)
    out.weekdays[static_cast<std::size_t>(k)] = std::max<std::int64_t>(0, sum(out.weekday - k));
  out.today = std::max<std::int64_t>(0, sum(0));
  for (auto words : out.weekdays) out.week += words;
  // A day not yet written does not break the run of the days before it.
  for (std::int64_t d = sum(0) >= 1 ? 0 : 1; sums.contains(d) && sum(d) >= 1; ++d) ++out.streak;
  return out;
}

std::expected<void, AppError> sum_draft_writing_log(db::Connection& conn, std::int64_t draft_id,
                                                    std::string_view today, DaySums& sums) {
  return db::for_each_row(
      conn, kDraftLog,
      [&](const db::Statement& row) {
        if (row.is_null(0)) return;  // a day that is no date
        // Adds to what earlier drafts left in the map, so 500 in one draft and -200 in another
        // make 300 for the day.
        sums[row.int64(0)] += row.int64(1);
      },
      draft_id, today);
}

std::expected<WritingSummary, AppError> compute_writing_summary(
    db::Connection& main, const std::filesystem::path& main_path) {
  std::string today;
  int weekday = 0;
  auto now = db::query_one(main, kToday, [&](const db::Statement& row) {
    today = row.text(0);
    weekday = static_cast<int>(row.int64(1));
    return true;
  });
  if (!now) return std::unexpected(std::move(now.error()));

  auto listed = work::resolve_draft_files(main, main_path);
  if (!listed) return std::unexpected(std::move(listed.error()));
  auto files = work::list_draft_files(main);
  if (!files) return std::unexpected(std::move(files.error()));
  std::unordered_map<std::int64_t, const work::DraftFile*> by_draft;
  // The pointers lead into `files`, which must not change while the map is in use.
  for (const auto& f : *files) by_draft.emplace(f.draft_id, &f);

  DaySums sums;
  for (const auto& draft : listed->drafts) {
    // A missing draft is left out of the figures, whereas a file that fails to open ends the whole
    // summary.
    if (draft.missing) continue;
    if (auto file = by_draft.find(draft.id); file != by_draft.end()) {
      auto companion = work::open_draft_file(main, main_path, *file->second);
      if (!companion) return std::unexpected(std::move(companion.error()));
      auto summed = sum_draft_writing_log(*companion, draft.id, today, sums);
      if (!summed) return std::unexpected(std::move(summed.error()));
    } else {
      auto summed = sum_draft_writing_log(main, draft.id, today, sums);
      if (!summed) return std::unexpected(std::move(summed.error()));
    }
  }
  auto note = work::read_meta(main, kTomorrowNoteKey);
  if (!note) return std::unexpected(std::move(note.error()));

  WritingSummary out = summarize_days(sums, weekday);
  out.note = note->value_or("");
  return out;
}

json::OrderedJson writing_summary_json(const WritingSummary& s) {
  json::OrderedJson out = json::OrderedJson::object();
  out["today"] = s.today;
  out["week"] = s.week;
  out["streak"] = s.streak;
  out["weekdays"] = s.weekdays;
  out["weekday"] = s.weekday;
  out["note"] = s.note;
  return out;
}

std::string normalize_tomorrow_note(std::string_view text) {
  const auto trimmed = text::trim_white(text);
  std::string joined;
  joined.reserve(trimmed.size());
  std::size_t from = 0;
  while (true) {
    const auto nl = trimmed.find('\n', from);
    auto line = trimmed.substr(from, nl == std::string_view::npos ? nl : nl - from);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // `from` is 0 only on the first line. "a\r\nb\n\nc" becomes "a b  c": the empty line leaves
    // two spaces.
    if (from) joined += ' ';
    joined += line;
    if (nl == std::string_view::npos) break;
    from = nl + 1;
  }
  // Cut at a character boundary, by characters.
  std::size_t pos = 0, chars = 0;
  while (pos < joined.size() && chars < kTomorrowNoteChars) {
    text::decode_utf8(joined, pos);
    ++chars;
  }
  joined.resize(pos);
  return joined;
}

std::expected<std::string, AppError> save_tomorrow_note(db::Connection& main,
                                                        std::string_view text) {
  auto note = normalize_tomorrow_note(text);
  // The read and the write in one frame, so no other writer slips between.
  auto tx = db::Transaction::begin(main);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto stored = work::read_meta(main, kTomorrowNoteKey);
  if (!stored) return std::unexpected(std::move(stored.error()));
  // A missing note equals an empty one, so saving a blank over none writes nothing. Clearing an
  // existing note stores an empty value and keeps the row.
  if (stored->value_or("") == note) return note;
  auto written = db::execute(main, kStoreNote, kTomorrowNoteKey, note);
  if (!written) return std::unexpected(std::move(written.error()));
  auto committed = tx->commit();
  if (!committed) return std::unexpected(std::move(committed.error()));
  return note;
}

}  // namespace quillstead::overview
