#include "chapters/word_stats.h"

#include "chapters/catalogue.h"

namespace quillstead::chapters {

namespace {

// No day: the database's local date when the statement runs.
std::expected<void, AppError> add_words(db::Connection& conn, std::int64_t draft_id,
                                        std::int64_t change, std::optional<std::string_view> day) {
  if (change == 0) return {};
  // One statement, so two saves on one day always add up.
  auto r = db::execute_cached(conn,
                       "INSERT INTO writing_log_drafts (day, draft_id, words) "
                       "VALUES (COALESCE(?3, date('now', 'localtime')), ?1, ?2) "
                       "ON CONFLICT(day, draft_id) DO UPDATE SET words = words + excluded.words",
                       draft_id, change, day);
  if (!r) return std::unexpected(r.error().to_app_error());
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
  return "SELECT (SELECT COALESCE(SUM(word_count), 0) FROM live_chapters WHERE draft_id = ?1), "
         "COALESCE((SELECT words FROM writing_log_drafts "
         "WHERE day = date('now', 'localtime') AND draft_id = ?1), 0)";
}

std::expected<WordStats, AppError> read_word_stats(db::Connection& conn, std::int64_t draft_id) {
  if (auto live = draft_is_script(conn, draft_id); !live) return std::unexpected(live.error());
  auto st = conn.cached(word_stats_query());
  if (!st) return std::unexpected(st.error().to_app_error());
  st->bind(1, draft_id);
  auto row = st->step();
  if (!row) return std::unexpected(row.error().to_app_error());
  return WordStats{st->int64(0), st->int64(1)};
}

nlohmann::ordered_json write_word_stats(const WordStats& stats) {
  nlohmann::ordered_json out;
  out["bookWords"] = stats.book_words;
  out["todayWords"] = stats.today_words;
  return out;
}

}  // namespace quillstead::chapters
