/*
 * Reads the registry from the database, whole or narrowed to one chapter and what links to it,
 * into a view that is then written as JSON. Clues and reveals load first, because their ids decide
 * which links are kept; anchors of deleted drafts are filtered out along the way. Each remaining
 * anchor is then located in its chapter's current text and given a state, and in the whole view a
 * lost one also gets a hint about where to go next. Anchors are put in reading order last, after
 * which links are marked live from the anchors' final data. All the queries run in one
 * transaction, and chapter texts are shared through one cache.
 */
#include "foreshadow/registry_view.h"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "foreshadow/passages.h"
#include "json/writer_lists.h"
#include "text/aho_corasick.h"
#include "text/utf8.h"

namespace quillstead::foreshadow {
namespace {

using IdSet = std::unordered_set<std::int64_t>;
using json::member;

// What a chapter view reads: the clues and reveals with a passage in chapter
// ?1, those at the other end of their links, and every passage of them all.
constexpr std::string_view kChapterScope =
    "WITH local_anchors AS (SELECT id FROM foreshadow_registry_anchors WHERE chapter_ref = ?1), "
    "local_clues AS (SELECT clue_id AS id FROM foreshadow_registry_clue_sources "
    "WHERE anchor_id IN local_anchors), "
    "local_reveals AS (SELECT id FROM foreshadow_registry_reveals WHERE anchor_id IN "
    "local_anchors), "
    "nearby_links AS (SELECT clue_id, reveal_id, kind, reason FROM foreshadow_registry_links "
    "WHERE clue_id IN local_clues UNION SELECT clue_id, reveal_id, kind, reason "
    "FROM foreshadow_registry_links WHERE reveal_id IN local_reveals), "
    "nearby_clues AS (SELECT id FROM local_clues UNION SELECT clue_id FROM nearby_links), "
    "nearby_reveals AS (SELECT id FROM local_reveals UNION SELECT reveal_id FROM nearby_links), "
    "nearby_anchors AS (SELECT anchor_id FROM foreshadow_registry_clue_sources "
    "WHERE clue_id IN nearby_clues UNION SELECT anchor_id FROM foreshadow_registry_reveals "
    "WHERE id IN nearby_reveals) ";

// The inner join on chapters matters: an anchor with no chapter row behind it is not hidden by
// this query. It stays in the view and is reported as deleted, while an anchor in a deleted draft
// vanishes from the view altogether.
constexpr std::string_view kHiddenAnchors =
    "SELECT a.id FROM foreshadow_registry_anchors a JOIN chapters c ON c.id = a.chapter_ref "
    "JOIN drafts d ON d.id = c.draft_id WHERE d.deleted_at IS NOT NULL";

// One row per source of a clue, so the due columns repeat on each row of the same clue. load_clues
// reads columns by number, with the due date starting at index 2, so the column order must stay as
// it is.
constexpr std::string_view kClueColumns =
    "SELECT s.clue_id,s.anchor_id,c.due_chapter_id,c.due_ordinal,c.due_source "
    "FROM foreshadow_registry_clue_sources s JOIN foreshadow_registry_clues c ON c.id=s.clue_id";
// The comparison yields 0 for the member whose id is the clue's own, so that row sorts first and
// the rest follow by member id: clue 5 with members 3, 5 and 9 comes out as 5, 3, 9. load_clues
// needs the rows of one clue side by side and takes its main anchor from the first.
constexpr std::string_view kClueOrder = "ORDER BY s.clue_id,s.member_id!=s.clue_id,s.member_id";

// Reads chapters rather than live_chapters, since the lost chapter must itself be in the list to
// mark the starting place. Chapters without a volume come last. If the row of ?1 is gone, the
// subquery is null and the list is empty.
constexpr std::string_view kLostChapterCatalogue =
    "SELECT c.id FROM chapters c LEFT JOIN volumes v ON v.id = c.volume_id "
    "WHERE c.draft_id = (SELECT draft_id FROM chapters WHERE id = ?1) "
    "ORDER BY v.id IS NULL, v.sort, v.id, c.sort, c.id";

// Where a live chapter stands in reading order, and its draft.
std::optional<ChapterPlace> chapter_place(const ChapterPositions& positions, std::int64_t id) {
  const auto it = positions.index.find(id);
  if (it == positions.index.end()) return std::nullopt;
  return it->second;
}

// A chapter the cache already holds, without loading it.
const CachedChapter* peek_cached_chapter(const ChapterCache& cache, std::int64_t id) {
  // Null here means only that the chapter has not been loaded, not that it does not exist.
  const auto it = cache.chapters.find(id);
  return it != cache.chapters.end() ? &it->second : nullptr;
}

// `whole` for the whole registry; for a chapter view, `in_chapter` after the
// chapter's scope, with the chapter bound to ?1.
db::Result<db::Statement> prepare_scoped(db::Connection& conn, std::optional<std::int64_t> chapter,
                                         std::string_view whole, std::string_view in_chapter) {
  std::string sql;
  if (chapter) {
    sql.append(kChapterScope);
    sql.append(in_chapter);
  } else {
    sql.append(whole);
  }
  auto stmt = conn.prepare(sql);
  // Only the chapter form contains ?1; the whole form has nothing to bind. A failed prepare is
  // passed on to the caller untouched.
  if (stmt && chapter) stmt->bind(1, *chapter);
  return stmt;
}

std::expected<IdSet, AppError> hidden_anchors(db::Connection& conn) {
  IdSet hidden;
  auto walked = db::for_each_row(conn, kHiddenAnchors,
                                 [&](const db::Statement& row) { hidden.insert(row.int64(0)); });
  if (!walked) return std::unexpected(walked.error());
  return hidden;
}

// Folds the ordered source rows into one ClueView per clue, starting a new one whenever the clue
// id changes.
std::expected<std::vector<ClueView>, AppError> load_clues(db::Connection& conn,
                                                          std::optional<std::int64_t> chapter,
                                                          const IdSet& hidden) {
  std::string whole(kClueColumns);
  whole.append(" ").append(kClueOrder);
  std::string local(kClueColumns);
  // The filter is on the clue, not on the anchor, so a nearby clue brings its sources from other
  // chapters too.
  local.append(" WHERE s.clue_id IN nearby_clues ").append(kClueOrder);
  auto stmt = prepare_scoped(conn, chapter, whole, local);
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<ClueView> clues;
  auto walked =
      db::for_each_row(*stmt, [&](const db::Statement& row) -> std::expected<void, AppError> {
        const auto clue_id = row.int64(0);
        const auto anchor_id = row.int64(1);
        // Skipping the row before a clue is opened has two effects: a clue whose anchors are all
        // hidden does not appear, and one whose first anchor is hidden takes its next visible one
        // as main anchor.
        if (hidden.contains(anchor_id)) return {};
        if (clues.empty() || clues.back().id != clue_id) {
          auto date = read_due_columns(row, 2);
          if (!date) return std::unexpected(std::move(date.error()));
          ClueView clue;
          clue.id = clue_id;
          clue.anchor_id = anchor_id;
          clue.date = std::move(*date);
          clues.push_back(std::move(clue));
        }
        clues.back().anchor_ids.push_back(anchor_id);
        return {};
      });
  if (!walked) return std::unexpected(walked.error());
  return clues;
}

std::expected<std::vector<RevealView>, AppError> load_reveals(db::Connection& conn,
                                                              std::optional<std::int64_t> chapter,
                                                              const IdSet& hidden) {
  auto stmt = prepare_scoped(
      conn, chapter,
      "SELECT id, title, kind, anchor_id FROM foreshadow_registry_reveals ORDER BY id",
      "SELECT id, title, kind, anchor_id FROM foreshadow_registry_reveals "
      "WHERE id IN nearby_reveals ORDER BY id");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<RevealView> reveals;
  auto walked = db::for_each_row(*stmt, [&](const db::Statement& row) {
    RevealView reveal{row.int64(0), row.text(1), row.text(2), row.optional_int64(3)};
    // A reveal without an anchor has no draft to be hidden with, so it stays.
    if (reveal.anchor_id && hidden.contains(*reveal.anchor_id)) return;
    reveals.push_back(std::move(reveal));
  });
  if (!walked) return std::unexpected(walked.error());
  return reveals;
}

// Keeps links whose two ends are both in the loaded view. Each starts as not live;
// load_registry_view settles that once the anchors have been located.
std::expected<std::vector<LinkView>, AppError> load_links(db::Connection& conn,
                                                          std::optional<std::int64_t> chapter,
                                                          const IdSet& clues,
                                                          const IdSet& reveals) {
  auto stmt =
      prepare_scoped(conn, chapter,
                     "SELECT clue_id, reveal_id, kind, reason FROM foreshadow_registry_links "
                     "ORDER BY clue_id, reveal_id",
                     "SELECT clue_id, reveal_id, kind, reason FROM nearby_links "
                     "ORDER BY clue_id, reveal_id");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<LinkView> links;
  auto walked = db::for_each_row(*stmt, [&](const db::Statement& row) {
    LinkView link{row.int64(0), row.int64(1), row.text(2), row.text(3), false};
    // A link whose clue or reveal was hidden must go as well: load_registry_view looks both ends
    // up with at(), which throws on an id that is not there.
    if (!clues.contains(link.clue_id) || !reveals.contains(link.reveal_id)) return;
    links.push_back(std::move(link));
  });
  if (!walked) return std::unexpected(walked.error());
  return links;
}

std::expected<std::vector<AnchorRow>, AppError> load_anchors(db::Connection& conn,
                                                             std::optional<std::int64_t> chapter) {
  std::string select("SELECT ");
  select.append(kAnchorRowColumns).append(kAnchorRowsFrom);
  if (!chapter) return load_all_anchor_rows(conn, select);
  std::string sql(kChapterScope);
  sql.append(select).append(" WHERE a.id IN nearby_anchors");
  return load_anchor_rows(conn, sql, *chapter);
}

bool contains_text(std::string_view text, std::string_view needle) {
  // An empty needle is found in any text, so without the first test a passage with no quote would
  // count as still present.
  return !needle.empty() && text.find(needle) != std::string_view::npos;
}

// A deleted passage of a live chapter that may have been moved into another
// chapter of the same draft: found only when its text stands exactly once in
// exactly one other chapter.
struct MoveSearch {
  std::size_t anchor = 0;  // index in the view's anchors
  std::int64_t own_chapter = 0;
  std::optional<LocatedQuote> found;
  bool settled = false;  // no passage, whatever the remaining chapters hold
};

// One pass over the live chapters of each draft that has such passages, each
// text read once and not kept. All the draft's lost quotes are looked for
// together, so a chapter costs one walk of its text however many passages
// were lost; a quote that turns out ambiguous is dropped.
std::expected<void, AppError> find_moved_passages(
    db::Connection& conn, const ChapterCache& cache, std::vector<AnchorView>& anchors,
    std::map<std::int64_t, std::vector<MoveSearch>>& by_draft) {
  for (auto& [draft, searches] : by_draft) {
    std::vector<std::string> quotes;
    std::vector<std::vector<MoveSearch*>> by_quote;
    {
      // The keys are views into the anchors' own quotes, not into `quotes`, whose strings may move
      // as that vector grows. Passages with the same quote share one number, so the text is
      // matched for it once and the result goes to each of them.
      std::unordered_map<std::string_view, std::size_t> number;
      for (auto& search : searches) {
        const std::string& quote = anchors[search.anchor].shown.quote;
        auto [at, fresh] = number.try_emplace(quote, quotes.size());
        if (fresh) {
          quotes.push_back(quote);
          by_quote.emplace_back();
        }
        by_quote[at->second].push_back(&search);
      }
    }
    const text::AhoCorasick matcher(quotes);
    // Counts the searches not yet settled. A passage found once still counts as open, because a
    // later chapter may hold the same text and make it ambiguous. At zero, the remaining rows are
    // passed over without reading their text.
    std::size_t open = searches.size();
    // Per quote, for the chapter being read: where it first stands and
    // whether it stands there again, overlapping repeats included.
    struct Seen {
      std::size_t chapter = 0;  // 1 + the chapter's serial; 0 for never
      std::size_t first = 0;
      bool again = false;
    };
    // The stored serial saves clearing this list for each chapter: an entry left from chapter 2
    // does not match serial 3 and is started afresh on the first hit.
    std::vector<Seen> seen(quotes.size());
    std::vector<std::size_t> hit_quotes;
    std::size_t serial = 0;
    auto stmt = conn.prepare("SELECT id, title, content FROM live_chapters WHERE draft_id = ?1");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, draft);
    auto walked = db::for_each_row(*stmt, [&](const db::Statement& row) {
      if (open == 0) return;
      ++serial;
      const auto chapter_id = row.int64(0);
      const auto* cached = peek_cached_chapter(cache, chapter_id);
      // The cached text is preferred when there is one. Otherwise this views the row's own column,
      // so it is used within this callback and not kept.
      const std::string_view text = cached ? std::string_view(cached->content) : row.text_view(2);
      hit_quotes.clear();
      matcher.find_all(text, [&](std::size_t q, std::size_t start, std::size_t) {
        Seen& s = seen[q];
        if (s.chapter != serial) {
          s = Seen{serial, start, false};
          hit_quotes.push_back(q);
          return;
        }
        if (s.again) return;
        // A repeat counts from one character past the first occurrence.
        std::size_t next = s.first;
        text::decode_utf8(text, next);
        // For the quote "abab" in "ababab", the first hit starts at byte 0 and `next` becomes 1.
        // The second hit starts at byte 2, so it counts as a repeat although the two overlap.
        if (start >= next) s.again = true;
      });
      for (const std::size_t q : hit_quotes) {
        const Seen& s = seen[q];
        const std::string& quote = quotes[q];
        for (auto* search : by_quote[q]) {
          // The own chapter is tested per search, as passages sharing a quote may have been lost
          // from different chapters. Skipping settled ones also keeps `open` from being lowered
          // twice for the same search.
          if (search->settled || search->own_chapter == chapter_id) continue;
          // Either a repeat within this chapter or an earlier find elsewhere makes the quote
          // ambiguous. A quote standing once in chapter 4 is found there; when it also turns up in
          // chapter 7, the find is withdrawn and the search is closed.
          if (s.again || search->found) {
            search->settled = true;
            search->found.reset();
            --open;
            continue;
          }
          // The matcher reports bytes, while passages are kept in UTF-16 units. With one "é"
          // before it, a quote at byte 2 starts at offset 1. A position that cannot be converted
          // closes the search without a find.
          const auto start = text::utf16_of_byte(text, text::ByteOffset{s.first});
          if (!start) {
            search->settled = true;
            --open;
            continue;
          }
          search->found = LocatedQuote{cached ? cached->title : row.text(1), quote, chapter_id,
                                       start->value, start->value + text::utf16_length(quote)};
        }
      }
    });
    if (!walked) return std::unexpected(walked.error());
    // Finds are handed over only after the whole draft has been walked, since until then any of
    // them could still turn out ambiguous.
    for (auto& search : searches) {
      if (!search.settled && search.found)
        anchors[search.anchor].found_passage = std::move(search.found);
    }
  }
  return {};
}

// A live chapter next to a lost one in its draft's catalogue: the first live
// one after it, else the last live one before it.
std::expected<std::optional<std::int64_t>, AppError> nearest_live_chapter(
    db::Connection& conn, const ChapterPositions& positions, std::int64_t lost) {
  auto ids = db::query_all(
      conn, kLostChapterCatalogue, [](const db::Statement& row) { return row.int64(0); }, lost);
  if (!ids) return std::unexpected(ids.error());
  const auto at = std::find(ids->begin(), ids->end(), lost);
  if (at == ids->end()) return std::optional<std::int64_t>();
  // With a catalogue of 10, 11, 12, 13 where 11 is lost and 12 is not live, this returns 13. If 13
  // were not live either, the backward walk below would return 10.
  for (auto it = std::next(at); it != ids->end(); ++it) {
    if (chapter_place(positions, *it)) return std::optional<std::int64_t>(*it);
  }
  for (auto it = at; it != ids->begin();) {
    // Stepping back before the test keeps the lost chapter itself out of the choice and stops the
    // walk at the first entry.
    --it;
    if (chapter_place(positions, *it)) return std::optional<std::int64_t>(*it);
  }
  return std::optional<std::int64_t>();
}

void write_offset(json::TextWriter& out, std::uint64_t value) {
  // Offsets are stored as SQLite integers, so they fit.
  out.integer(static_cast<std::int64_t>(std::min<std::uint64_t>(
      value, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))));
}

