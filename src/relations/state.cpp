/*
 * Builds the state of all relations as it stands at a cutoff chapter or for the whole book. Both
 * entry points first split the chapter list at the cutoff, then gather the evidence rows and pass
 * them to one shared routine. That routine lets revelations overturn earlier evidence, classifies
 * the rows into accepted and pending, folds the accepted changes into pairs, and attaches
 * keyframes, notes and plans. The split is kept as positions in the chapter vector, so the vector
 * must keep its order and length until the state is finished. The first database failure ends the
 * work and is returned.
 */
#include "relations/state.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "relations/columns.h"
#include "relations/evidence_status.h"
#include "relations/pair_timeline.h"
#include "relations/plans.h"
#include "text/utf8.h"

namespace quillstead::relations {
namespace {

using ChapterMap = std::unordered_map<std::int64_t, const ScanChapter*>;

ChapterStatus status_of(ScanState state) {
  switch (state) {
    case ScanState::Empty:
      return ChapterStatus::Empty;
    case ScanState::Pending:
      return ChapterStatus::Pending;
    case ScanState::Stale:
      return ChapterStatus::Stale;
    case ScanState::Ready:
      return ChapterStatus::Ready;
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return ChapterStatus::Empty;
}

// Relation notes on person cards; a dated note only when its chapter is in
// range.
db::Result<void> read_card_notes(db::Connection& conn, const PersonRoster& roster,
                                 const InRangeChapters& in_range, std::optional<std::int64_t> draft,
                                 std::vector<UndatedRelation>& out) {
  // The left join keeps notes that have no stored affinity. Without a draft, ?2 is NULL and
  // matches no affinity row, so the notes are still listed, just without an affinity.
  return db::for_each_row(
      conn,
      "SELECT f.entity_id, f.value, a.affinity, f.from_chapter FROM entity_fields f\n"
      "         LEFT JOIN relation_note_affinities a ON a.field_id=f.id AND a.draft_id=?2\n"
      "         WHERE f.key IN (?1,'角色关系') AND f.moved_unimplemented=0 ORDER BY "
      "f.entity_id, f.sort, f.id",
      [&](const db::Statement& row) -> db::Result<void> {
        const auto from_chapter = row.optional_int64(3);
        std::optional<std::int64_t> fact_ordinal;
        if (from_chapter) {
          // A chapter that is not found in range drops the note; a note with no chapter skips this
          // test and is kept with no ordinal.
          const ScanChapter* chapter = in_range.find(*from_chapter);
          if (!chapter) return {};
          fact_ordinal = chapter->ordinal;
        }
        auto person = roster.persons.find(row.int64(0));
        // The roster was loaded without deleted cards, so notes that belong to one are passed over
        // here.
        if (person == roster.persons.end()) return {};
        std::string value = row.text(1);
        if (text::is_blank(value)) return {};
        auto affinity = affinity_from_sql(row, 2);
        if (!affinity) return std::unexpected(std::move(affinity.error()));
        out.push_back({fact_ordinal, std::nullopt, person->second, std::nullopt, std::move(value),
                       *affinity});
        return {};
      },
      std::string_view("关系"), draft);
}

// Planned relation settings of the draft; none without a draft.
db::Result<void> read_setting_plans(db::Connection& conn, const PersonRoster& roster,
                                    const ChapterOrdinals& ordinals,
                                    std::optional<std::int64_t> draft,
                                    std::vector<UndatedRelation>& out) {
  return db::for_each_row(
      conn,
      "SELECT entity_id,value,relation_affinity,chapter_id,ordinal FROM setting_plans\n"
      "         WHERE draft_id=?1 AND target_id IS NULL AND key IN ('关系','角色关系') ORDER BY id",
      [&](const db::Statement& row) -> db::Result<void> {
        // The plan's own ordinal wins; otherwise that of its chapter is used. A plan with neither,
        // or whose chapter is not in the list, is left out. The ordinals cover the whole list, so
        // plans beyond the cutoff are found too.
        std::optional<std::int64_t> ordinal = row.optional_int64(4);
        if (!ordinal) {
          if (auto chapter = row.optional_int64(3)) {
            auto it = ordinals.find(*chapter);
            if (it != ordinals.end()) ordinal = it->second;
          }
        }
        if (!ordinal) return {};
        auto person = roster.persons.find(row.int64(0));
        if (person == roster.persons.end()) return {};
        auto affinity = affinity_from_sql(row, 2);
        if (!affinity) return std::unexpected(std::move(affinity.error()));
        // A plan fills the second ordinal and leaves the first empty, the reverse of a dated card
        // note; both go into the same list.
        out.push_back(
            {std::nullopt, ordinal, person->second, std::nullopt, row.text(1), *affinity});
        return {};
      },
      draft);
}

}  // namespace

std::string_view pair_direction_word(PairDirection direction) {
  switch (direction) {
    case PairDirection::AToB:
      return "aToB";
    case PairDirection::BToA:
      return "bToA";
    case PairDirection::Mutual:
      return "mutual";
    case PairDirection::Opposed:
      return "opposed";
    case PairDirection::Convergent:
      return "convergent";
  }
  return "mutual";
}

std::string_view change_source_word(ChangeSource source) {
  return source == ChangeSource::Author ? "author" : "ai";
}

std::string_view chapter_status_word(ChapterStatus status) {
  switch (status) {
    case ChapterStatus::Empty:
      return "empty";
    case ChapterStatus::Pending:
      return "pending";
    case ChapterStatus::Stale:
      return "stale";
    case ChapterStatus::Ready:
      return "ready";
  }
  return "empty";
}

namespace {

// Where a state stands in its chapter list.
struct StateRange {
  // These three are positions in the chapter vector, not ids or ordinals.
  std::optional<std::size_t> last_ready;
  std::optional<std::size_t> last_written;
  // The last position in range, itself included; empty only when there are no chapters.
  std::optional<std::size_t> cutoff;
  // True when the cutoff is the one that would be chosen by default; notes and planned pairs are
  // read only then.
  bool at_latest = true;
  InRangeChapters in_range;
  ChapterOrdinals ordinals;
  std::vector<std::int64_t> in_range_ids;
  std::vector<std::int64_t> later_ids;
};

// With five chapters, the first three ready and the first four written, last_ready is 2 and
// last_written is 3. The default cutoff is then 2, leaving positions 3 and 4 as later chapters;
// with whole_book it is 4 and nothing is later.
db::Result<StateRange> state_range(const std::vector<ScanChapter>& chapters,
                                   std::optional<std::int64_t> cutoff_chapter, bool whole_book) {
  // Positions: the last ready chapter, the last one with text, the cutoff.
  StateRange r;
  const std::size_t n = chapters.size();
  // Walks backwards so that the first match is the last such chapter. The test decrements after
  // comparing, so the unsigned index ends cleanly at 0 and an empty list is not entered.
  for (std::size_t i = n; i-- > 0;) {
    if (!r.last_ready && chapters[i].state == ScanState::Ready) r.last_ready = i;
    if (!r.last_written && chapters[i].has_text) r.last_written = i;
    if (r.last_ready && r.last_written) break;
  }
  std::optional<std::size_t> default_index;
  // With no ready chapter at all, the default falls back to the end of the list.
  if (n > 0) default_index = whole_book || !r.last_ready ? n - 1 : *r.last_ready;
  r.cutoff = default_index;
  if (cutoff_chapter) {
    auto it = std::find_if(chapters.begin(), chapters.end(),
                           [&](const ScanChapter& c) { return c.id == *cutoff_chapter; });
    // An unknown chapter id is an error rather than a fall back to the default, even when the list
    // is empty.
    if (it == chapters.end()) return std::unexpected(AppError::chapter_not_found());
    r.cutoff = static_cast<std::size_t>(it - chapters.begin());
  }
  // Asking explicitly for the default chapter counts as latest. A cutoff after it does not: with a
  // default of 2, position 3 gives false.
  r.at_latest = n == 0 || r.cutoff == default_index;

  r.ordinals.reserve(n);
  r.in_range.reserve(r.cutoff ? *r.cutoff + 1 : 0);
  for (std::size_t i = 0; i < n; ++i) {
    const ScanChapter& chapter = chapters[i];
    r.ordinals.emplace(chapter.id, chapter.ordinal);
    if (r.cutoff && i <= *r.cutoff) {
      r.in_range.add(chapter);
      r.in_range_ids.push_back(chapter.id);
    } else {
      r.later_ids.push_back(chapter.id);
    }
  }
  // Sealed once, after the last add and before the first lookup.
  r.in_range.seal();
  return r;
}

// The state over `chapters` once `rows` holds every evidence it reads, in
// the loader's order. The titles move out of the list when `take_titles`.
db::Result<RelationState> state_of_rows(db::Connection& conn, std::vector<ScanChapter>& chapters,
                                        const StateRange& range,
                                        const std::vector<ObservationRow>& rows, bool revelations,
                                        std::optional<std::int64_t> draft, bool take_titles,
                                        bool list_pending) {
  auto roster_loaded = load_person_roster(conn, false);
  if (!roster_loaded) return std::unexpected(std::move(roster_loaded.error()));
  const PersonRoster& roster = **roster_loaded;

  RelationState state;
  // Card notes describe the present, so a state at another cutoff goes without them, undated ones
  // included.
  if (range.at_latest) {
    if (auto notes = read_card_notes(conn, roster, range.in_range, draft, state.undated); !notes)
      return std::unexpected(std::move(notes.error()));
  }
  if (auto plans = read_setting_plans(conn, roster, range.ordinals, draft, state.undated); !plans)
    return std::unexpected(std::move(plans.error()));

  // Texts the loader left out, for the chapters the evidence reads.
  std::vector<std::int64_t> read_ids;
  read_ids.reserve(rows.size());
  for (const ObservationRow& row : rows) {
    // An id may be listed more than once, as several rows can come from one chapter or refer back
    // to it.
    read_ids.push_back(row.chapter_id);
    if (row.payload.previous_evidence)
      read_ids.push_back(row.payload.previous_evidence->chapter_id);
  }
  // Has to come before evaluation and classification, which work on the quotes in these texts.
  if (auto texts = load_missing_texts(conn, chapters, read_ids); !texts)
    return std::unexpected(std::move(texts.error()));
  std::unordered_map<std::int64_t, RevelationHit> hits;
  if (revelations) {
    // Every chapter by id, for revelations alone: most books have none.
    ChapterMap all;
    all.reserve(chapters.size());
    // The map points into the vector, so the vector must not grow or be reordered until the
    // evaluation below is done. Later chapters are included because a revelation there can
    // overturn evidence in range.
    for (const ScanChapter& chapter : chapters) all.emplace(chapter.id, &chapter);
    hits = evaluate_observations(rows, all, roster);
  }
  const EvidenceScope scope{roster, range.in_range, range.ordinals, list_pending};
  auto outcome = classify_evidence(conn, scope, rows, std::move(hits));
  if (!outcome) return std::unexpected(std::move(outcome.error()));

  auto changes = order_changes(std::move(outcome->accepted));
  // Needs the ordered changes, so it must run before fold_changes takes them over.
  mark_identity_repeats(outcome->pending, outcome->repeats, identity_facts(changes));
  sort_pending(outcome->pending);
  state.pending = std::move(outcome->pending);

  PairTable table;
  fold_changes(std::move(changes), table);
  // Works on the folded pairs, so it stands between the fold and the moves that empty the table.
  if (auto keyframes =
          attach_keyframes(conn, roster, range.in_range, range.ordinals, range.at_latest, table);
      !keyframes)
    return std::unexpected(std::move(keyframes.error()));
  state.people = std::move(table.people);
  state.pairs = std::move(table.pairs);

  if (draft && range.at_latest) {
    auto planned = load_planned_pairs(conn, roster, *draft);
    if (!planned) return std::unexpected(std::move(planned.error()));
    state.planned_pairs = std::move(*planned);
  }

  state.chapters.reserve(chapters.size());
  // Runs last because it may move the titles out of the list. Ids and ordinals stay in place, and
  // the lines after the loop still read them.
  for (ScanChapter& chapter : chapters) {
    ChapterRef ref;
    ref.id = chapter.id;
    ref.title = take_titles ? std::move(chapter.title) : chapter.title;
    ref.volume_title = take_titles ? std::move(chapter.volume_title) : chapter.volume_title;
    ref.arc_id = chapter.arc_id;
    ref.arc_title = take_titles ? std::move(chapter.arc_title) : chapter.arc_title;
    ref.ordinal = chapter.ordinal;
    ref.has_content = chapter.has_text;
    ref.status = status_of(chapter.state);
    ref.rule_update = chapter.rule_update;
    ref.context_update = outcome->context_update.contains(chapter.id);
    ref.ignored = chapter.ignored;
    state.chapters.push_back(std::move(ref));
  }
  if (range.cutoff) state.cutoff_chapter_id = chapters[*range.cutoff].id;
  // Taken over the whole list, as is the last written ordinal below, so either can lie after the
  // cutoff.
  if (range.last_ready) state.latest_chapter_id = chapters[*range.last_ready].id;
  if (range.last_written) state.last_written_ordinal = chapters[*range.last_written].ordinal;
  return state;
}

}  // namespace

// Takes the chapter list by value, which lets the shared routine fill in texts and move titles out
// without touching the caller's list.
db::Result<RelationState> relation_state_as_of(db::Connection& conn,
                                               std::vector<ScanChapter> chapters,
                                               std::optional<std::int64_t> cutoff_chapter,
                                               bool whole_book, std::optional<std::int64_t> draft) {
  auto range = state_range(chapters, cutoff_chapter, whole_book);
  if (!range) return std::unexpected(std::move(range.error()));
  // Evidence up to the cutoff; later evidence only when a revelation there
  // may overturn some of it.
  auto rows = load_relation_observations(conn, ObservationKey::Chapter, range->in_range_ids);
  if (!rows) return std::unexpected(std::move(rows.error()));
  bool revelations = std::any_of(rows->begin(), rows->end(),
                                 [](const ObservationRow& r) { return r.payload.revelation; });
  // The database is asked only when the rows in range hold no revelation and there are later
  // chapters that might. When the answer is no, the later evidence is not loaded at all.
  if (!revelations && !range->later_ids.empty()) {
    auto any = any_revelation_observed(conn);
    if (!any) return std::unexpected(std::move(any.error()));
    revelations = *any;
  }
  if (revelations) {
    auto later = load_relation_observations(conn, ObservationKey::Chapter, range->later_ids);
    if (!later) return std::unexpected(std::move(later.error()));
    // Later rows go behind those in range, so each part keeps the order the loader gave it.
    rows->insert(rows->end(), std::make_move_iterator(later->begin()),
                 std::make_move_iterator(later->end()));
  }
  // The list is this call's own, and its texts are read for the last time.
  return state_of_rows(conn, chapters, *range, *rows, revelations, draft, true, true);
}

// For a caller that already holds the chapters and every evidence row, in the loader's order. The
// range covers the whole book, so no chapter is later and the given rows alone show whether there
// are revelations. Titles are copied because the caller keeps its list, and the final false turns
// off the listing of pending evidence.
db::Result<RelationState> relation_state_of_loaded(db::Connection& conn,
                                                   std::vector<ScanChapter>& chapters,
                                                   const std::vector<ObservationRow>& rows,
                                                   std::optional<std::int64_t> draft) {
  auto range = state_range(chapters, std::nullopt, true);
  if (!range) return std::unexpected(std::move(range.error()));
  const bool revelations = std::any_of(
      rows.begin(), rows.end(), [](const ObservationRow& r) { return r.payload.revelation; });
  return state_of_rows(conn, chapters, *range, rows, revelations, draft, false, false);
}

}  // namespace quillstead::relations
