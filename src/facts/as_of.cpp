/*
 * Answers what holds for a set of cards at one chapter, or at a cursor inside it: the values in
 * force, those left out with a reason, conflicts and relations between pairs. The chapter is first
 * turned into its ordinal in the draft; card_facts then sifts each card's timeline lanes against
 * that ordinal, and relations_at does the same for the pairs that involve a person among the
 * cards. Both share one QuoteLocator, so a chapter's text is read once, and both compare quote
 * ends with the cursor in UTF-16 units. The facts_as_of_chapter overloads run all of this in one
 * read transaction, or inside the one the caller has open.
 */
#include "facts/as_of.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "facts/card_timeline.h"
#include "reading_order/reading_order.h"
#include "relations/kept_state.h"
#include "relations/state.h"
#include "structure/stages.h"
#include "text/utf8.h"
#include "work/drafts.h"

namespace quillstead::facts {
namespace {

constexpr std::size_t kValueChars = 80;

// Needs start_offset to be set, which before_cursor tests first. A quote of 5 units at offset 10
// ends at 15, so it lies before a cursor at 15 but not before one at 14.
std::uint64_t quote_end(const FactEvidence& e) {
  return *e.start_offset + text::utf16_length(e.quote);
}

// Whether the evidence lies found and wholly before the cursor.
bool before_cursor(const std::optional<FactEvidence>& e, std::uint64_t cursor) {
  return e && e->start_offset && quote_end(*e) <= cursor;
}

// Counts code points, not bytes, because decode_utf8 moves `pos` past one whole character per
// step. Eighty three-byte characters keep all 240 bytes, where a cut at byte 80 would split one. A
// shorter text comes back whole.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) text::decode_utf8(text, pos);
  return std::string(text.substr(0, pos));
}

// The chapters quotes are looked up in during one call, each read once:
// a cast's facts, changes and relation edits mostly quote the same few.
class QuoteLocator {
 public:
  explicit QuoteLocator(db::Connection& conn) : conn_(conn) {}
  // Apart from an error there are three results: no evidence for a blank quote or a missing
  // chapter, evidence without a start_offset when the text does not contain the quote, and
  // evidence with the offset of its first occurrence. before_cursor accepts just the last of
  // these, but callers that test for evidence alone also accept the second.
  db::Result<std::optional<FactEvidence>> locate(std::int64_t chapter_id, std::string_view quote) {
    if (text::is_blank(quote)) return std::optional<FactEvidence>{};
    auto at = chapter(chapter_id);
    if (!at) return std::unexpected(std::move(at.error()));
    // A chapter row gone for good leaves the quote without evidence rather
    // than failing every fact of the answer.
    const Row& row = **at;
    if (!row) return std::optional<FactEvidence>{};
    const auto& [title, content] = *row;
    FactEvidence e{chapter_id, title, std::string(quote), std::nullopt};
    // find gives a byte position, so the text before it is measured again in UTF-16 units. In
    // "你好abc" the quote "abc" is at byte 6 but at offset 2.
    if (auto found = content.find(quote); found != std::string::npos)
      e.start_offset = text::utf16_length(std::string_view(content).substr(0, found));
    return std::optional<FactEvidence>(std::move(e));
  }
  // The chapter's text with its line ends made LF, in UTF-16 code units; 0
  // for a row that is gone.
  db::Result<std::uint64_t> length(std::int64_t chapter_id) {
    auto at = chapter(chapter_id);
    if (!at) return std::unexpected(std::move(at.error()));
    const Row& row = **at;
    return row ? std::uint64_t{text::utf16_length(row->second)} : std::uint64_t{0};
  }

 private:
  using Row = std::optional<std::pair<std::string, std::string>>;
  // The pointer stays good while further chapters are read, since unordered_map does not move its
  // elements on insert. A missing row is remembered as nullopt and not queried again; a failed
  // query is not remembered.
  db::Result<const Row*> chapter(std::int64_t chapter_id) {
    auto at = chapters_.find(chapter_id);
    if (at == chapters_.end()) {
      auto row = db::query_one(
          conn_, "SELECT title,content FROM chapters WHERE id=?1",
          [](const db::Statement& r) {
            return std::pair(r.text(0), ai::structure::normalize_newlines(r.text_view(1)));
          },
          chapter_id);
      if (!row) return std::unexpected(std::move(row.error()));
      at = chapters_.emplace(chapter_id, std::move(*row)).first;
    }
    return &at->second;
  }

