/*
 * Puts live chapters into catalogue order by giving each volume a group number and collecting
 * chapters by group, with one last group for those without a matching volume. Plain id lists come
 * from rows already ordered by the query, while readings with arcs, titles or texts are sorted
 * here after their texts are copied into shared blocks. Title-only readings are also kept in a
 * process-wide list under a mutex, and change marks taken from the connection decide whether one
 * may be used again. Database errors go back to the caller and no partial list is returned.
 */
#include "reading_order/reading_order.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace quillstead::chapters {
namespace {

// Each reads an index alone (the chapters by the book's catalogue index, in
// order), so the order costs no sort and no read of a chapter's text.
constexpr std::string_view kLiveDrafts =
    "SELECT id FROM drafts WHERE deleted_at IS NULL AND (?1 IS NULL OR id = ?1) "
    "ORDER BY sort, id";
// The position of a volume in this result becomes its group number, so this ORDER BY decides the
// order of the volumes.
constexpr std::string_view kDraftVolumes =
    "SELECT id FROM volumes WHERE draft_id = ?1 ORDER BY sort, id";
constexpr std::string_view kAllVolumes = "SELECT id FROM volumes ORDER BY sort, id";
constexpr std::string_view kDraftChapters =
    "SELECT id, volume_id FROM chapters WHERE draft_id = ?1 AND deleted_at IS NULL "
    "ORDER BY sort, id";

// The texts come along, so the order is put together in memory rather than
// by SQLite's sorter.
// Under the size whose free makes glibc consolidate its fast bins.
constexpr std::size_t kTextBlock = 32 * 1024;

// The three row queries share their first four columns, and title and content follow as columns 4
// and 5, because one callback reads them all by position.
constexpr std::string_view kDraftChapterRows =
    "SELECT id, volume_id, sort, arc_id, title, content FROM live_chapters WHERE draft_id = ?1";
constexpr std::string_view kDraftChapterKeys =
    "SELECT id, volume_id, sort, arc_id FROM live_chapters WHERE draft_id = ?1";
constexpr std::string_view kDraftChapterTitles =
    "SELECT id, volume_id, sort, arc_id, title FROM live_chapters WHERE draft_id = ?1";

// Appends to `out` only after the whole walk has succeeded, so a failed draft adds nothing.
std::expected<void, AppError> append_draft(db::Connection& conn, std::int64_t draft_id,
                                           VolumeMatch match, std::vector<OrderedChapter>& out) {
  const auto id_of = [](const db::Statement& r) { return r.int64(0); };
  auto volumes = match == VolumeMatch::OwnDraft
                     ? db::query_all(conn, kDraftVolumes, id_of, draft_id)
                     : db::query_all(conn, kAllVolumes, id_of);
  if (!volumes) return std::unexpected(std::move(volumes.error()));
  std::unordered_map<std::int64_t, std::size_t> group_of;
  for (std::size_t i = 0; i < volumes->size(); ++i) group_of.emplace((*volumes)[i], i);
  // One group per volume and a last one for the rest; each keeps the
  // chapters' (sort, id) order.
  std::vector<std::vector<std::int64_t>> groups(volumes->size() + 1);
  auto walked = db::for_each_row(
      conn, kDraftChapters,
      [&](const db::Statement& r) {
        // Starts at the last group, which keeps a chapter whose volume is null or not among those
        // read. With volumes 7 and 3 read in that order, a chapter of 3 goes to group 1 and one of
        // volume 9 to group 2.
        std::size_t group = volumes->size();
        if (!r.is_null(1)) {
          if (auto at = group_of.find(r.int64(1)); at != group_of.end()) group = at->second;
        }
        groups[group].push_back(r.int64(0));
      },
      draft_id);
  if (!walked) return std::unexpected(std::move(walked.error()));
  for (const auto& group : groups) {
    for (const std::int64_t id : group) out.push_back(OrderedChapter{id, draft_id});
  }
  return {};
}

}  // namespace

