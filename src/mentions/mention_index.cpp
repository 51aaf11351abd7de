#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

#include "mentions/mentions.h"

namespace quillstead::mentions {

namespace {

struct StoredMention {
  std::int64_t rowid = 0;
  MentionHit hit;
};

std::expected<std::vector<StoredMention>, AppError> stored_mentions(db::Connection& conn,
                                                                    std::int64_t chapter_id) {
  std::vector<StoredMention> out;
  if (auto walked = db::for_each_row(
          conn,
          "SELECT rowid, entity_id, start_offset, end_offset FROM mentions WHERE chapter_id = ?1 "
          "ORDER BY rowid",
          [&](const db::Statement& row) {
            out.push_back({row.int64(0),
                           {row.int64(1), static_cast<std::size_t>(row.int64(2)),
                            static_cast<std::size_t>(row.int64(3))}});
          },
          chapter_id);
      !walked)
    return std::unexpected(walked.error());
  return out;
}

// Runs the cached statement `sql` with 64-bit integer parameters.
template <class... Ints>
std::expected<void, AppError> run_cached(db::Connection& conn, std::string_view sql,
                                         Ints... values) {
  auto st = conn.cached(sql);
  if (!st) return std::unexpected(st.error());
  int index = 0;
  (st->bind(++index, static_cast<std::int64_t>(values)), ...);
  return st->run();
}

}  // namespace

// The stored rows are rewritten in place, pairing them with the new hits in
// order: an edit mostly shifts the same cards' offsets, which touches no
// index at all, and a changed card rewrites one index entry instead of the
// table row and both index entries a delete and an insert cost. Rows beyond
// the hits are deleted, hits beyond the rows inserted, so rowid order stays
// start order.
std::expected<void, AppError> reindex_chapter_mentions(db::Connection& conn,
                                                       const MentionMatcher& matcher,
                                                       std::int64_t chapter_id,
                                                       std::string_view text) {
  const auto hits = match_mentions(matcher, text);
  auto stored = stored_mentions(conn, chapter_id);
  if (!stored) return std::unexpected(stored.error());
  // Rows that hold exactly the hits stay, in whatever order their rowids
  // put them: a rename appends the rows it adds.
  if (stored->size() == hits.size()) {
    const auto key = [](const MentionHit& h) { return std::tie(h.start, h.end, h.entity_id); };
    std::vector<MentionHit> held;
    held.reserve(stored->size());
    for (const auto& row : *stored) held.push_back(row.hit);
    std::ranges::sort(held, {}, key);
    auto wanted = hits;
    std::ranges::sort(wanted, {}, key);
    if (held == wanted) return {};
  }
  const std::size_t paired = std::min(stored->size(), hits.size());
  for (std::size_t i = 0; i < paired; ++i) {
    const auto& was = (*stored)[i];
    const auto& now = hits[i];
    if (was.hit == now) continue;
    auto r = was.hit.entity_id == now.entity_id
                 ? run_cached(conn,
                              "UPDATE mentions SET start_offset = ?1, end_offset = ?2 "
                              "WHERE rowid = ?3",
                              now.start, now.end, was.rowid)
                 : run_cached(conn,
                              "UPDATE mentions SET entity_id = ?1, start_offset = ?2, "
                              "end_offset = ?3 WHERE rowid = ?4",
                              now.entity_id, now.start, now.end, was.rowid);
    if (!r) return r;
  }
  for (std::size_t i = paired; i < stored->size(); ++i)
    if (auto r = run_cached(conn, "DELETE FROM mentions WHERE rowid = ?1", (*stored)[i].rowid); !r)
      return r;
  for (std::size_t i = paired; i < hits.size(); ++i)
    if (auto r = run_cached(conn,
                            "INSERT INTO mentions (entity_id, chapter_id, start_offset, "
                            "end_offset) VALUES (?1, ?2, ?3, ?4)",
                            hits[i].entity_id, chapter_id, hits[i].start, hits[i].end);
        !r)
      return r;
  return {};
}

namespace {

struct ChapterRow {
  std::int64_t chapter_id = 0;
  MentionHit hit;
};

// The rows `sql` gathers as (chapter, card, start, end), in the order it
// visits them, appended to `rows`: walks of the whole table read them inside
// SQLite, as a step per row costs more than the row.
template <class... Args>
std::expected<void, AppError> append_stored_rows(db::Connection& conn, std::string_view sql,
                                                 std::vector<ChapterRow>& rows,
                                                 const Args&... args) {
  std::vector<std::int64_t> values;
  values.reserve(4 * rows.capacity());
  if (auto read = db::append_int_rows(conn, sql, values, args...); !read)
    return std::unexpected(read.error());
  rows.reserve(rows.size() + values.size() / 4);
  for (std::size_t i = 0; i + 3 < values.size(); i += 4)
    rows.push_back({values[i],
                    {values[i + 1], static_cast<std::size_t>(values[i + 2]),
                     static_cast<std::size_t>(values[i + 3])}});
  return {};
}

// Every stored row in chapter order, rowid order within a chapter: one
// walk of the table instead of a look-up per chapter.
std::expected<std::vector<ChapterRow>, AppError> all_stored_rows(db::Connection& conn) {
  std::vector<ChapterRow> rows;
  if (auto read = append_stored_rows(conn,
                                     "SELECT qs_int_rows(?1, chapter_id, entity_id, start_offset, "
                                     "end_offset) FROM mentions",
                                     rows);
      !read)
    return std::unexpected(read.error());
  // A table indexed chapter by chapter mostly is in order already.
  if (!std::ranges::is_sorted(rows, {}, &ChapterRow::chapter_id))
    std::ranges::stable_sort(rows, {}, &ChapterRow::chapter_id);
  return rows;
}

using StoredIt = std::vector<ChapterRow>::const_iterator;

// A run of chapters read in id order, their texts end to end in one buffer.
struct Block {
  struct Chapter {
    std::int64_t id = 0;
    std::size_t begin = 0;
    std::size_t size = 0;
    StoredIt stored_begin;
    StoredIt stored_end;
    bool changed = false;
  };
  std::string text;
  std::vector<Chapter> chapters;
  std::exception_ptr failure;
  bool matched = false;