  db::Connection& conn_;
  std::unordered_map<std::int64_t, Row> chapters_;
};

// A fact in force at the asked chapter, with the start and row id that decide between rivals in
// one lane.
struct Current {
  FactItem item;
  std::uint64_t start = 0;
  std::int64_t id = 0;
};

// The later start wins; at equal start an author fact over a verified one;
// then the higher row id.
bool wins_slot(const Current& c, const Current& holder) {
  if (c.start != holder.start) return c.start > holder.start;
  const bool ca = c.item.origin == Origin::Author, ha = holder.item.origin == Origin::Author;
  if (ca != ha) return ca;
  return c.id > holder.id;
}

// Each segment of a lane is either counted as still to come, excluded with a reason, or kept as a
// candidate value. The checks run in that order, so a segment that has not started never shows up
// among the excluded ones.
db::Result<EntityFacts> card_facts(QuoteLocator& quotes, const TimelineEntity& card,
                                   const std::vector<const TimelineLane*>& lanes,
                                   const ChapterPlace& place) {
  const std::string_view unit = unit_word(place.draft);
  const std::uint64_t n = place.ordinal;
  const bool in_place = place.chapter.has_value();
  EntityFacts out;
  out.entity_id = card.id;
  out.name = card.name;
  out.kind = card.kind;
  out.ordinal = n;
  // Holds views of the lanes' own keys, so the lanes must outlive the sort at the end.
  std::unordered_set<std::string_view> conflict_keys;

  for (const TimelineLane* lane : lanes) {
    for (const auto& c : lane->conflicts) {
      if (c.ordinal > n) continue;
      std::optional<FactEvidence> evidence;
      if (c.evidence) {
        auto located = quotes.locate(c.chapter_id, c.evidence->quote);
        if (!located) return std::unexpected(std::move(located.error()));
        evidence = std::move(*located);
      }
      // In the asked chapter a conflict is shown only if its quote is found before the cursor. One
      // without evidence is held back there, while conflicts of earlier chapters are not tested.
      if (in_place && place.cursor && c.chapter_id == *place.chapter &&
          !before_cursor(evidence, *place.cursor))
        continue;
      out.conflicts.push_back(
          FactConflict{card.name, lane->key, c.current, c.proposed, std::move(evidence)});
      conflict_keys.insert(lane->key);
    }

    std::vector<Current> multi;
    std::optional<Current> slot;
    for (const auto& s : lane->segments) {
      const bool placed = s.from.placed() && !s.row.moved;
      // Counts an ending that is still ahead, and the start is counted separately below. A placed
      // segment from 5 until 9 adds two at n = 3 and one at n = 6, where it is also a value in
      // force.
      if (s.until && *s.until > n && placed) ++out.future_count;
      if (s.start > n) {
        ++out.future_count;
        continue;
      }
      FactItem item{lane->key, s.value, s.from, s.origin, std::nullopt, s.terminal, std::nullopt};
      if (s.evidence) {
        auto located = quotes.locate(s.evidence->chapter_id, s.evidence->quote);
        if (!located) return std::unexpected(std::move(located.error()));
        item.evidence = std::move(*located);
      }
      // A segment that has no place in the order, or whose row was moved, cannot be judged against
      // `n`, so it is excluded with its own warning as the reason.
      if (!placed) {
        item.omitted = s.warning;
        out.excluded.push_back(std::move(item));
        continue;
      }
      // The until ordinal is exclusive: a segment from 3 until 5 holds at 3 and 4 and is excluded
      // at 5. With a cursor in the very chapter where it ends, the reason given is the in-chapter
      // one instead of the ended one.
      if (s.until && n >= *s.until) {
        item.omitted =
            *s.until == n && place.cursor ? in_chapter_text(unit) : ended_text(*s.until, unit);
        out.excluded.push_back(std::move(item));
        continue;
      }
      // A fact that starts in the asked chapter needs its quote before the cursor. A missing
      // quote, or one not found in the text, counts as not yet reached.
      if (place.cursor && in_place && s.from.kind == FactSince::Kind::Chapter &&
          s.from.id == *place.chapter && !before_cursor(item.evidence, *place.cursor)) {
        item.omitted = in_chapter_text(unit);
        out.excluded.push_back(std::move(item));
        continue;
      }
      // The mark does not take the item out of the contest here, so it can still win the slot.
      // facts_from_rows later moves marked items to the excluded ones.
      if (s.warning == kNoEvidenceWarning) item.omitted = std::string(kNoEvidenceWarning);
      Current current{std::move(item), s.start, s.id};
      // Multi segments all stay, ordered below by the same rules as wins_slot. The others compete
      // for one slot, and a loser is dropped without being listed as excluded.
      if (s.multi) {
        multi.push_back(std::move(current));
      } else if (!slot || wins_slot(current, *slot)) {
        slot = std::move(current);
      }
    }
    std::ranges::stable_sort(multi, [](const Current& a, const Current& b) {
      if (a.start != b.start) return a.start > b.start;
      const bool aa = a.item.origin == Origin::Author, ba = b.item.origin == Origin::Author;
      if (aa != ba) return aa;
      return a.id > b.id;
    });
    for (auto& c : multi) out.items.push_back(std::move(c.item));
    if (slot) out.items.push_back(std::move(slot->item));
  }

  // Smaller tuples sort first, hence the negations: terminal facts lead, then keys with a
  // conflict, author facts, and facts dated by a chapter. The complement puts later chapters
  // first, as ~7 is less than ~3. This order decides which items survive the per-card limit in
  // facts_from_rows.
  const auto rank = [&](const FactItem& i) {
    const bool chapter = i.since.kind == FactSince::Kind::Chapter;
    return std::tuple(!i.terminal, !conflict_keys.contains(i.key), i.origin != Origin::Author,
                      !chapter, chapter ? ~i.since.ordinal : 0);
  };
  std::ranges::stable_sort(out.items,
                           [&](const FactItem& a, const FactItem& b) { return rank(a) < rank(b); });
  return out;
}

// --- relations as of the chapter -------------------------------------------

// The draft's chapters as the relation state lists them: the place's
// ordinals and the rows they were numbered from, so no other map is built.
class SeenChapters {
 public:
  // Keeps a reference and a span, not copies, so the place and the rows must outlive this object.
  SeenChapters(const ChapterOrdinals& ordinals, std::span<const chapters::DraftChapterRow> rows)
      : ordinals_(ordinals), rows_(rows) {}
  // The chapter's ordinal; none when it is not in the draft.
  std::optional<std::uint64_t> ordinal(std::int64_t id) const {
    auto at = ordinals_.find(id);
    if (at == ordinals_.end()) return std::nullopt;
    return at->second;
  }
  std::string title(std::int64_t id) const {
    auto at = ordinal(id);
    // Ordinals start at 1 and follow the order of the rows, so ordinal 1 is rows_[0]. Rows from
    // any other list would give wrong titles or an index out of range.
    return at ? std::string(rows_[*at - 1].title) : std::string();
  }

