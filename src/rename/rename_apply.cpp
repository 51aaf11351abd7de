#include "rename/rename_apply.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "analysis/change_status.h"
#include "lore/ai_carry.h"
#include "lore/ai_changes.h"
#include "mentions/mentions.h"
#include "rename/rename_preview.h"
#include "results/move_sources.h"
#include "text/hash.h"
#include "text/word_count.h"
#include "work/book_state.h"
#include "work/drafts.h"
#include "writing/anchor_carry.h"

namespace quillstead::rename {

namespace {

using Fail = std::unexpected<AppError>;

AppError text_changed() { return AppError::lore(std::string(kTextChangedSincePreview)); }

struct ChapterState {
  std::string content;
  std::optional<std::string> script_lines;
};

// The chapter's text with `to` at every picked place; the byte offsets of the
// places in the old text come back in `positions`. Fails when a pick is not a
// current occurrence.
std::expected<std::string, AppError> replace_picked(const std::string& content,
                                                    const std::vector<Occurrence>& current,
                                                    const std::set<std::uint64_t>& starts,
                                                    std::size_t from_bytes, std::string_view to,
                                                    std::vector<std::uint64_t>& positions) {
  if (current.empty()) return std::unexpected(text_changed());
  std::unordered_map<std::uint64_t, std::size_t> byte_of;
  byte_of.reserve(current.size());
  for (const auto& o : current) byte_of.emplace(o.character, o.byte);
  positions.clear();
  positions.reserve(starts.size());
  for (auto start : starts) {
    auto it = byte_of.find(start);
    if (it == byte_of.end()) return std::unexpected(text_changed());
    positions.push_back(it->second);
  }
  std::string out;
  out.reserve(content.size() + starts.size() * to.size());
  std::size_t copied = 0;
  for (auto at : positions) {
    out.append(content, copied, at - copied);
    out.append(to);
    copied = at + from_bytes;
  }
  out.append(content, copied);
  return out;
}

}  // namespace

std::expected<std::optional<std::string>, AppError> rename_card_hash(db::Connection& conn,
                                                                     std::int64_t entity_id) {
  std::uint64_t h = text::fnv1a64("card\n");
  const auto add = [&h](std::string_view part) {
    h = text::fnv1a64(std::to_string(part.size()) + ":", h);
    h = text::fnv1a64(part, h);
  };
  auto card = db::query_one(
      conn, "SELECT type, created_at, name FROM entities WHERE id = ?1 AND deleted_at IS NULL",
      [&](const db::Statement& r) {
        add(std::to_string(entity_id));
        for (int column = 0; column < 3; ++column) add(r.text(column));
        return true;
      },
      entity_id);
  if (!card) return Fail(std::move(card.error()));
  if (!*card) return std::nullopt;
  if (auto r = db::for_each_row(
          conn, "SELECT alias FROM entity_aliases WHERE entity_id = ?1 ORDER BY rowid",
          [&](const db::Statement& row) { add(row.text(0)); }, entity_id);
      !r)
    return Fail(std::move(r.error()));
  return text::hex16(h);
}

std::expected<std::string, AppError> load_work_id(db::Connection& conn) {
  auto id = work::read_meta(conn, "work_id");
  if (!id) return Fail(std::move(id.error()));
  return id->value_or(std::string());
}

std::expected<void, AppError> stamp_rename_undo(db::Connection& conn, RenameUndo& undo) {
  auto work_id = load_work_id(conn);
  if (!work_id) return Fail(std::move(work_id.error()));
  auto card = rename_card_hash(conn, undo.entity_id);
  if (!card) return Fail(std::move(card.error()));
  undo.work_id = std::move(*work_id);
  undo.card_hash = card->value_or(std::string());
  return {};
}

std::string rename_after_hash(std::string_view text,
                              const std::optional<std::string>& script_lines) {
  if (!script_lines) return text::text_fingerprint(text);
  std::uint64_t h = text::fnv1a64("4\n");
  h = text::fnv1a64(text, h);
  h = text::fnv1a64(std::string_view("\0", 1), h);
  return text::hex16(text::fnv1a64(*script_lines, h));
}

std::expected<void, AppError> store_renamed_chapter(
    db::Connection& conn, std::int64_t chapter_id, std::string_view old_text,
    std::string_view new_text, const std::optional<lore::NameReplacement>& replacement) {
  auto draft = db::query_one(
      conn, "SELECT draft_id FROM chapters WHERE id = ?1",
      [](const db::Statement& r) { return r.int64(0); }, chapter_id);
  if (!draft) return Fail(std::move(draft.error()));
  if (!*draft) return Fail(AppError::database("Query returned no rows"));
  const std::int64_t words = text::count_visible_chars(new_text);
  if (**draft != work::kMainDraftId) {
    if (auto r = db::execute(conn,
                             "UPDATE chapters SET content = ?1, word_count = ?2,\n"
                             "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = ?3",
                             new_text, words, chapter_id);
        !r)
      return r;
    return writing::reposition_chapter_anchors(conn, chapter_id, old_text, new_text, std::nullopt);
  }

  auto ignored_before = ai::load_ignored_source(conn, chapter_id);
  if (!ignored_before) return Fail(std::move(ignored_before.error()));
  if (auto r = db::execute(conn,
                           "UPDATE chapters\n"
                           "SET content = ?1, word_count = ?2, updated_at = "
                           "strftime('%Y-%m-%dT%H:%M:%SZ', 'now')\n"
                           "WHERE id = ?3",
                           new_text, words, chapter_id);
      !r)
    return r;
  if (replacement) {
    if (auto r = lore::carry_ai_data_through_edit(conn, chapter_id, old_text, *replacement); !r)
      return r;
  } else {
    // A baseline that matched the old text moves to the new one with what
    // was read from it; any other stays.
    if (auto r = ai::results::carry_baseline_to_text(conn, chapter_id, old_text, new_text); !r)
      return r;
  }
  if (auto r = lore::carry_chapter_structure_through_edit(conn, chapter_id, old_text, new_text,
                                                          replacement);
      !r)
    return r;
  if (auto r =
          writing::reposition_chapter_anchors(conn, chapter_id, old_text, new_text, std::nullopt);
      !r)
    return r;
  if (auto r = ai::refresh_change_status(conn, chapter_id); !r) return Fail(std::move(r.error()));
  auto ignored_after = ai::load_ignored_source(conn, chapter_id);
  if (!ignored_after) return Fail(std::move(ignored_after.error()));
  if (*ignored_after != *ignored_before)
    return lore::refresh_dependent_change_state(conn, chapter_id);
  return {};
}

std::string chapter_ids_json(std::span<const std::int64_t> ids) {
  std::string out = "[";
  for (auto id : ids) {
    if (out.size() > 1) out += ',';
    out += std::to_string(id);
  }
  out += ']';
  return out;
}

std::expected<std::unordered_set<std::int64_t>, AppError> chapters_with_carried_data(
    db::Connection& conn, const std::string& ids_json) {
  std::unordered_set<std::int64_t> out;
  if (auto r = db::for_each_row(
          conn,
          "WITH ids(id) AS (SELECT value FROM json_each(?1))\n"
          "SELECT chapter_id FROM ai_chapters WHERE chapter_id IN ids\n"
          "UNION SELECT chapter_id FROM ai_chapter_structures WHERE chapter_id IN ids\n"
          "UNION SELECT chapter_id FROM ai_chapter_ignores WHERE chapter_id IN ids\n"
          "UNION SELECT chapter_id FROM ai_chapter_arcs WHERE chapter_id IN ids\n"
          "UNION SELECT chapter_ref FROM foreshadow_registry_anchors WHERE chapter_ref IN ids",
          [&](const db::Statement& row) { out.insert(row.int64(0)); }, ids_json);
      !r)
    return Fail(std::move(r.error()));
  return out;
}

std::expected<void, AppError> store_plain_renamed_chapter(db::Connection& conn,
                                                          std::int64_t chapter_id,
                                                          std::int64_t draft_id,
                                                          std::string_view new_text,
                                                          std::int64_t words) {
  // With no baseline, ignored edit or arc text the status works out "new".
  if (draft_id == work::kMainDraftId)
    return db::execute(conn,
                       "UPDATE chapters SET content = ?1, word_count = ?2, updated_at = "
                       "strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), change_status = 'new' WHERE id = ?3",
                       new_text, words, chapter_id);
  return db::execute(conn,
                     "UPDATE chapters SET content = ?1, word_count = ?2,\n"
                     "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = ?3",
                     new_text, words, chapter_id);
}

std::expected<void, AppError> prune_rename_snapshots(db::Connection& conn,
                                                     std::span<const std::int64_t> chapter_ids) {
  if (chapter_ids.empty()) return {};
  // The table has no index on its chapter: one pass over it for all the
  // chapters, not one per chapter.
  return db::execute(
      conn,
      "DELETE FROM snapshots WHERE id IN (\n"
      "SELECT id FROM (SELECT id, row_number() OVER (\n"
      "PARTITION BY chapter_id ORDER BY id DESC) AS newer FROM snapshots\n"
      "WHERE reason = 'rename' AND chapter_id IN (SELECT value FROM json_each(?1)))\n"
      "WHERE newer > ?2)",
      chapter_ids_json(chapter_ids), static_cast<std::int64_t>(kRenameSnapshotsKept));
}

std::optional<RenameSnapshotIds> committed_rename_snapshots(
    db::Connection& conn, std::span<const std::int64_t> sorted_ids) {
  std::optional<db::Connection> reader;
  try {
    reader = conn.take_reader();
  } catch (...) {
    return std::nullopt;
  }
  if (!reader) return std::nullopt;
  // The caller holds the write lock, which leaves reading free: a busy file
  // means something else is going on, and the caller scans for itself.
  reader->set_busy_timeout(0);
  RenameSnapshotIds out;
  bool read = false;
  if (auto tx = db::Transaction::begin_deferred(*reader, db::Deferred::ReadOnly)) {
    read = db::for_each_row(*reader, "SELECT id, chapter_id FROM snapshots WHERE reason = 'rename'",
                            [&](const db::Statement& row) {
                              const std::int64_t chapter = row.int64(1);
                              if (std::ranges::binary_search(sorted_ids, chapter))
                                out[chapter].push_back(row.int64(0));
                            })
               .has_value();
  }
  if (!read) return std::nullopt;
  for (auto& [chapter, ids] : out) std::ranges::sort(ids);
  try {
    conn.give_back_reader(std::move(*reader));
  } catch (...) {
    // Not kept: the next one opens another.
  }
  return out;
}

std::expected<void, AppError> prune_rename_snapshots(
    db::Connection& conn, const RenameSnapshotIds& older,
    const std::unordered_map<std::int64_t, std::int64_t>& added) {
  std::vector<std::int64_t> gone;
  for (const auto& [chapter, added_id] : added) {
    const auto found = older.find(chapter);
    if (found == older.end() ||
        found->second.size() < static_cast<std::size_t>(kRenameSnapshotsKept))
      continue;
    std::vector<std::int64_t> ids = found->second;
    ids.push_back(added_id);
    // Newest first by id, as the statement of prune_rename_snapshots ranks them.
    std::ranges::sort(ids, std::ranges::greater{});
    gone.insert(gone.end(), ids.begin() + kRenameSnapshotsKept, ids.end());
  }
  if (gone.empty()) return {};
  return db::execute(conn, "DELETE FROM snapshots WHERE id IN (SELECT value FROM json_each(?1))",
                     chapter_ids_json(gone));
}

namespace {

struct PickedChapter {
  std::int64_t draft_id = 0;
  ChapterState state;
  std::int64_t words = 0;
  bool is_new = false;  // its change_status is 'new'
};

// A picked chapter's new state, worked out away from the database.
struct Renamed {
  std::string text;
  std::vector<std::uint64_t> positions;  // bytes of the old text
  std::int64_t words = 0;
  std::string after_hash;
  std::vector<mentions::MentionHit> hits;  // of the new text, with the cards as they are
  bool fits = false;                       // every pick is a current occurrence
};

// A 'rename' snapshot of each chapter's old text as the table holds it, in
// one statement that copies the rows inside SQLite: the texts are never
// bound again. Snapshot ids follow chapter order, as the chapters are
// given; they come back by chapter.
std::expected<std::unordered_map<std::int64_t, std::int64_t>, AppError> keep_rename_snapshots(
    db::Connection& conn, const std::string& ids_json, std::size_t count) {
  std::unordered_map<std::int64_t, std::int64_t> snapshot_of;
  snapshot_of.reserve(count);
  auto st = conn.cached(
      "INSERT INTO snapshots (chapter_id, content, script_lines, reason)\n"
      "SELECT id, content, script_lines, 'rename' FROM chapters\n"
      "WHERE id IN (SELECT value FROM json_each(?1)) ORDER BY id\n"
      "RETURNING id, chapter_id");
  if (!st) return Fail(std::move(st.error()));
  st->bind(1, std::string_view(ids_json));
  while (true) {
    auto row = st->step();
    if (!row) return Fail(std::move(row.error()));
    if (!*row) break;
    snapshot_of[st->int64(1)] = st->int64(0);
  }
  return snapshot_of;
}

// Writes `writes`; `full` those whose word count or status is written too.
// A statement a row, prepared once, each text bound where it lies: one over
// many rows copied every text twice more on its way to the page.
std::expected<void, AppError> write_plain_rows(db::Connection& conn,
                                               std::span<const PlainChapterWrite* const> writes,
                                               bool full) {
  if (writes.empty()) return {};
  auto st = conn.cached(
      full ? "UPDATE chapters SET content = ?2, word_count = ?3, updated_at = "
             "strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),\n"
             "change_status = CASE WHEN ?4 THEN 'new' ELSE change_status END WHERE id = ?1"
           : "UPDATE chapters SET content = ?2, updated_at = "
             "strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = ?1");
  if (!st) return Fail(std::move(st.error()));
  for (const auto* w : writes) {
    st->bind(1, w->chapter_id);
    st->bind_static(2, w->new_text);
    if (full) {
      st->bind(3, w->words);
      st->bind(4, static_cast<std::int64_t>(w->main_draft));
    }
    if (auto r = st->run(); !r) return r;
  }
  return {};
}

// Chapters are read and written this many at a time, so that a rename
// through a long book holds a bounded share of its text besides the new texts.
constexpr std::size_t kChaptersPerRead = 256;

}  // namespace

std::expected<void, AppError> store_plain_renamed_chapters(
    db::Connection& conn, std::span<const PlainChapterWrite> writes) {
  std::vector<const PlainChapterWrite*> full, text_only;
  for (const auto& w : writes)
    (w.words == w.words_before && (!w.main_draft || w.new_before) ? text_only : full).push_back(&w);
  if (auto r = write_plain_rows(conn, full, true); !r) return r;
  return write_plain_rows(conn, text_only, false);
}

static std::expected<void, AppError> write_chapter_hits(
    db::Connection& conn, std::span<const std::int64_t> ids,
    std::vector<std::vector<mentions::MentionHit>> hits);

std::expected<RenameOutcome, AppError> apply_rename(db::Connection& conn, std::int64_t entity_id,
                                                    std::string_view from, std::string_view to,
                                                    std::span<const RenamePick> picks,
                                                    const db::ChangeMark& begun) {
  auto names = check_new_name(from, to);
  if (!names) return Fail(std::move(names.error()));
  std::map<std::int64_t, std::set<std::uint64_t>> grouped;
  for (const auto& p : picks) grouped[p.chapter_id].insert(p.start);
  // Before anything is written: a reader sees what this transaction sees
  // only while it holds the write lock and has changed nothing.
  std::optional<RenameSnapshotIds> older_snapshots;
  if (!grouped.empty() && begun.connection != 0 && conn.change_mark() == begun &&
      sqlite3_txn_state(conn.raw(), "main") == SQLITE_TXN_WRITE) {
    std::vector<std::int64_t> sorted_ids;
    sorted_ids.reserve(grouped.size());
    for (const auto& [chapter_id, starts] : grouped) sorted_ids.push_back(chapter_id);
    older_snapshots = committed_rename_snapshots(conn, sorted_ids);
  }
  std::unordered_map<std::int64_t, std::int64_t> added_snapshots;
  auto matcher = build_rename_matcher(conn, entity_id, names->from);
  if (!matcher) return Fail(std::move(matcher.error()));

  auto cards = mentions::current_mention_matcher(conn);
  if (!cards) return Fail(std::move(cards.error()));

  RenameOutcome out;
  out.undo.entity_id = entity_id;
  out.undo.from = names->from;
  out.undo.to = names->to;
  std::vector<std::int64_t> changed_ids;
  changed_ids.reserve(grouped.size());
  // The new texts' hits, kept for the re-index; the texts themselves are not.
  std::vector<std::vector<mentions::MentionHit>> changed_hits;
  changed_hits.reserve(grouped.size());
  auto next = grouped.begin();
  while (next != grouped.end()) {
    std::vector<std::int64_t> batch;
    for (; next != grouped.end() && batch.size() < kChaptersPerRead; ++next)
      batch.push_back(next->first);
    const std::string ids = chapter_ids_json(batch);
    std::unordered_map<std::int64_t, PickedChapter> read;
    read.reserve(batch.size());
    std::size_t bytes = 0;
    if (auto r = db::for_each_row(
            conn,
            "SELECT id, draft_id, content, script_lines, word_count, change_status = 'new'\n"
            "FROM live_chapters WHERE id IN (SELECT value FROM json_each(?1))",
            [&](const db::Statement& row) {
              auto& kept =
                  read.emplace(row.int64(0), PickedChapter{row.int64(1),
                                                           {row.text(2), row.optional_text(3)},
                                                           row.int64(4),
                                                           row.int64(5) != 0})
                      .first->second;
              bytes += kept.state.content.size();
            },
            ids);
        !r)
      return Fail(std::move(r.error()));
    auto carried = chapters_with_carried_data(conn, ids);
    if (!carried) return Fail(std::move(carried.error()));

    // A chapter gone since the preview is a place that no longer holds the name.
    if (read.size() != batch.size()) return Fail(text_changed());
    std::vector<const ChapterState*> old_states;
    old_states.reserve(batch.size());
    for (const auto chapter_id : batch) old_states.push_back(&read.at(chapter_id).state);

    // The text work of the batch goes on a few threads; the database stays
    // with this one. First the new texts: nothing is written unless every
    // place still holds the name.
    std::vector<Renamed> renamed(batch.size());
    run_shared(batch.size(), bytes, [&](std::size_t i) {
      const auto& state = *old_states[i];
      auto& r = renamed[i];
      const auto current = matcher->occurrences(entity_id, state.content, names->from);
      auto new_text = replace_picked(state.content, current, grouped.at(batch[i]),
                                     names->from.size(), names->to, r.positions);
      if (!new_text) return;
      r.text = std::move(*new_text);
      r.fits = true;
    });
    for (std::size_t i = 0; i < batch.size(); ++i)
      if (!renamed[i].fits) return Fail(text_changed());
    // Then what rests on them, while this thread writes the snapshots of the
    // old texts.
    std::expected<std::unordered_map<std::int64_t, std::int64_t>, AppError> snapshot_of;
    run_shared(
        batch.size(), bytes,
        [&](std::size_t i) {
          auto& r = renamed[i];
          r.words = text::count_visible_chars(r.text);
          r.after_hash = rename_after_hash(r.text, old_states[i]->script_lines);
          r.hits = mentions::match_mentions(**cards, r.text);
        },
        [&] { snapshot_of = keep_rename_snapshots(conn, ids, batch.size()); });
    if (!snapshot_of) return Fail(std::move(snapshot_of.error()));
    std::vector<PlainChapterWrite> plain;
    plain.reserve(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const std::int64_t chapter_id = batch[i];
      const auto& picked = read.at(chapter_id);
      if (!carried->contains(chapter_id)) {
        plain.push_back({chapter_id, picked.draft_id == work::kMainDraftId, renamed[i].text,
                         renamed[i].words, picked.words, picked.is_new});
        continue;
      }
      // Chapters are written in order: a carried chapter's refresh may read
      // the ones before it.
      if (auto w = store_plain_renamed_chapters(conn, plain); !w) return Fail(std::move(w.error()));
      plain.clear();
      lore::NameReplacement replacement{renamed[i].positions, names->from, names->to};
      if (auto w = store_renamed_chapter(conn, chapter_id, picked.state.content, renamed[i].text,
                                         replacement);
          !w)
        return Fail(std::move(w.error()));
    }
    if (auto w = store_plain_renamed_chapters(conn, plain); !w) return Fail(std::move(w.error()));
    if (older_snapshots) added_snapshots.insert(snapshot_of->begin(), snapshot_of->end());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const std::int64_t chapter_id = batch[i];
      auto& r = renamed[i];
      out.replaced += grouped.at(chapter_id).size();
      out.undo.chapters.push_back({chapter_id, snapshot_of->at(chapter_id), std::move(r.after_hash),
                                   std::move(r.positions)});
      changed_ids.push_back(chapter_id);
      changed_hits.push_back(std::move(r.hits));
    }
  }
  out.chapters = changed_ids.size();
  // Each chapter keeps its newest snapshots by id, the one just written among them.
  if (auto r = older_snapshots ? prune_rename_snapshots(conn, *older_snapshots, added_snapshots)
                               : prune_rename_snapshots(conn, changed_ids);
      !r)
    return Fail(std::move(r.error()));
  if (auto r = write_chapter_hits(conn, changed_ids, std::move(changed_hits)); !r)
    return Fail(std::move(r.error()));
  if (auto r = stamp_rename_undo(conn, out.undo); !r) return Fail(std::move(r.error()));
  return out;
}