  std::string_view text_of(const Chapter& c) const {
    return std::string_view(text).substr(c.begin, c.size);
  }
};

// Compares chapters' hits with their stored rows on a few threads while the
// caller goes on reading; the database stays with the caller's thread. The
// matcher and the stored rows are only read here.
class BlockMatcher {
 public:
  explicit BlockMatcher(const MentionMatcher& matcher) : matcher_(matcher) {}
  BlockMatcher(const BlockMatcher&) = delete;
  BlockMatcher& operator=(const BlockMatcher&) = delete;
  ~BlockMatcher() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) t.join();
  }

  // Enough blocks read ahead to keep every thread busy, few enough that a
  // book's text is never held whole.
  bool full() const { return blocks_.size() >= 4 * thread_limit(); }
  bool idle() const { return blocks_.empty(); }

  void push(std::unique_ptr<Block> block) {
    {
      std::lock_guard lock(mutex_);
      blocks_.push_back(std::move(block));
      ++unclaimed_;
    }
    if (threads_.size() < std::min(blocks_.size(), thread_limit()))
      threads_.emplace_back([this] { work(); });
    work_.notify_one();
  }

  // The oldest block once its chapters are compared; rethrows what a thread
  // ran into.
  std::unique_ptr<Block> pop() {
    std::unique_lock lock(mutex_);
    // Rather than wait, the caller matches what no thread has taken yet: on
    // a busy machine the threads may not run for a while.
    while (!blocks_.front()->matched && unclaimed_ > 0) match_next(lock);
    done_.wait(lock, [&] { return blocks_.front()->matched; });
    auto block = std::move(blocks_.front());
    blocks_.pop_front();
    lock.unlock();
    if (block->failure) std::rethrow_exception(block->failure);
    return block;
  }

 private:
  static std::size_t thread_limit() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  }

  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      work_.wait(lock, [&] { return stopping_ || unclaimed_ > 0; });
      if (stopping_) return;
      match_next(lock);
    }
  }

  // Takes the oldest block no one has taken and compares it unlocked.
  void match_next(std::unique_lock<std::mutex>& lock) {
    Block& block = *blocks_[blocks_.size() - unclaimed_];
    --unclaimed_;
    lock.unlock();
    try {
      for (auto& c : block.chapters)
        c.changed = !std::ranges::equal(match_mentions(matcher_, block.text_of(c)),
                                        std::ranges::subrange(c.stored_begin, c.stored_end), {}, {},
                                        &ChapterRow::hit);
    } catch (...) {
      block.failure = std::current_exception();
    }
    lock.lock();
    block.matched = true;
    done_.notify_all();
  }

  const MentionMatcher& matcher_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<std::unique_ptr<Block>> blocks_;  // in chapter order, the caller's to pop
  std::size_t unclaimed_ = 0;                  // the newest blocks no one has taken yet
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Chapters go to the threads in blocks of about this much text.
constexpr std::size_t kBlockBytes = 256 * 1024;

}  // namespace