 private:
  const ChapterOrdinals& ordinals_;
  std::span<const chapters::DraftChapterRow> rows_;
};

// One claim about a pair, from a change or an author edit, weighed by `at` and then `author`. A
// claim without a label still competes, and if it wins the pair is left out of the answer.
struct Candidate {
  std::optional<std::string> label;
  std::uint64_t at = 0;
  bool author = false;
  std::optional<Affinity> affinity;
  std::optional<FactEvidence> evidence;
};

// The label lines of an author edit's link rows that still hold at ordinal
// `m`: a link counts up to and at its until chapter.
std::vector<std::string> relation_label_lines(const std::vector<relations::LinkRow>& links,
                                              const SeenChapters& chapters, std::uint64_t m,
                                              std::optional<std::int64_t> first_card,
                                              std::string_view first, std::string_view second) {
  std::vector<std::string> lines;
  for (const auto& link : links) {
    if (link.until_chapter) {
      // At m = 5 a link until 5 still gives a line and one until 4 does not, unlike the exclusive
      // end in card_facts. An until chapter outside the draft does not end the link.
      if (auto at = chapters.ordinal(*link.until_chapter); at && *at < m) continue;
    }
    // A link not owned by the first card, or any link when that card is unknown, is read as the
    // second's. A link of 甲 to 乙 with the label "师父" gives "乙是甲的师父".
    const bool first_owns = first_card && link.entity_id == *first_card;
    const std::string_view owner = first_owns ? first : second;
    const std::string_view target = first_owns ? second : first;
    if (!link.label.empty()) {
      lines.push_back(std::string(target) + "是" + std::string(owner) + "的" + link.label);
    } else {
      lines.push_back(std::string(owner) + "与" + std::string(target) + "（未写关系）");
    }
  }
  return lines;
}

// The quotes of the book's accepted relation changes, read in one walk on
// first use: a lookup per link of every author edit would search every
// accepted change of the book each time.
class AcceptedRelationQuotes {
 public:
  explicit AcceptedRelationQuotes(db::Connection& conn) : conn_(conn) {}