namespace {

struct StoredMention {
  std::int64_t rowid = 0;
  mentions::MentionHit hit;
};

constexpr std::size_t kMostRows = 64;

// A statement over rows of `width` integers: `head`, the rows as
// "(?, ?, …)" one after another, then `tail`. There is a text for each of 1,
// 2, 4, … kMostRows rows, any count being a sum of them, so each is prepared
// once and kept in the connection's cache.
class RowsStatement {
 public:
  RowsStatement(std::string_view head, std::string_view tail, std::size_t width)
      : width_(width), texts_(kMostRows + 1) {
    std::string row = "(?";
    for (std::size_t i = 1; i < width; ++i) row += ", ?";
    row += ")";
    for (std::size_t n = 1; n <= kMostRows; n *= 2) {
      std::string sql(head);
      for (std::size_t i = 0; i < n; ++i) sql += (i ? ", " : "") + row;
      texts_[n] = sql + std::string(tail);
    }
  }

  // `values` holds the rows one after another.
  std::expected<void, AppError> run(db::Connection& conn,
                                    std::span<const std::int64_t> values) const {
    std::size_t rows = values.size() / width_;
    while (rows > 0) {
      std::size_t batch = kMostRows;
      while (batch > rows) batch /= 2;
      auto st = conn.cached(texts_[batch]);
      if (!st) return Fail(std::move(st.error()));
      for (std::size_t i = 0; i < batch * width_; ++i) st->bind(static_cast<int>(i + 1), values[i]);
      if (auto r = st->run(); !r) return r;
      values = values.subspan(batch * width_);
      rows -= batch;
    }
    return {};
  }