namespace {

// What one reader found in its share of the chapters.
struct SliceFindings {
  std::vector<std::int64_t> changed;  // chapters whose hits differ from their rows, ascending
  std::vector<std::int64_t> gone;     // chapter ids of rows without a chapter, ascending
};

// Chapters lo ≤ id ≤ hi read in id order, each one's hits compared with its
// stored rows; `rows` are the rows of those ids, in chapter order.
std::expected<SliceFindings, AppError> compare_slice(db::Connection& reader,
                                                     const MentionMatcher& matcher, std::int64_t lo,
                                                     std::int64_t hi,
                                                     std::span<const ChapterRow> rows) {
  SliceFindings found;
  auto next = rows.begin();
  const auto pass_up_to = [&](std::int64_t id) {
    for (; next != rows.end() && next->chapter_id < id; ++next)
      if (found.gone.empty() || found.gone.back() != next->chapter_id)
        found.gone.push_back(next->chapter_id);
  };
  std::vector<MentionHit> hits;
  const auto visit = [&](const db::Statement& chapter) {
    const std::int64_t id = chapter.int64(0);
    pass_up_to(id);
    const auto own_begin = next;
    while (next != rows.end() && next->chapter_id == id) ++next;
    match_mentions_into(matcher, chapter.text_view(1), hits);
    if (!std::ranges::equal(hits, std::ranges::subrange(own_begin, next), {}, {}, &ChapterRow::hit))
      found.changed.push_back(id);
  };
  if (auto r = db::for_each_row(
          reader, "SELECT id, content FROM chapters WHERE id >= ?1 AND id <= ?2 ORDER BY id", visit,
          lo, hi);
      !r)
    return std::unexpected(r.error());
  pass_up_to(std::numeric_limits<std::int64_t>::max());
  if (next != rows.end()) found.gone.push_back(next->chapter_id);  // rows of the very last id
  return found;
}

// Where share k of `shares` begins in first..last, split by value.
std::int64_t share_start(std::int64_t first, std::int64_t last, std::size_t k, std::size_t shares) {
  const auto span = static_cast<__int128>(last) - first + 1;
  return static_cast<std::int64_t>(first +
                                   span * static_cast<__int128>(k) / static_cast<__int128>(shares));
}

// What the readers found, piece by piece in chapter order, and how many
// connections read.
struct ReadersFound {
  std::vector<SliceFindings> pieces;
  std::size_t connections = 0;
};

// The book's committed state read on connections of its own, the caller's
// thread one of them: first the stored rows in table order, then, with each
// piece of them put in chapter order, the chapters, compared with their
// rows. Both are cut into more pieces than there are connections, and each
// connection takes the next piece no one has taken: on a busy machine a
// thread that is held up holds up one small piece, not a share of the book.
// None when the file has no path or a reader fails: the caller then reads
// alone.
std::optional<ReadersFound> compare_on_readers(db::Connection& conn, const MentionMatcher& matcher,
                                               const RebuildReaders& how) {
  const char* file = sqlite3_db_filename(conn.raw(), "main");
  if (!file || !*file) return std::nullopt;
  using Bounds = std::array<std::int64_t, 3>;
  const auto read_bounds = [&](std::string_view sql) {
    return db::query_one(conn, sql, [](const db::Statement& r) {
      return Bounds{r.int64(0), r.int64(1), r.int64(2)};
    });
  };
  // Each aggregate its own query: together they would walk the whole table.
  auto chapters = read_bounds(
      "SELECT (SELECT min(id) FROM chapters), (SELECT max(id) FROM chapters), "
      "(SELECT count(*) FROM chapters)");
  auto rows =
      read_bounds("SELECT (SELECT min(rowid) FROM mentions), (SELECT max(rowid) FROM mentions), 0");
  if (!chapters || !*chapters || (**chapters)[2] < how.least_chapters || !rows || !*rows)
    return std::nullopt;
  // A share smaller than this costs more in threads and connections than it
  // saves; the waits behind a busy machine's other work are most of that.
  constexpr std::int64_t kChaptersPerShare = 1250;
  const std::size_t shares =
      how.readers ? 1 + how.readers
                  : std::min(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8),
                             static_cast<std::size_t>(
                                 std::max<std::int64_t>((**chapters)[2] / kChaptersPerShare, 1)));
  if (shares < 2) return std::nullopt;
  constexpr std::size_t kPiecesPerShare = 4;
  const std::size_t pieces = shares * kPiecesPerShare;
  const auto piece_bounds = [&](const Bounds& b, std::size_t k) {
    const std::int64_t lo =
        k == 0 ? std::numeric_limits<std::int64_t>::min() : share_start(b[0], b[1], k, pieces);
    const std::int64_t hi = k + 1 == pieces ? std::numeric_limits<std::int64_t>::max()
                                            : share_start(b[0], b[1], k + 1, pieces) - 1;
    return std::pair(lo, hi);
  };