  // The quote of the latest accepted change at the chapter from the link's
  // card to its target (by the target's name) whose value is the label.
  db::Result<std::optional<std::string>> find(std::int64_t chapter_id, std::int64_t entity_id,
                                              std::int64_t target_id, const std::string& label) {
    // The flag is set only after the whole walk succeeded, so a failed walk is tried again by the
    // next call instead of passing for an empty result.
    if (!read_) {
      auto walked = db::for_each_row(conn_, kAccepted, [&](const db::Statement& r) {
        quotes_[Key{r.int64(0), r.int64(1), r.text(2), r.text(3)}] = r.text(4);
      });
      if (!walked) return std::unexpected(std::move(walked.error()));
      read_ = true;
    }
    // Accepted changes name their target by text, while links hold an id, so the id is turned into
    // the entity's current name first. A missing entity is remembered too and yields no quote.
    auto name = names_.find(target_id);
    if (name == names_.end()) {
      auto read =
          db::query_value<std::string>(conn_, "SELECT name FROM entities WHERE id=?1", target_id);
      if (!read) return std::unexpected(std::move(read.error()));
      name = names_.emplace(target_id, std::move(*read)).first;
    }
    if (!name->second) return std::optional<std::string>{};
    auto at = quotes_.find(Key{chapter_id, entity_id, *name->second, label});
    if (at == quotes_.end()) return std::optional<std::string>{};
    return std::optional<std::string>(at->second);
  }

 private:
  // In id order, so that the latest change of a key is the one kept.
  static constexpr std::string_view kAccepted =
      "SELECT chapter_id,entity_id,target,new_value,new_quote FROM ai_changes "
      "WHERE status='accepted' AND field IN ('关系','角色关系') AND entity_id IS NOT NULL "
      "ORDER BY id";
  // chapter, card, target name, value
  using Key = std::tuple<std::int64_t, std::int64_t, std::string, std::string>;