// The members of a passage: {"chapterId","chapterTitle","quote","start","end"}.
void passage_members(json::TextWriter& out, const LocatedQuote& passage) {
  // The caller must have an object open: write_anchor puts these keys among its own, while
  // write_anchor_passage wraps them alone. anchor_passage_json spells out the same five keys
  // separately, so a change here belongs there too.
  member(out, "chapterId", passage.chapter_id);
  member(out, "chapterTitle", passage.chapter_title);
  member(out, "quote", passage.quote);
  out.key("start");
  write_offset(out, passage.start_offset);
  out.key("end");
  write_offset(out, passage.end_offset);
}

void write_anchor(json::TextWriter& out, const AnchorView& anchor) {
  out.begin_object();
  member(out, "id", anchor.id);
  passage_members(out, anchor.shown);
  out.key("live");
  out.boolean(anchor.live);
  member(out, "state", live_state_name(anchor.state));
  member(out, "registeredQuote", anchor.registered_quote);
  out.key("registeredUnique");
  out.boolean(anchor.registered_unique);
  out.key("chapterDeleted");
  out.boolean(anchor.chapter_deleted);
  if (anchor.found_passage) {
    out.key("foundPassage");
    write_anchor_passage(out, *anchor.found_passage);
  }
  json::optional_member(out, "reselectChapterId", anchor.reselect_chapter_id);
  out.key("clue");
  out.boolean(anchor.clue);
  out.key("reveal");
  out.boolean(anchor.reveal);
  out.end_object();
}

}  // namespace