  std::vector<std::vector<ChapterRow>> parts(pieces);
  std::vector<std::optional<SliceFindings>> found(pieces);
  std::atomic<std::size_t> next_rows{0};
  std::atomic<std::size_t> next_chapters{0};
  std::atomic<bool> failed{false};
  // The chapters wait for every piece of rows, not for every thread: one
  // that a busy machine starts late finds the rows taken and holds up no one.
  std::mutex rows_mutex;
  std::condition_variable rows_read;
  std::size_t rows_done = 0;
  const auto row_piece_done = [&] {
    {
      std::lock_guard lock(rows_mutex);
      ++rows_done;
    }
    rows_read.notify_all();
  };
  // A failure ends every wait: the pieces it leaves are never read.
  const auto fail = [&] {
    {
      std::lock_guard lock(rows_mutex);
      failed = true;
    }
    rows_read.notify_all();
  };
  const auto wait_for_rows = [&] {
    std::unique_lock lock(rows_mutex);
    rows_read.wait(lock, [&] { return rows_done == pieces || failed; });
  };
  const auto read_rows = [&](db::Connection& reader, std::size_t k) {
    const auto [lo, hi] = piece_bounds(**rows, k);
    // Filled here and moved in once read: the parts' headers lie side by
    // side, and growing them in place from several threads would have each
    // thread's writes take the others' cache lines away.
    std::vector<ChapterRow> part;
    // Room for every rowid of the piece, as a table indexed in one go has.
    part.reserve(static_cast<std::size_t>(std::clamp<__int128>(
        static_cast<__int128>(std::min(hi, (**rows)[1])) - std::max(lo, (**rows)[0]) + 1, 0,
        1 << 20)));
    if (!append_stored_rows(reader,
                            "SELECT qs_int_rows(?1, chapter_id, entity_id, start_offset, "
                            "end_offset) FROM mentions WHERE rowid >= ?2 AND rowid <= ?3",
                            part, lo, hi))
      return false;
    // A table indexed chapter by chapter mostly is in order already; a
    // stable sort keeps each chapter's rows in rowid order.
    if (!std::ranges::is_sorted(part, {}, &ChapterRow::chapter_id))
      std::ranges::stable_sort(part, {}, &ChapterRow::chapter_id);
    parts[k] = std::move(part);
    return true;
  };
  const auto compare_chapters = [&](db::Connection& reader, std::size_t k) {
    const auto [lo, hi] = piece_bounds(**chapters, k);
    // The rows of these chapters from every part, in part order and so in
    // rowid order within a chapter, as one stable sort of the whole table
    // would have them.
    std::vector<std::span<const ChapterRow>> spans;
    std::size_t count = 0;
    for (const auto& p : parts) {
      const auto begin = std::ranges::lower_bound(p, lo, {}, &ChapterRow::chapter_id);
      const auto end = std::ranges::upper_bound(begin, p.end(), hi, {}, &ChapterRow::chapter_id);
      if (begin == end) continue;
      spans.emplace_back(begin, end);
      count += spans.back().size();
    }
    std::vector<ChapterRow> gathered;
    std::span<const ChapterRow> own_rows;
    if (spans.size() == 1) {
      own_rows = spans.front();
    } else {
      gathered.reserve(count);
      for (const auto piece : spans) gathered.insert(gathered.end(), piece.begin(), piece.end());
      if (!std::ranges::is_sorted(gathered, {}, &ChapterRow::chapter_id))
        std::ranges::stable_sort(gathered, {}, &ChapterRow::chapter_id);
      own_rows = gathered;
    }
    auto f = compare_slice(reader, matcher, lo, hi, own_rows);
    if (!f) return false;
    found[k] = std::move(*f);
    return true;
  };
  const auto read_share = [&](std::size_t k) noexcept {
    // Share 0 is read on the caller's connection, whose cache is warm: it
    // has written nothing, so it sees what the readers see.
    std::optional<db::Connection> own;
    std::optional<db::Transaction> tx;
    db::Connection* reader = k == 0 ? &conn : nullptr;
    bool sound = true;  // a reader that ran into nothing goes back for the next rebuild
    const auto give_back = [&] {
      tx.reset();
      try {
        if (own && sound) conn.give_back_reader(std::move(*own));
      } catch (...) {
        // Not kept: the next rebuild opens another.
      }
    };
    try {
      if (k != 0) {
        own = conn.take_reader();
        if (own) {
          // The caller holds the write lock, which leaves reading free: a
          // busy file means something else is going on, and the caller
          // reads alone rather than wait.
          own->set_busy_timeout(0);
          if (auto begun = db::Transaction::begin_deferred(*own, db::Deferred::ReadOnly)) {
            tx.emplace(std::move(*begun));
            reader = &*own;
          } else {
            sound = false;
          }
        }
      }
      if (!reader) fail();
      for (std::size_t piece; !failed && (piece = next_rows++) < pieces;) {
        if (!read_rows(*reader, piece)) fail();
        row_piece_done();
      }
    } catch (...) {
      fail();
    }
    if (failed) sound = false;
    wait_for_rows();
    if (failed) {
      give_back();
      return;
    }
    try {
      for (std::size_t piece; !failed && (piece = next_chapters++) < pieces;)
        if (!compare_chapters(*reader, piece)) failed = true;
    } catch (...) {
      // A piece left empty sends the caller back to reading alone.
      failed = true;
    }
    if (failed) sound = false;
    give_back();
  };
  {
    std::vector<std::jthread> threads;
    threads.reserve(shares - 1);
    for (std::size_t k = 1; k < shares; ++k) {
      try {
        threads.emplace_back(read_share, k);
      } catch (...) {
        // Fewer threads than shares: the caller reads alone instead.
        fail();
        break;
      }
    }
    read_share(0);
  }
  ReadersFound out;
  out.connections = shares;
  for (auto& f : found) {
    if (!f) return std::nullopt;
    out.pieces.push_back(std::move(*f));
  }
  return out;
}