  db::Connection& conn_;
  bool read_ = false;
  std::map<Key, std::string> quotes_;
  std::unordered_map<std::int64_t, std::optional<std::string>> names_;
};

// `rows`: the place's draft, as the place was read from.
db::Result<std::vector<PairRelation>> relations_at(
    db::Connection& conn, QuoteLocator& quotes, const ChapterPlace& place,
    const std::vector<std::string>& persons, std::span<const chapters::DraftChapterRow> rows) {
  // Dereferences the chapter without a test, so the place must have one; facts_from_rows checks
  // this before calling.
  auto kept = relations::kept_relation_state_as_of(conn, rows, *place.chapter, place.draft);
  if (!kept) return std::unexpected(std::move(kept.error()));
  const std::shared_ptr<const relations::RelationState>& state = *kept;

  const SeenChapters seen(place.ordinals, rows);
  const std::int64_t here = *place.chapter;
  const std::optional<std::uint64_t> here_at = seen.ordinal(here);
  // Ordinals start at 1, so 0 lies before every chapter: if the chapter were not in the draft,
  // only edits without a chapter would remain.
  const std::uint64_t m = here_at.value_or(0);
  const auto title_of = [&](std::int64_t id) { return seen.title(id); };

  bool cursor_counts = false;
  if (place.cursor) {
    std::uint64_t length = 0;
    if (here_at) {
      auto read = quotes.length(here);
      if (!read) return std::unexpected(std::move(read.error()));
      length = *read;
    }
    // A cursor at or past the end means the whole chapter has been read. In a chapter of 900
    // units, a cursor at 899 makes claims dated here show a quote before it, and one at 900 does
    // not.
    cursor_counts = *place.cursor < length;
  }
  const std::unordered_set<std::string> named(persons.begin(), persons.end());
  AcceptedRelationQuotes accepted(conn);

  std::vector<PairRelation> out;
  for (const auto& pair : state->pairs) {
    // One named person is enough, so relations to people outside the asked cards are reported too.
    if (!named.contains(pair.pair.a.name) && !named.contains(pair.pair.b.name)) continue;
    std::vector<const relations::AuthorKeyframe*> edits;
    // Edits without a chapter hold from the beginning. Those of a later chapter, or of one not in
    // this draft, are dropped before they can replace a change below.
    for (const auto& e : pair.author_edits) {
      if (!e.chapter_id) {
        edits.push_back(&e);
      } else if (auto at = seen.ordinal(*e.chapter_id); at && *at <= m) {
        edits.push_back(&e);
      }
    }
    std::vector<Candidate> candidates;
    for (const auto& change : pair.changes) {
      const auto at = seen.ordinal(change.chapter_id);
      if (!at || *at > m) continue;
      // An edit that replaces a change's chapter silences that change. Only the edits in force at
      // `m` are asked, so at chapter 4 an edit made at 6 does not yet hide the change it replaces.
      if (std::ranges::any_of(edits, [&](const relations::AuthorKeyframe* e) {
            return e->replaces_chapter_id == change.chapter_id;
          }))
        continue;
      // Takes the first piece of evidence that is not blank and, if it quotes the asked chapter,
      // ends at or before the cursor. Pieces from other chapters are not measured against the
      // cursor.
      const relations::RelationEvidence* picked = nullptr;
      for (const auto& piece : change.evidence) {
        if (text::is_blank(piece.quote)) continue;
        if (place.cursor && piece.chapter_id == here &&
            !(piece.start && *piece.start + text::utf16_length(piece.quote) <= *place.cursor))
          continue;
        picked = &piece;
        break;
      }
      std::optional<FactEvidence> evidence;
      if (picked)
        evidence = FactEvidence{picked->chapter_id, title_of(picked->chapter_id), picked->quote,
                                picked->start};
      const bool in_here = change.chapter_id == here && cursor_counts;
      if (in_here && !before_cursor(evidence, *place.cursor)) continue;
      const bool author = change.source == relations::ChangeSource::Author;
      // An author's change may stand without a quote, except in the asked chapter while the cursor
      // is inside it. A change from any other source always needs one.
      if (!picked && (!author || in_here)) continue;
      candidates.push_back(Candidate{change.label, *at, author, change.affinity, evidence});
    }
    for (const auto* edit : edits) {
      std::optional<FactEvidence> evidence;
      // An edit has no quote of its own, so it borrows that of an accepted change at the same
      // chapter with the same card, target and label. The first link that yields one settles it.
      if (edit->chapter_id && !edit->links.empty()) {
        for (const auto& link : edit->links) {
          auto quote = accepted.find(*edit->chapter_id, link.entity_id, link.target_id, link.label);
          if (!quote) return std::unexpected(std::move(quote.error()));
          if (!*quote || text::is_blank(**quote)) continue;
          auto located = quotes.locate(*edit->chapter_id, **quote);
          if (!located) return std::unexpected(std::move(located.error()));
          evidence = std::move(*located);
          break;
        }
      }
      if (edit->chapter_id && *edit->chapter_id == here && cursor_counts &&
          !before_cursor(evidence, *place.cursor))
        continue;
      std::optional<std::string> label;
      const auto lines = relation_label_lines(edit->links, seen, m, pair.pair.a.entity_id,
                                              pair.pair.a.name, pair.pair.b.name);
      // The edit's own label is used when it has no links, or a single one that still holds.
      // Otherwise the label is put together from the links still holding: with two links of which
      // one has ended, just the other's line is left. If none holds, the label stays empty.
      if (edit->links.empty() || (edit->links.size() == 1 && lines.size() == 1)) {
        label = edit->label;
      } else if (!lines.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < lines.size(); ++i) {
          if (i) joined += " / ";
          joined += lines[i];
        }
        label = std::move(joined);
      }
      // Zero ranks an edit without a chapter below every dated claim.
      std::uint64_t at = 0;
      if (edit->chapter_id) {
        at = seen.ordinal(*edit->chapter_id).value_or(0);
      }
      // An edit backed by an accepted change's quote counts as verified rather than as the
      // author's, both in the answer and in the comparison below.
      const bool author = !evidence.has_value();
      candidates.push_back(
          Candidate{std::move(label), at, author, edit->affinity, std::move(evidence)});
    }
    const Candidate* best = nullptr;
    for (const auto& c : candidates) {
      // Compares chapter first and author second: (5, false) beats (4, true), which beats (4,
      // false). On a full tie ">=" takes the later candidate, so an edit beats a change, since
      // edits are appended after the changes.
      if (!best || std::pair(c.at, c.author) >= std::pair(best->at, best->author)) best = &c;
    }
    if (!best || !best->label) continue;
    out.push_back(PairRelation{pair.pair.a.name, pair.pair.b.name, *best->label, best->affinity,
                               best->at, best->author ? Origin::Author : Origin::Verified,
                               best->evidence});
  }
  return out;
}

}  // namespace