std::expected<std::vector<OrderedChapter>, AppError> read_reading_order(
    db::Connection& conn, std::optional<std::int64_t> draft_id, VolumeMatch match) {
  // A draft that is deleted or does not exist gives no row here, so the result is an empty list
  // and not an error.
  auto drafts = db::query_all(
      conn, kLiveDrafts, [](const db::Statement& r) { return r.int64(0); }, draft_id);
  if (!drafts) return std::unexpected(std::move(drafts.error()));
  std::vector<OrderedChapter> out;
  for (const std::int64_t draft : *drafts) {
    if (auto added = append_draft(conn, draft, match, out); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  return out;
}

std::expected<std::vector<std::int64_t>, AppError> read_draft_order(db::Connection& conn,
                                                                    std::int64_t draft_id) {
  // Relies on the default VolumeMatch::OwnDraft, which is also the grouping
  // read_draft_chapter_rows applies.
  auto order = read_reading_order(conn, draft_id);
  if (!order) return std::unexpected(std::move(order.error()));
  std::vector<std::int64_t> ids;
  ids.reserve(order->size());
  for (const auto& chapter : *order) ids.push_back(chapter.id);
  return ids;
}

std::expected<DraftChapterRows, AppError> read_draft_chapter_rows(db::Connection& conn,
                                                                  std::int64_t draft_id,
                                                                  RowTexts texts) {
  auto volumes = db::query_all(
      conn, kDraftVolumes, [](const db::Statement& r) { return r.int64(0); }, draft_id);
  if (!volumes) return std::unexpected(std::move(volumes.error()));
  std::unordered_map<std::int64_t, std::size_t> group_of;
  for (std::size_t i = 0; i < volumes->size(); ++i) group_of.emplace((*volumes)[i], i);
  // (volume group, sort, id) and the row's title and text, copied into
  // blocks that never move once filled.
  struct Placed {
    std::size_t group;
    std::int64_t sort;
    DraftChapterRow row;
  };
  std::vector<Placed> placed;
  std::vector<std::unique_ptr<char[]>> blocks;
  char* free_at = nullptr;
  std::size_t left = 0;
  // Copies a text because SQLite's column memory does not outlast the step to the next row. What
  // is left of a block is given up when a text does not fit: after 20000 bytes 12768 remain, so a
  // text of 15000 opens a new block of 32768. A text longer than kTextBlock gets a block of
  // exactly its size.
  const auto keep = [&](std::string_view text) {
    if (text.size() > left) {
      const std::size_t size = std::max<std::size_t>(text.size(), kTextBlock);
      blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
      free_at = blocks.back().get();
      left = size;
    }
    // An empty text has no place of its own; the view stays empty.
    if (text.empty()) return std::string_view();
    std::copy(text.begin(), text.end(), free_at);
    const std::string_view kept(free_at, text.size());
    free_at += text.size();
    left -= text.size();
    return kept;
  };
  const bool with_texts = texts == RowTexts::With;
  auto walked = db::for_each_row(
      conn,
      with_texts                      ? kDraftChapterRows
      : texts == RowTexts::TitlesOnly ? kDraftChapterTitles
                                      : kDraftChapterKeys,
      [&](const db::Statement& r) -> std::expected<void, AppError> {
        std::size_t group = volumes->size();
        if (!r.is_null(1)) {
          if (auto at = group_of.find(r.int64(1)); at != group_of.end()) group = at->second;
        }
        // SQLite can store another type in a column whatever its declaration, so the type is
        // checked before the value is read as an integer.
        if (!r.is_null(3) && r.column_type(3) != SQLITE_INTEGER)
          return std::unexpected(
              AppError::database("column 3 (arc_id): expected an arc id or NULL"));
        DraftChapterRow row{r.int64(0), {}, {}, r.optional_int64(3)};
        // These conditions must match the query chosen above: column 4 is not selected without
        // texts, and column 5 only with them.
        if (texts != RowTexts::Without) row.title = keep(r.text_view(4));
        if (with_texts) row.content = keep(r.text_view(5));
        placed.push_back(Placed{group, r.int64(2), row});
        return {};
      },
      draft_id);
  if (!walked) return std::unexpected(std::move(walked.error()));
  // The id settles equal sort values, which this unstable sort could otherwise leave in either
  // order: (0, 2, 9), (0, 2, 4) and (1, 1, 3) give chapters 4, 9, 3.
  std::ranges::sort(placed, {},
                    [](const Placed& p) { return std::tuple(p.group, p.sort, p.row.id); });
  std::vector<DraftChapterRow> rows;
  rows.reserve(placed.size());
  for (const Placed& p : placed) rows.push_back(p.row);
  // Moving the vector hands over the block pointers and not the characters, so the views in the
  // rows stay valid for as long as the result holds the blocks.
  return DraftChapterRows(std::move(rows), std::move(blocks));
}

namespace {

// One kept reading: connection and draft_id find it, and the four marks after them must show no
// change for it to be used. The shared pointer lets a caller go on using rows that have since left
// the list.
struct KeptTitles {
  std::uint64_t connection = 0;
  std::int64_t draft_id = 0;
  std::int64_t others_version = 0;  // "PRAGMA data_version"
  std::uint64_t chapters_logged = 0;
  std::uint64_t volumes_changed = 0;
  std::uint64_t drafts_changed = 0;
  std::shared_ptr<const DraftChapterRows> rows;
};

// A few connections read a book at once: the book's own and its readers.
constexpr std::size_t kMostKeptTitles = 8;

// Guards g_titles alone; the chapters are read outside it, so one slow reading does not hold up
// lookups for other drafts.
std::mutex g_titles_mutex;
// The chapter columns the kept titles show or are ordered by.
const std::initializer_list<std::string_view> kPlaceColumns = {
    "title", "sort", "volume_id", "draft_id", "deleted_at", "arc_id"};
std::list<KeptTitles> g_titles;  // the newest first

}  // namespace

std::expected<std::shared_ptr<const DraftChapterRows>, AppError> kept_draft_chapter_titles(
    db::Connection& conn, std::int64_t draft_id) {
  const auto fresh = [&]() -> std::expected<std::shared_ptr<const DraftChapterRows>, AppError> {
    auto rows = read_draft_chapter_rows(conn, draft_id, RowTexts::TitlesOnly);
    if (!rows) return std::unexpected(std::move(rows.error()));
    return std::make_shared<const DraftChapterRows>(std::move(*rows));
  };
  // Returning here also keeps uncommitted rows out of the list, where they would outlive a
  // rollback.
  if (conn.raw() && sqlite3_txn_state(conn.raw(), "main") == SQLITE_TXN_WRITE) return fresh();
  // These requests come before the counts are read below; a count that is still absent there leads
  // to a reading that is not kept.
  conn.log_row_ids("chapters", kPlaceColumns);
  conn.count_row_changes("volumes", {"draft_id", "sort"});
  conn.count_row_changes("drafts", {"deleted_at"});
  // SQLite changes this number when another connection commits, but not for this connection's own
  // changes, which is why the row counts are needed beside it.
  auto version = db::query_int64(conn, "PRAGMA data_version");
  if (!version) return std::unexpected(std::move(version.error()));
  KeptTitles now;
  now.connection = conn.change_mark().connection;
  now.draft_id = draft_id;
  now.others_version = version->value_or(0);
  // The marks are taken before the rows are read. A change that falls between the two makes the
  // entry look outdated at the next lookup, whereas marks taken afterwards would pass old rows off
  // as current.
  const auto logged = conn.row_ids_logged("chapters", kPlaceColumns);
  const auto volumes = conn.row_changes_counted("volumes");
  const auto drafts = conn.row_changes_counted("drafts");
  if (now.connection == 0 || !version->has_value() || !logged || !volumes || !drafts)
    return fresh();
  now.chapters_logged = *logged;
  now.volumes_changed = *volumes;
  now.drafts_changed = *drafts;
  {
    std::lock_guard lock(g_titles_mutex);
    for (auto it = g_titles.begin(); it != g_titles.end(); ++it) {
      if (it->connection != now.connection || it->draft_id != draft_id) continue;
      // No answer from the log counts as a change, just like a list that is not empty.
      const auto moved = conn.row_ids_since("chapters", kPlaceColumns, it->chapters_logged);
      if (moved && moved->empty() && it->others_version == now.others_version &&
          it->volumes_changed == now.volumes_changed && it->drafts_changed == now.drafts_changed) {
        // A used entry moves to the front, so the one dropped at the back is the one unused for
        // longest.
        g_titles.splice(g_titles.begin(), g_titles, it);
        return it->rows;
      }
      // The erased iterator must not be advanced, so the loop ends here and the fresh reading
      // takes the entry's place.
      g_titles.erase(it);
      break;
    }
  }
  auto rows = fresh();
  if (!rows) return rows;
  now.rows = *rows;
  std::lock_guard lock(g_titles_mutex);
  g_titles.push_front(std::move(now));
  // Each call adds at most one entry, so dropping one is enough to return from nine to eight.
  if (g_titles.size() > kMostKeptTitles) g_titles.pop_back();
  return rows;
}

}  // namespace quillstead::chapters