std::expected<void, AppError> mark_index_current(db::Connection& conn) {
  // Left alone when it already says so: a rebuild that changed no row then
  // dirties no page, and its commit writes nothing.
  if (auto r = db::execute(conn,
                           "INSERT INTO meta (key, value) VALUES (?1, ?2)\n"
                           "ON CONFLICT(key) DO UPDATE SET value = excluded.value\n"
                           "WHERE value IS NOT excluded.value",
                           "mention_index_version", "1");
      !r)
    return std::unexpected(r.error());
  return {};
}

// Everything on the caller's connection, below.
std::expected<void, AppError> rebuild_with(db::Connection& conn, const MentionMatcher& matcher);

}  // namespace

std::expected<std::size_t, AppError> rebuild_mention_index(db::Connection& conn,
                                                           const db::ChangeMark& begun,
                                                           const RebuildReaders& how) {
  // The readers see the file as committed: that is what the caller sees only
  // while it holds the write lock and has changed nothing since it began.
  const bool unwritten = begun.connection != 0 && conn.change_mark() == begun &&
                         sqlite3_txn_state(conn.raw(), "main") == SQLITE_TXN_WRITE;
  auto entities = load_mention_entities(conn);
  if (!entities) return std::unexpected(entities.error());
  const auto matcher = build_mention_matcher(*entities);
  if (unwritten) {
    if (auto read = compare_on_readers(conn, matcher, how)) {
      // The same writes in the same order as the walk below makes, so the
      // rows and their rowids come out the same.
      for (const auto& piece : read->pieces)
        for (const std::int64_t id : piece.changed) {
          auto text = db::query_text(conn, "SELECT content FROM chapters WHERE id = ?1", id);
          if (!text) return std::unexpected(text.error());
          if (auto r = reindex_chapter_mentions(conn, matcher, id, text->value_or("")); !r)
            return std::unexpected(r.error());
        }
      for (const auto& piece : read->pieces)
        for (const std::int64_t chapter : piece.gone)
          if (auto r = db::execute(conn, "DELETE FROM mentions WHERE chapter_id = ?1", chapter); !r)
            return std::unexpected(r.error());
      if (auto r = mark_index_current(conn); !r) return std::unexpected(r.error());
      return read->connections;
    }
  }
  if (auto r = rebuild_with(conn, matcher); !r) return std::unexpected(r.error());
  return 0;
}