namespace {

// The live draft of a live chapter; BookChanged when there is none.
db::Result<std::int64_t> chapter_draft(db::Connection& conn, std::int64_t chapter_id) {
  auto draft = db::query_value<std::int64_t>(conn, "SELECT draft_id FROM live_chapters WHERE id=?1",
                                             chapter_id);
  if (!draft) return std::unexpected(std::move(draft.error()));
  if (!*draft) return std::unexpected(AppError::book_changed());
  // Only an error matters here; whether the draft is a script is not used.
  if (auto live = work::draft_is_script(conn, **draft); !live)
    return std::unexpected(std::move(live.error()));
  return **draft;
}

db::Result<ChapterPlace> place_in(ChapterOrdinals ordinals, std::int64_t draft,
                                  std::optional<std::uint64_t> cursor, std::int64_t chapter_id) {
  auto at = ordinals.find(chapter_id);
  if (at == ordinals.end()) return std::unexpected(AppError::book_changed());
  ChapterPlace place;
  place.chapter = chapter_id;
  place.cursor = cursor;
  // Copied before the map is moved below, because `at` points into that map.
  place.ordinal = at->second;
  place.draft = draft;
  place.ordinals = std::move(ordinals);
  return place;
}

}  // namespace

db::Result<ChapterPlace> chapter_place(db::Connection& conn, std::optional<std::uint64_t> cursor,
                                       std::int64_t chapter_id) {
  auto draft = chapter_draft(conn, chapter_id);
  if (!draft) return std::unexpected(std::move(draft.error()));
  auto ordinals = draft_ordinals(conn, *draft);
  if (!ordinals) return std::unexpected(std::move(ordinals.error()));
  return place_in(std::move(*ordinals), *draft, cursor, chapter_id);
}

db::Result<std::optional<FactEvidence>> locate_quote(db::Connection& conn, std::int64_t chapter_id,
                                                     std::string_view quote) {
  QuoteLocator quotes(conn);
  return quotes.locate(chapter_id, quote);
}

