#include "relations/kept_state.h"

#include <array>
#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "relations/storage/scan_chapters.h"

namespace quillstead::relations {
namespace {

// The tables the state reads besides the chapters and drafts, any
// change of whose rows may change it.
constexpr std::array<std::string_view, 11> kReadTables = {
    "relation_observations",    "relation_scan_chapters", "relation_edits",    "relation_plans",
    "relation_note_affinities", "setting_plans",          "entities",          "entity_fields",
    "entity_aliases",           "entity_links",           "ai_chapter_ignores"};
// The chapter columns the rows given do not show; their titles and places
// are compared with the rows themselves.
constexpr std::string_view kChaptersTable = "chapters";
const std::initializer_list<std::string_view> kChapterColumns = {"content", "draft_id",
                                                                 "deleted_at"};
constexpr std::string_view kDraftsTable = "drafts";
const std::initializer_list<std::string_view> kDraftColumns = {"deleted_at"};
// The page's state reads the chapters' titles, places, volumes and arcs itself.
const std::initializer_list<std::string_view> kPageChapterColumns = {
    "content", "draft_id", "deleted_at", "title", "sort", "volume_id", "arc_id"};
constexpr std::array<std::string_view, 2> kPageTables = {"volumes", "arcs"};

// Where the rows the state is read from stand for one connection: equal
// marks mean no such row changed in between.
struct ReadMark {
  std::uint64_t connection = 0;
  std::int64_t others_version = 0;  // "PRAGMA data_version": other connections' commits
  std::uint64_t chapters_logged = 0;
  std::uint64_t drafts_changed = 0;
  std::array<std::uint64_t, kReadTables.size()> changed{};
  std::uint64_t page_chapters_logged = 0;
  std::array<std::uint64_t, kPageTables.size()> page_changed{};
  friend bool operator==(const ReadMark&, const ReadMark&) = default;
};

// None when the connection cannot tell its changes.
std::optional<ReadMark> read_mark(db::Connection& conn, bool page) {
  conn.log_row_ids(kChaptersTable, kChapterColumns);
  conn.count_row_changes(kDraftsTable, kDraftColumns);
  for (const auto table : kReadTables) conn.count_row_changes(table);
  ReadMark mark;
  mark.connection = conn.change_mark().connection;
  auto version = db::query_int64(conn, "PRAGMA data_version");
  const auto logged = conn.row_ids_logged(kChaptersTable, kChapterColumns);
  const auto drafts = conn.row_changes_counted(kDraftsTable);
  if (mark.connection == 0 || !version || !*version || !logged || !drafts) return std::nullopt;
  mark.others_version = **version;
  mark.chapters_logged = *logged;
  mark.drafts_changed = *drafts;
  for (std::size_t i = 0; i < kReadTables.size(); ++i) {
    const auto counted = conn.row_changes_counted(kReadTables[i]);
    if (!counted) return std::nullopt;
    mark.changed[i] = *counted;
  }
  if (!page) return mark;
  conn.log_row_ids(kChaptersTable, kPageChapterColumns);
  const auto page_logged = conn.row_ids_logged(kChaptersTable, kPageChapterColumns);
  if (!page_logged) return std::nullopt;
  mark.page_chapters_logged = *page_logged;
  for (std::size_t i = 0; i < kPageTables.size(); ++i) {
    conn.count_row_changes(kPageTables[i]);
    const auto counted = conn.row_changes_counted(kPageTables[i]);
    if (!counted) return std::nullopt;
    mark.page_changed[i] = *counted;
  }
  return mark;
}

// Whether the state was built from these rows: the same chapters, in the
// same order, under the same titles.
bool same_rows(const RelationState& state, std::span<const chapters::DraftChapterRow> rows) {
  if (state.chapters.size() != rows.size()) return false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (state.chapters[i].id != rows[i].id || state.chapters[i].title != rows[i].title)
      return false;
  }
  return true;
}

// What a state was asked for; `page`: read as the relations page reads it.
struct StateKey {
  std::int64_t draft = 0;
  std::optional<std::int64_t> cutoff;
  bool whole_book = false;
  bool page = false;
  friend bool operator==(const StateKey&, const StateKey&) = default;
};

struct KeptState {
  ReadMark mark;
  StateKey key;
  std::shared_ptr<const RelationState> state;
};
// A few states, the newest first: a book open in one window asks for the
// chapter being written and now and then another.
constexpr std::size_t kMostKeptStates = 8;
std::mutex g_kept_mutex;
std::list<KeptState> g_kept;

// `rows` are compared only for a state not read as the page reads it.
std::shared_ptr<const RelationState> find_kept(const ReadMark& mark, const StateKey& key,
                                               std::span<const chapters::DraftChapterRow> rows) {
  std::lock_guard lock(g_kept_mutex);
  for (auto it = g_kept.begin(); it != g_kept.end(); ++it) {
    if (it->mark.connection != mark.connection || it->key != key) continue;
    if (it->mark == mark && (key.page || same_rows(*it->state, rows))) {
      g_kept.splice(g_kept.begin(), g_kept, it);
      return it->state;
    }
    g_kept.erase(it);
    break;
  }
  return nullptr;
}

void keep(KeptState kept) {
  std::lock_guard lock(g_kept_mutex);
  std::erase_if(g_kept, [&](const KeptState& k) {
    return k.mark.connection == kept.mark.connection && k.key == kept.key;
  });
  g_kept.push_front(std::move(kept));
  if (g_kept.size() > kMostKeptStates) g_kept.pop_back();
}

db::Result<std::shared_ptr<const RelationState>> fresh_state(
    db::Connection& conn, const StateKey& key, std::span<const chapters::DraftChapterRow> rows) {
  auto scan = key.page ? load_scan_chapters(conn, key.draft) : load_scan_chapters(conn, rows);
  if (!scan) return std::unexpected(std::move(scan.error()));
  auto state = relation_state_as_of(conn, std::move(*scan), key.cutoff, key.whole_book, key.draft);
  if (!state) return std::unexpected(std::move(state.error()));
  return std::make_shared<const RelationState>(std::move(*state));
}

db::Result<std::shared_ptr<const RelationState>> kept_state(
    db::Connection& conn, const StateKey& key, std::span<const chapters::DraftChapterRow> rows) {
  const auto writing = [&] {
    return conn.raw() && sqlite3_txn_state(conn.raw(), "main") == SQLITE_TXN_WRITE;
  };
  if (writing()) return fresh_state(conn, key, rows);
  const auto before = read_mark(conn, key.page);
  if (!before) return fresh_state(conn, key, rows);
  if (auto kept = find_kept(*before, key, rows)) return kept;
  auto state = fresh_state(conn, key, rows);
  if (!state) return state;
  // Kept only when nothing moved while it was read.
  if (!writing() && read_mark(conn, key.page) == before) keep(KeptState{*before, key, *state});
  return state;
}

}  // namespace

db::Result<std::shared_ptr<const RelationState>> kept_relation_state_as_of(
    db::Connection& conn, std::span<const chapters::DraftChapterRow> rows,
    std::int64_t cutoff_chapter, std::int64_t draft) {
  return kept_state(conn, StateKey{draft, cutoff_chapter, false, false}, rows);
}

db::Result<std::shared_ptr<const RelationState>> kept_page_relation_state(
    db::Connection& conn, std::int64_t draft, std::optional<std::int64_t> cutoff_chapter,
    bool whole_book) {
  return kept_state(conn, StateKey{draft, cutoff_chapter, whole_book, true}, {});
}

}  // namespace quillstead::relations