// Gives the value of the "state" key in the JSON. Deleted leaves the switch for the final return,
// so each path returns a name.
std::string_view live_state_name(AnchorLiveState state) {
  switch (state) {
    case AnchorLiveState::Normal:
      return "normal";
    case AnchorLiveState::Changed:
      return "changed";
    case AnchorLiveState::Deleted:
      break;
  }
  return "deleted";
}

// A located passage is Normal if it still reads exactly as registered, otherwise Changed. Without
// a location, the chapter text decides: if the registered quote or the last known text still
// stands somewhere in it, the passage is Changed, because it exists but could not be placed.
// Without a chapter text it is Deleted.
AnchorLiveState anchor_live_state(const AnchorRow& anchor,
                                  const std::optional<LocatedQuote>& current,
                                  const std::optional<std::string_view>& chapter_text) {
  if (current)
    return current->quote == anchor.quote ? AnchorLiveState::Normal : AnchorLiveState::Changed;
  if (!chapter_text) return AnchorLiveState::Deleted;
  if (contains_text(*chapter_text, anchor.quote)) return AnchorLiveState::Changed;
  if (anchor.position) {
    // A removed quote, where there is one, takes precedence over the position's own quote as the
    // last known text.
    const std::string& last =
        anchor.position->removed_quote ? *anchor.position->removed_quote : anchor.position->quote;
    if (contains_text(*chapter_text, last)) return AnchorLiveState::Changed;
  }
  return AnchorLiveState::Deleted;
}