 private:
  std::size_t width_;
  std::vector<std::string> texts_;  // by row count
};

// Rows whose card stays: (rowid, start, end). No index covers the offsets.
const RowsStatement& move_rows() {
  static const RowsStatement kind(
      "UPDATE mentions SET start_offset = v.column2, end_offset = v.column3\n"
      "FROM (VALUES ",
      ") AS v WHERE mentions.rowid = v.column1", 3);
  return kind;
}
// Rows given another card: (rowid, card, start, end).
const RowsStatement& recard_rows() {
  static const RowsStatement kind(
      "UPDATE mentions SET entity_id = v.column2, start_offset = v.column3, "
      "end_offset = v.column4\nFROM (VALUES ",
      ") AS v WHERE mentions.rowid = v.column1", 4);
  return kind;
}
// (rowid)
const RowsStatement& delete_rows() {
  static const RowsStatement kind("DELETE FROM mentions WHERE rowid IN (VALUES ", ")", 1);
  return kind;
}
// (card, chapter, start, end), appended in the order given.
const RowsStatement& add_rows() {
  static const RowsStatement kind(
      "INSERT INTO mentions (entity_id, chapter_id, start_offset, end_offset) VALUES ", "", 4);
  return kind;
}

}  // namespace

namespace {

// What one chapter's rows need so that they hold exactly its new hits.
struct RowWrites {
  std::vector<std::int64_t> moved, recarded, deleted, added;
};

bool by_card_then_place(const mentions::MentionHit& a, const mentions::MentionHit& b) {
  return std::tie(a.entity_id, a.start, a.end) < std::tie(b.entity_id, b.start, b.end);
}

// A row that already holds a hit stays untouched, whatever its rowid; one of
// the same card takes another hit's offsets, which touches no index; only
// then is a row given another card, deleted, or a hit inserted. A name that
// comes in near a chapter's start so costs an insert, not a rewrite of every
// row after it. Rows of a chapter are a set: nothing reads them in rowid
// order.
void plan_chapter_rows(std::int64_t chapter_id, std::vector<StoredMention> rows,
                       std::vector<mentions::MentionHit> hits, RowWrites& out) {
  std::ranges::sort(rows, [](const StoredMention& a, const StoredMention& b) {
    return by_card_then_place(a.hit, b.hit);
  });
  std::ranges::sort(hits, by_card_then_place);
  // Rows and hits that find no equal, each still in card order.
  std::vector<StoredMention> free_rows;
  std::vector<mentions::MentionHit> free_hits;
  std::size_t r = 0, h = 0;
  while (r < rows.size() && h < hits.size()) {
    if (rows[r].hit == hits[h]) {
      ++r, ++h;
    } else if (by_card_then_place(rows[r].hit, hits[h])) {
      free_rows.push_back(rows[r++]);
    } else {
      free_hits.push_back(hits[h++]);
    }
  }
  free_rows.insert(free_rows.end(), rows.begin() + static_cast<std::ptrdiff_t>(r), rows.end());
  free_hits.insert(free_hits.end(), hits.begin() + static_cast<std::ptrdiff_t>(h), hits.end());

  std::vector<std::int64_t> spare_rows;
  std::vector<mentions::MentionHit> spare_hits;
  r = 0, h = 0;
  while (r < free_rows.size() && h < free_hits.size()) {
    const auto& was = free_rows[r];
    const auto& now = free_hits[h];
    if (was.hit.entity_id == now.entity_id) {
      out.moved.insert(out.moved.end(), {was.rowid, static_cast<std::int64_t>(now.start),
                                         static_cast<std::int64_t>(now.end)});
      ++r, ++h;
    } else if (was.hit.entity_id < now.entity_id) {
      spare_rows.push_back(free_rows[r++].rowid);
    } else {
      spare_hits.push_back(free_hits[h++]);
    }
  }
  for (; r < free_rows.size(); ++r) spare_rows.push_back(free_rows[r].rowid);
  spare_hits.insert(spare_hits.end(), free_hits.begin() + static_cast<std::ptrdiff_t>(h),
                    free_hits.end());

  const std::size_t paired = std::min(spare_rows.size(), spare_hits.size());
  for (std::size_t i = 0; i < paired; ++i)
    out.recarded.insert(out.recarded.end(), {spare_rows[i], spare_hits[i].entity_id,
                                             static_cast<std::int64_t>(spare_hits[i].start),
                                             static_cast<std::int64_t>(spare_hits[i].end)});
  out.deleted.insert(out.deleted.end(), spare_rows.begin() + static_cast<std::ptrdiff_t>(paired),
                     spare_rows.end());
  // New rows go in in start order.
  std::vector<mentions::MentionHit> fresh(spare_hits.begin() + static_cast<std::ptrdiff_t>(paired),
                                          spare_hits.end());
  std::ranges::sort(fresh, {}, &mentions::MentionHit::start);
  for (const auto& hit : fresh)
    out.added.insert(out.added.end(),
                     {hit.entity_id, chapter_id, static_cast<std::int64_t>(hit.start),
                      static_cast<std::int64_t>(hit.end)});
}

}  // namespace