namespace {

std::expected<void, AppError> rebuild_with(db::Connection& conn, const MentionMatcher& matcher) {
  // Chapter by chapter rather than emptying the table: a change of names
  // leaves the rows of most chapters as they are, and those then cost a
  // comparison instead of a delete and an insert per row.
  auto stored = all_stored_rows(conn);
  if (!stored) return std::unexpected(stored.error());
  StoredIt next = stored->cbegin();
  // Rows whose chapter is gone (a cascade never runs while foreign keys are
  // off) are the ones the walk in id order passes over.
  std::vector<std::int64_t> gone;
  const auto pass_up_to = [&](std::int64_t id) {
    for (; next != stored->cend() && next->chapter_id < id; ++next)
      if (gone.empty() || gone.back() != next->chapter_id) gone.push_back(next->chapter_id);
  };

  BlockMatcher matching(matcher);
  const auto rewrite_changed = [&](const Block& block) -> std::expected<void, AppError> {
    for (const auto& c : block.chapters)
      if (c.changed)
        if (auto r = reindex_chapter_mentions(conn, matcher, c.id, block.text_of(c)); !r) return r;
    return {};
  };
  // Compared blocks are filled again: fresh buffers of this size would each
  // cost the page faults of their first touch.
  std::vector<std::unique_ptr<Block>> spare;
  const auto fresh_block = [&] {
    if (spare.empty()) return std::make_unique<Block>();
    auto block = std::move(spare.back());
    spare.pop_back();
    block->text.clear();
    block->chapters.clear();
    block->matched = false;
    return block;
  };
  const auto rewrite_oldest = [&]() -> std::expected<void, AppError> {
    auto block = matching.pop();
    if (auto r = rewrite_changed(*block); !r) return r;
    spare.push_back(std::move(block));
    return {};
  };
  auto filling = fresh_block();
  const auto hand_over = [&]() -> std::expected<void, AppError> {
    matching.push(std::exchange(filling, fresh_block()));
    return matching.full() ? rewrite_oldest() : std::expected<void, AppError>{};
  };
  const auto visit = [&](const db::Statement& row) -> std::expected<void, AppError> {
    const std::int64_t id = row.int64(0);
    const std::string_view text = row.text_view(1);
    pass_up_to(id);
    const StoredIt own_begin = next;
    while (next != stored->cend() && next->chapter_id == id) ++next;
    filling->chapters.push_back({id, filling->text.size(), text.size(), own_begin, next});
    filling->text.append(text);
    return filling->text.size() >= kBlockBytes ? hand_over() : std::expected<void, AppError>{};
  };
  if (auto r = db::for_each_row(conn, "SELECT id, content FROM chapters ORDER BY id", visit); !r)
    return r;
  if (!filling->chapters.empty())
    if (auto r = hand_over(); !r) return r;
  while (!matching.idle())
    if (auto r = rewrite_oldest(); !r) return r;
  pass_up_to(std::numeric_limits<std::int64_t>::max());
  if (next != stored->cend()) gone.push_back(next->chapter_id);  // rows of the very last id
  for (const std::int64_t chapter : gone)
    if (auto r = db::execute(conn, "DELETE FROM mentions WHERE chapter_id = ?1", chapter); !r)
      return std::unexpected(r.error());
  return mark_index_current(conn);
}

}  // namespace

std::expected<void, AppError> rebuild_mention_index(db::Connection& conn) {
  auto entities = load_mention_entities(conn);
  if (!entities) return std::unexpected(entities.error());
  return rebuild_with(conn, build_mention_matcher(*entities));
}

}  // namespace quillstead::mentions