// Chooses what to show for a passage that could not be located, starting from the registered quote
// and offsets and replacing them with later position data where that still has text to show.
LocatedQuote displayed_passage(const AnchorRow& anchor) {
  LocatedQuote shown{anchor.chapter_title, anchor.quote, anchor.chapter_id, anchor.start_offset,
                     anchor.end_offset};
  if (!anchor.position) return shown;
  const auto& position = *anchor.position;
  if (position.removed_quote) {
    shown.quote = *position.removed_quote;
    shown.start_offset = position.start_offset;
    // The end is worked out from the quote's length instead of taken from the position: a removed
    // quote of 8 UTF-16 units starting at 120 ends at 128.
    shown.end_offset = position.start_offset + text::utf16_length(shown.quote);
  } else if (position.end_offset != position.start_offset) {
    shown.quote = position.quote;
    shown.start_offset = position.start_offset;
    shown.end_offset = position.end_offset;
  }
  return shown;
}

std::expected<RegistryView, AppError> load_registry_view(db::Connection& conn,
                                                         std::optional<std::int64_t> chapter) {
  // One snapshot for every query; the view only reads, so no write lock.
  std::optional<db::Transaction> tx;
  // Inside a caller's transaction the queries use that one, and `tx` stays empty so that nothing
  // of the caller's is committed here.
  if (!conn.in_transaction()) {
    auto begun = db::Transaction::begin_deferred(conn, db::Deferred::ReadOnly);
    if (!begun) return std::unexpected(begun.error());
    tx.emplace(std::move(*begun));
  }
  // Both successful exits go through this, so a transaction begun here is committed before the
  // view is handed out, and a failed commit becomes the result.
  auto finish = [&](RegistryView view) -> std::expected<RegistryView, AppError> {
    if (tx) {
      if (auto done = tx->commit(); !done) return std::unexpected(done.error());
    }
    return view;
  };

  auto hidden = hidden_anchors(conn);
  if (!hidden) return std::unexpected(hidden.error());
  RegistryView view;
  auto clues = load_clues(conn, chapter, *hidden);
  if (!clues) return std::unexpected(clues.error());
  view.clues = std::move(*clues);
  auto reveals = load_reveals(conn, chapter, *hidden);
  if (!reveals) return std::unexpected(reveals.error());
  view.reveals = std::move(*reveals);

  IdSet clue_ids, reveal_ids, clue_anchors, reveal_anchors;
  for (const auto& clue : view.clues) {
    clue_ids.insert(clue.id);
    clue_anchors.insert(clue.anchor_ids.begin(), clue.anchor_ids.end());
  }
  for (const auto& reveal : view.reveals) {
    reveal_ids.insert(reveal.id);
    if (reveal.anchor_id) reveal_anchors.insert(*reveal.anchor_id);
  }
  auto links = load_links(conn, chapter, clue_ids, reveal_ids);
  if (!links) return std::unexpected(links.error());
  view.links = std::move(*links);

  auto rows = load_anchors(conn, chapter);
  if (!rows) return std::unexpected(rows.error());
  std::erase_if(*rows, [&](const AnchorRow& row) { return hidden->contains(row.id); });
  // Without anchors no link can be live, and links are loaded as not live, so the view is already
  // complete and the chapter positions need not be read.
  if (rows->empty()) return finish(std::move(view));

  auto positions = load_chapter_positions(conn, false);
  if (!positions) return std::unexpected(positions.error());
  auto cache = new_chapter_cache(conn, std::move(*positions));
  // The positions were moved into the cache above, so from here on they must be read through this
  // reference and not through `positions`.
  const ChapterPositions& places = cache.positions;

  std::map<std::int64_t, std::vector<MoveSearch>> moves;                  // by draft
  // Remembers the answer per lost chapter, including the answer that there is none, so many
  // anchors lost with one chapter cost one query.
  std::unordered_map<std::int64_t, std::optional<std::int64_t>> nearest;  // by lost chapter
  view.anchors.reserve(rows->size());
  for (const auto& row : *rows) {
    AnchorView anchor;
    anchor.id = row.id;
    anchor.chapter_id = row.chapter_id;
    const CachedChapter* live_chapter = nullptr;
    // An anchor whose chapter_ref is empty or differs from its chapter_id is not looked up at all,
    // and counts as belonging to a deleted chapter.
    if (row.chapter_ref && *row.chapter_ref == row.chapter_id) {
      auto found = cached_live_chapter(cache, row.chapter_id);
      if (!found) return std::unexpected(found.error());
      live_chapter = *found;
    }
    std::optional<LocatedQuote> current;
    if (live_chapter) current = locate_anchor_quote(row, *live_chapter);
    anchor.chapter_deleted = live_chapter == nullptr;
    anchor.live = current.has_value();
    anchor.state = anchor_live_state(
        row, current,
        live_chapter ? std::optional<std::string_view>(live_chapter->content) : std::nullopt);
    // This may move the located passage out of `current`, so `live` and `state` have to be set
    // before it.
    anchor.shown = current ? std::move(*current) : displayed_passage(row);
    anchor.registered_quote = row.quote;
    anchor.registered_unique = row.unique_quote;
    anchor.clue = clue_anchors.contains(row.id);
    anchor.reveal = reveal_anchors.contains(row.id);
    // Hints are worked out for the whole registry only. If the chapter is live but the text is
    // gone, the draft's other chapters are searched later; if the chapter itself is lost but still
    // referenced, a neighbouring live chapter is offered.
    if (!chapter && anchor.state == AnchorLiveState::Deleted) {
      if (live_chapter) {
        const auto place = chapter_place(places, row.chapter_id);
        if (place && !anchor.shown.quote.empty()) {
          // The current size is the index this anchor gets when it is pushed at the end of the
          // loop body, so nothing may be added to view.anchors in between.
          moves[place->draft_id].push_back(
              MoveSearch{view.anchors.size(), row.chapter_id, {}, false});
        }
      } else if (row.chapter_ref) {
        auto [at, fresh] = nearest.try_emplace(*row.chapter_ref);
        if (fresh) {
          auto next = nearest_live_chapter(conn, places, *row.chapter_ref);
          if (!next) return std::unexpected(next.error());
          at->second = *next;
        }
        anchor.reselect_chapter_id = at->second;
      }
    }
    view.anchors.push_back(std::move(anchor));
  }
  if (!moves.empty()) {
    // Has to run before the sort below, because each search names its anchor by its index in the
    // unsorted list.
    if (auto searched = find_moved_passages(conn, cache, view.anchors, moves); !searched) {
      return std::unexpected(searched.error());
    }
  }

  // The largest value sorts passages without a live place after those in live chapters. Among
  // themselves they go by start offset, then by id.
  constexpr auto kNotLive = std::numeric_limits<std::uint64_t>::max();
  // A chapter row deleted outright may see its id taken by a new chapter;
  // the anchor's chapter is gone all the same.
  auto order_key = [&](const AnchorView& a) {
    const auto place = a.chapter_deleted ? std::nullopt : chapter_place(places, a.shown.chapter_id);
    return std::tuple(place ? static_cast<std::uint64_t>(place->position) : kNotLive,
                      a.shown.start_offset, a.id);
  };
  // Keys are computed once per anchor and sorted with the index. Ids come last in the key and
  // differ between anchors, so the index does not decide the order; it tells which anchor to move.
  std::vector<std::pair<std::tuple<std::uint64_t, std::uint64_t, std::int64_t>, std::size_t>> keyed;
  keyed.reserve(view.anchors.size());
  for (std::size_t i = 0; i < view.anchors.size(); ++i)
    keyed.emplace_back(order_key(view.anchors[i]), i);
  std::sort(keyed.begin(), keyed.end());
  std::vector<AnchorView> ordered;
  ordered.reserve(view.anchors.size());
  for (const auto& [key, i] : keyed) ordered.push_back(std::move(view.anchors[i]));
  view.anchors = std::move(ordered);

  // These maps point into the view's vectors, so they are built after the reordering, and the
  // vectors must not grow or be reordered while they are in use.
  std::unordered_map<std::int64_t, const AnchorView*> anchor_by_id;
  for (const auto& anchor : view.anchors) anchor_by_id.emplace(anchor.id, &anchor);
  auto live_anchor = [&](std::int64_t id) -> const AnchorView* {
    const auto it = anchor_by_id.find(id);
    return it != anchor_by_id.end() && it->second->live ? it->second : nullptr;
  };
  std::unordered_map<std::int64_t, const ClueView*> clue_by_id;
  for (const auto& clue : view.clues) clue_by_id.emplace(clue.id, &clue);
  std::unordered_map<std::int64_t, const RevealView*> reveal_by_id;
  for (const auto& reveal : view.reveals) reveal_by_id.emplace(reveal.id, &reveal);
  // A link becomes live when the reveal's passage is live and at least one live passage of the
  // clue passes the order test, which takes the clue passage's end and the reveal passage's start.
  // A reveal without an anchor, or with a lost one, leaves the link not live.
  for (auto& link : view.links) {
    const auto* reveal = reveal_by_id.at(link.reveal_id);
    const AnchorView* at = reveal->anchor_id ? live_anchor(*reveal->anchor_id) : nullptr;
    if (!at) continue;
    for (const auto id : clue_by_id.at(link.clue_id)->anchor_ids) {
      const auto* clue = live_anchor(id);
      if (clue && is_at_or_after(places, clue->shown.chapter_id, clue->shown.end_offset,
                                 at->shown.chapter_id, at->shown.start_offset)) {
        link.live = true;
        break;
      }
    }
  }
  return finish(std::move(view));
}

