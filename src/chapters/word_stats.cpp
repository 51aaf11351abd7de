#include "chapters/word_stats.h"

#include <mutex>

#include "chapters/catalogue.h"

namespace quillstead::chapters {

namespace {

// No day: the database's local date when the statement runs.
std::expected<void, AppError> add_words(db::Connection& conn, std::int64_t draft_id,
                                        std::int64_t change, std::optional<std::string_view> day) {
  if (change == 0) return {};
  // One statement, so two saves on one day always add up.
  auto r = db::execute(conn,
                       "INSERT INTO writing_log_drafts (day, draft_id, words) "
                       "VALUES (COALESCE(?3, date('now', 'localtime')), ?1, ?2) "
                       "ON CONFLICT(day, draft_id) DO UPDATE SET words = words + excluded.words",
                       draft_id, change, day);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace

std::expected<void, AppError> add_to_writing_log(db::Connection& conn, std::int64_t draft_id,
                                                 std::int64_t change) {
  return add_words(conn, draft_id, change, std::nullopt);
}

std::expected<void, AppError> add_to_writing_log_on(db::Connection& conn, std::int64_t draft_id,
                                                    std::int64_t change, std::string_view day) {
  return add_words(conn, draft_id, change, day);
}

std::string_view word_stats_query() {
  return "SELECT COALESCE(SUM(word_count), 0) FROM live_chapters WHERE draft_id = ?1";
}

namespace {

// One total for the whole process: the mark names its connection, so a
// total is never taken for another connection's, or another file's.
struct RememberedTotal {
  db::ChangeMark mark;
  std::int64_t draft_id = 0;
  std::int64_t words = 0;
};
std::mutex g_remembered_mutex;
std::optional<RememberedTotal> g_remembered;

}  // namespace

std::optional<std::int64_t> remembered_book_words(db::Connection& conn, std::int64_t draft_id) {
  const auto mark = conn.change_mark();
  std::lock_guard lock(g_remembered_mutex);
  if (mark.connection == 0 || !g_remembered || g_remembered->draft_id != draft_id ||
      g_remembered->mark != mark)
    return std::nullopt;
  return g_remembered->words;
}

void remember_book_words(db::Connection& conn, std::int64_t draft_id, std::int64_t words) {
  const auto mark = conn.change_mark();
  std::lock_guard lock(g_remembered_mutex);
  g_remembered = RememberedTotal{mark, draft_id, words};
}

std::expected<WordStats, AppError> read_word_stats(db::Connection& conn, std::int64_t draft_id,
                                                   std::optional<std::int64_t> book_words) {
  if (auto live = draft_is_script(conn, draft_id); !live) return std::unexpected(live.error());
  WordStats stats;
  {
    auto st = db::bound(conn,
                        "SELECT COALESCE((SELECT words FROM writing_log_drafts "
                        "WHERE day = date('now', 'localtime') AND draft_id = ?1), 0)",
                        draft_id);
    if (!st) return std::unexpected(st.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    stats.today_words = st->int64(0);
    // Asked while the read is open, so that the file's data version is
    // current and a commit by another connection is seen.
    if (!book_words) book_words = remembered_book_words(conn, draft_id);
  }
  if (book_words) {
    stats.book_words = *book_words;
    return stats;
  }
  auto sum = db::query_value<std::int64_t>(conn, word_stats_query(), draft_id);
  if (!sum) return std::unexpected(sum.error());
  stats.book_words = sum->value_or(0);
  // Outside a transaction the sum is of the committed file; inside one it
  // may yet be rolled back, so only a caller that commits remembers it.
  if (!conn.in_transaction()) remember_book_words(conn, draft_id, stats.book_words);
  return stats;
}

nlohmann::ordered_json write_word_stats(const WordStats& stats) {
  nlohmann::ordered_json out;
  out["bookWords"] = stats.book_words;
  out["todayWords"] = stats.today_words;
  return out;
}

}  // namespace quillstead::chapters