namespace {

// `titles`: every live chapter's, when the caller has them; read here
// otherwise.
db::Result<std::vector<EntityFacts>> card_fact_map(db::Connection& conn, QuoteLocator& quotes,
                                                   std::span<const std::int64_t> card_ids,
                                                   const ChapterPlace& place,
                                                   const LiveTitles* titles) {
  // Static, so the reference bound below stays good for the whole call. A place without a chapter
  // is read against no ordinals at all.
  static const ChapterOrdinals kNoChapters;
  const ChapterOrdinals& ordinals = place.chapter ? place.ordinals : kNoChapters;
  // The quotes of accepted changes are looked up here, in the text the
  // locator holds or reads once, not again inside SQLite.
  const QuoteHeld held = [&](std::int64_t chapter_id, std::string_view quote) -> db::Result<bool> {
    auto found = quotes.locate(chapter_id, quote);
    if (!found) return std::unexpected(std::move(found.error()));
    // Evidence without an offset means the chapter exists but does not contain the quote, so that
    // counts as not held, just like a missing chapter.
    return *found && (*found)->start_offset.has_value();
  };
  auto timeline = titles
                      ? card_timeline_snapshot(conn, place.draft, ordinals, card_ids, *titles, held)
                      : card_timeline_snapshot(conn, place.draft, ordinals, card_ids, held);
  if (!timeline) return std::unexpected(std::move(timeline.error()));
  std::unordered_map<std::int64_t, std::vector<const TimelineLane*>> lanes;
  // The pointers lead into `timeline`, which must stay alive and unchanged until the loop below is
  // done.
  for (const auto& [key, lane] : timeline->lanes) lanes[key.first].push_back(&lane);

  std::vector<EntityFacts> out;
  out.reserve(card_ids.size());
  std::unordered_set<std::int64_t> taken;
  static const std::vector<const TimelineLane*> kNone;
  for (const std::int64_t id : card_ids) {
    auto card = timeline->entities.find(id);
    // One unknown card refuses the whole call, and so does a repeated id: {4, 4} fails at the
    // second 4.
    if (card == timeline->entities.end() || !taken.insert(id).second)
      return std::unexpected(AppError::entity_not_found());
    auto own = lanes.find(id);
    auto facts = card_facts(quotes, card->second, own == lanes.end() ? kNone : own->second, place);
    if (!facts) return std::unexpected(std::move(facts.error()));
    out.push_back(std::move(*facts));
  }
  return out;
}

}  // namespace

db::Result<std::vector<EntityFacts>> card_fact_map(db::Connection& conn,
                                                   std::span<const std::int64_t> card_ids,
                                                   const ChapterPlace& place) {
  QuoteLocator quotes(conn);
  return card_fact_map(conn, quotes, card_ids, place, nullptr);
}