// The same passage as a JSON value, for use inside a larger document. Offsets go in as they are,
// without the cap that write_offset applies.
json::OrderedJson anchor_passage_json(const LocatedQuote& passage) {
  json::OrderedJson out = json::OrderedJson::object();
  out["chapterId"] = passage.chapter_id;
  out["chapterTitle"] = passage.chapter_title;
  out["quote"] = passage.quote;
  out["start"] = passage.start_offset;
  out["end"] = passage.end_offset;
  return out;
}

void write_anchor_passage(json::TextWriter& out, const LocatedQuote& passage) {
  out.begin_object();
  passage_members(out, passage);
  out.end_object();
}

void write_registry_view(json::TextWriter& out, const RegistryView& view) {
  out.begin_object();
  // load_registry_view does not fill in the session, so a caller that wants one in the output sets
  // it on the view first.
  member(out, "session", view.session);
  json::array_member(out, "anchors", view.anchors, write_anchor);
  json::array_member(out, "clues", view.clues, [](json::TextWriter& o, const ClueView& clue) {
    o.begin_object();
    member(o, "id", clue.id);
    // This is the first entry of anchorIds again: a clue with anchors 7 and 4, in that order, has
    // anchorId 7.
    member(o, "anchorId", clue.anchor_id);
    o.key("anchorIds");
    json::integer_array(o, clue.anchor_ids);
    o.key("date");
    write_due_date_json(o, clue.date);
    o.end_object();
  });
  json::array_member(out, "reveals", view.reveals, [](json::TextWriter& o, const RevealView& r) {
    o.begin_object();
    member(o, "id", r.id);
    member(o, "title", r.title);
    member(o, "kind", r.kind);
    // A reveal without an anchor writes null here, so the key is present for each reveal.
    json::optional_member(o, "anchorId", r.anchor_id, json::Absent::Null);
    o.end_object();
  });
  json::array_member(out, "links", view.links, [](json::TextWriter& o, const LinkView& link) {
    o.begin_object();
    member(o, "clueId", link.clue_id);
    member(o, "revealId", link.reveal_id);
    member(o, "kind", link.kind);
    member(o, "reason", link.reason);
    o.key("live");
    o.boolean(link.live);
    o.end_object();
  });
  out.end_object();
}

std::string serialize_anchor_passage(const LocatedQuote& passage) {
  json::TextWriter out;
  write_anchor_passage(out, passage);
  // The text is copied into a string of its own because the writer ends with this function.
  return std::string(out.text());
}

std::string serialize_registry_view(const RegistryView& view) {
  json::TextWriter out;
  write_registry_view(out, view);
  return std::string(out.text());
}

}  // namespace quillstead::foreshadow