namespace {

// The hits of each text, on a few threads when there is enough text.
std::vector<std::vector<mentions::MentionHit>> match_each(const mentions::MentionMatcher& matcher,
                                                          std::span<const std::string_view> texts) {
  std::vector<std::vector<mentions::MentionHit>> out(texts.size());
  std::size_t bytes = 0;
  for (const auto text : texts) bytes += text.size();
  run_shared(texts.size(), bytes,
             [&](std::size_t i) { out[i] = mentions::match_mentions(matcher, texts[i]); });
  return out;
}

}  // namespace

// A rename touches thousands of chapters, and a statement per row cost more
// than the rows themselves: so the stored rows are read in one statement,
// and the writes of all chapters go many rows per statement. `hits[i]` are
// chapter `ids[i]`'s, each chapter given once.
static std::expected<void, AppError> write_chapter_hits(
    db::Connection& conn, std::span<const std::int64_t> ids,
    std::vector<std::vector<mentions::MentionHit>> hits) {
  if (ids.empty()) return {};
  std::unordered_map<std::int64_t, std::size_t> slot;
  slot.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) slot.emplace(ids[i], i);
  // Through the chapter index a row costs a look-up in the table, about
  // twice a row of one walk of the whole table: past half the book's
  // chapters the walk costs less. Either way the rows are gathered inside
  // SQLite, five values a row.
  auto all_chapters = db::query_int64(conn, "SELECT count(*) FROM chapters");
  if (!all_chapters) return Fail(std::move(all_chapters.error()));
  const bool walk_all = static_cast<std::int64_t>(ids.size()) * 2 >= all_chapters->value_or(0);
  std::vector<std::int64_t> values;
  if (auto r = walk_all
                   ? db::append_int_rows(conn,
                                         "SELECT qs_int_rows(?1, chapter_id, rowid, "
                                         "entity_id, start_offset, end_offset) FROM mentions",
                                         values)
                   : db::append_int_rows(conn,
                                         "SELECT qs_int_rows(?1, chapter_id, rowid, "
                                         "entity_id, start_offset, end_offset) FROM mentions\n"
                                         "WHERE chapter_id IN (SELECT value FROM json_each(?2))",
                                         values, chapter_ids_json(ids));
      !r)
    return r;
  std::vector<std::vector<StoredMention>> stored(ids.size());
  for (std::size_t i = 0; i + 4 < values.size(); i += 5) {
    const auto at = slot.find(values[i]);
    if (at == slot.end()) continue;
    stored[at->second].push_back({values[i + 1],
                                  {values[i + 2], static_cast<std::size_t>(values[i + 3]),
                                   static_cast<std::size_t>(values[i + 4])}});
  }

  RowWrites writes;
  for (std::size_t i = 0; i < ids.size(); ++i)
    plan_chapter_rows(ids[i], std::move(stored[i]), std::move(hits[i]), writes);
  if (auto r = move_rows().run(conn, writes.moved); !r) return r;
  if (auto r = recard_rows().run(conn, writes.recarded); !r) return r;
  if (auto r = delete_rows().run(conn, writes.deleted); !r) return r;
  return add_rows().run(conn, writes.added);
}

std::expected<void, AppError> reindex_renamed_chapters(db::Connection& conn,
                                                       std::span<const ChapterText> chapters) {
  if (chapters.empty()) return {};
  auto matcher = mentions::current_mention_matcher(conn);
  if (!matcher) return Fail(std::move(matcher.error()));
  // A chapter given twice ends as its last text says.
  std::unordered_map<std::int64_t, std::size_t> slot;
  slot.reserve(chapters.size());
  std::vector<std::int64_t> ids;
  std::vector<std::string_view> texts;
  for (const auto& [chapter_id, text] : chapters) {
    const auto [at, added] = slot.try_emplace(chapter_id, ids.size());
    if (added) {
      ids.push_back(chapter_id);
      texts.emplace_back(text);
    } else {
      texts[at->second] = text;
    }
  }
  return write_chapter_hits(conn, ids, match_each(**matcher, texts));
}

json::OrderedJson rename_outcome_json(const RenameOutcome& outcome) {
  json::OrderedJson out = json::OrderedJson::object();
  out["chapters"] = outcome.chapters;
  out["replaced"] = outcome.replaced;
  out["undo"] = rename_undo_to_value(outcome.undo);
  return out;
}

}  // namespace quillstead::rename