namespace {

// One walk of the draft's chapter rows gives the place, the titles of the
// cards' facts and the chapter list of the relation state.
db::Result<ChapterFacts> facts_from_rows(db::Connection& conn, std::optional<std::uint64_t> cursor,
                                         std::int64_t chapter_id,
                                         std::optional<std::span<const std::int64_t>> card_ids,
                                         std::int64_t draft,
                                         const chapters::DraftChapterRows& rows) {
  // The draft's titles are views into its rows; only other drafts' are held.
  ChapterOrdinals ordinals;
  ordinals.reserve(rows.size());
  LiveTitles titles;
  titles.reserve(rows.size());
  std::uint64_t at = 0;
  for (const auto& row : rows) {
    // Numbers the rows from 1 in list order, the base that SeenChapters::title subtracts again.
    ordinals.emplace(row.id, ++at);
    titles.emplace(row.id, row.title);
  }
  // A deque does not move its strings when more are added at the end, so views of them can stay
  // valid where a vector could move them. It must live as long as `titles` is used.
  std::deque<std::string> other_titles;
  auto others = add_other_draft_titles(conn, draft, other_titles, titles);
  if (!others) return std::unexpected(std::move(others.error()));
  auto place = place_in(std::move(ordinals), draft, cursor, chapter_id);
  if (!place) return std::unexpected(std::move(place.error()));
  std::vector<std::int64_t> all;
  // No list means every card that is not deleted, while an empty list means none. `all` is
  // declared outside this block because the span keeps pointing into it.
  if (!card_ids) {
    auto ids = db::query_all(conn, "SELECT id FROM entities WHERE deleted_at IS NULL ORDER BY id",
                             [](const db::Statement& r) { return r.int64(0); });
    if (!ids) return std::unexpected(std::move(ids.error()));
    all = std::move(*ids);
    card_ids = all;
  }
  QuoteLocator quotes(conn);
  auto cards = card_fact_map(conn, quotes, *card_ids, *place, &titles);
  if (!cards) return std::unexpected(std::move(cards.error()));

  ChapterFacts out;
  out.draft_id = place->draft;
  out.ordinal = place->ordinal;
  std::vector<std::string> persons;
  for (auto& card : *cards) {
    // Adds at most one entry per card, taken from the first unmarked terminal item. This has to
    // run before the loop below, which moves the items away.
    for (const auto& item : card.items) {
      if (item.terminal && !item.omitted) {
        out.terminal.push_back(TerminalPerson{card.name, item.since});
        break;
      }
    }
    out.conflicts.insert(out.conflicts.end(), card.conflicts.begin(), card.conflicts.end());
    std::vector<FactItem> kept;
    std::vector<FactItem> left;
    for (auto& item : card.items) {
      // Marked items do not use up the limit. The items arrive in card_facts' ranking, so those
      // past the limit are the lowest ranked, and they join the excluded ones with the limit as
      // their reason.
      if (item.omitted) {
        left.push_back(std::move(item));
      } else if (kept.size() < kItemsPerCard) {
        // Only the values that are kept get shortened; excluded items hold their full text.
        item.value = first_chars(item.value, kValueChars);
        kept.push_back(std::move(item));
      } else {
        item.omitted = std::string(kPerCardLimitText);
        left.push_back(std::move(item));
      }
    }
    card.items = std::move(kept);
    for (auto& item : left) card.excluded.push_back(std::move(item));
    if (card.kind == "person") persons.push_back(card.name);
  }
  if (place->chapter && !persons.empty()) {
    auto relations = relations_at(conn, quotes, *place, persons, rows);
    if (!relations) return std::unexpected(std::move(relations.error()));
    out.relations = std::move(*relations);
  }
  out.entities = std::move(*cards);
  return out;
}

db::Result<ChapterFacts> facts_as_of_chapter_read(
    db::Connection& conn, std::optional<std::uint64_t> cursor, std::int64_t chapter_id,
    std::optional<std::span<const std::int64_t>> card_ids) {
  auto draft = chapter_draft(conn, chapter_id);
  if (!draft) return std::unexpected(std::move(draft.error()));
  auto rows = chapters::kept_draft_chapter_titles(conn, *draft);
  if (!rows) return std::unexpected(std::move(rows.error()));
  // `rows` keeps the chapter list alive for the whole call, while the titles and the relation step
  // look into it.
  return facts_from_rows(conn, cursor, chapter_id, card_ids, *draft, **rows);
}

// One snapshot for the whole answer, and the file lock taken once rather
// than around each of its statements.
template <class Read>
db::Result<ChapterFacts> in_one_snapshot(db::Connection& conn, Read read) {
  // Inside the caller's transaction the read just joins it, and ending it stays the caller's
  // business.
  if (conn.in_transaction()) return read();
  auto tx = db::Transaction::begin_deferred(conn, db::Deferred::ReadOnly);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto out = read();
  if (!out) return out;
  // A failed commit discards the finished answer and returns the error. If the read itself fails,
  // the commit is never reached.
  if (auto done = tx->commit(); !done) return std::unexpected(std::move(done.error()));
  return out;
}

}  // namespace

db::Result<ChapterFacts> facts_as_of_chapter(
    db::Connection& conn, std::optional<std::uint64_t> cursor, std::int64_t chapter_id,
    std::optional<std::span<const std::int64_t>> card_ids) {
  return in_one_snapshot(
      conn, [&] { return facts_as_of_chapter_read(conn, cursor, chapter_id, card_ids); });
}

// Takes the draft and its chapter rows from the caller instead of looking them up. They must
// belong together, because ordinals and titles are taken from `rows`; a chapter not among them
// ends in BookChanged.
db::Result<ChapterFacts> facts_as_of_chapter(db::Connection& conn,
                                             std::optional<std::uint64_t> cursor,
                                             std::int64_t chapter_id,
                                             std::optional<std::span<const std::int64_t>> card_ids,
                                             std::int64_t draft_id,
                                             const chapters::DraftChapterRows& rows) {
  return in_one_snapshot(
      conn, [&] { return facts_from_rows(conn, cursor, chapter_id, card_ids, draft_id, rows); });
}

}  // namespace quillstead::facts
