/*
 * Lays the fields, links and AI changes of a book's cards along the chapters of one draft. The
 * order of the reads matters: the cards come first, since changes and rows of a card not among
 * them are dropped, and the changes come before the rows, since a row asks the accepted ones
 * whether its value was confirmed. Accepted changes go into an index by card and start chapter,
 * pending ones straight into the lanes as conflicts. Each row then becomes a segment with a start,
 * an origin and at most one warning, and lanes that came out of order are sorted last. A failed
 * read ends the snapshot with its error, and nothing partial is returned.
 */
#include "facts/card_timeline.h"

#include <algorithm>
#include <array>
#include <deque>
#include <unordered_map>

#include "facts/relation_values.h"
#include "json/writer.h"
#include "text/utf8.h"

namespace quillstead::facts {
namespace {

// Each read comes in two forms, every card and a given list (?1), so that
// a short list goes through the card-id indexes rather than past every row.
constexpr std::string_view kCardsAll =
    "SELECT id,name,type FROM entities WHERE deleted_at IS NULL ORDER BY id";
// IN takes an id listed twice as one, so a repeated id neither doubles a card nor its rows.
constexpr std::string_view kCardsGiven =
    "SELECT id,name,type FROM entities WHERE deleted_at IS NULL AND "
    "id IN (SELECT value FROM json_each(?1)) ORDER BY id";

// Not limited to the draft: a chapter live in another draft must be found here, or a fact that
// starts there would count as lost.
constexpr std::string_view kLiveTitles = "SELECT id,title FROM live_chapters";

// Gives columns 0 to 8. The trailing comma waits for column 9, the quote check or a plain 0.
constexpr std::string_view kChangesHead =
    "SELECT a.id,a.entity_id,a.field,a.new_value,a.chapter_id,a.target,a.new_quote,a.status,"
    "a.old_value,";
// Whether an accepted change's quote is gone from its live chapter, checked
// here when the caller has no chapter text, so that none leaves SQLite.
constexpr std::string_view kQuoteGone =
    "a.status='accepted' AND a.new_quote<>'' AND NOT EXISTS (SELECT 1 FROM live_chapters c "
    "WHERE c.id=a.chapter_id AND instr(replace(replace(c.content,char(13)||char(10),char(10)),"
    "char(13),char(10)),a.new_quote)>0) ";
// A pending change with a NULL verdict drops out too, since NULL IN (...) is not true. The
// brackets around the OR let a further AND bind to both statuses.
constexpr std::string_view kChangesFrom =
    "FROM ai_changes a WHERE a.entity_id IS NOT NULL AND (a.status='accepted' OR "
    "(a.status='pending' AND a.verdict IN ('changed','unsure'))) ";
// Opens with AND, so it can only follow the WHERE of kChangesFrom.
constexpr std::string_view kChangesGiven = "AND a.entity_id IN (SELECT value FROM json_each(?1)) ";

// [given][checked]
const std::string& changes_statement(bool given, bool checked) {
  // Built once and kept for the whole run, as card_timeline_statements hands out views of these
  // strings.
  static const auto made = [] {
    std::array<std::array<std::string, 2>, 2> out;
    for (const bool g : {false, true}) {
      for (const bool c : {false, true}) {
        std::string& s = out[g][c];
        s.append(kChangesHead).append(c ? kQuoteGone : "0 ").append(kChangesFrom);
        if (g) s.append(kChangesGiven);
        // By id, so that conflicts land in their lanes in that order and the last accepted change
        // in a list is the newest, which AcceptedAt::find relies on.
        s.append("ORDER BY a.id");
      }
    }
    return out;
  }();
  return made[given][checked];
}

// ?2 the draft in both forms.
constexpr std::string_view kFieldRows =
    "SELECT f.entity_id,f.id,f.key,f.value,NULL,NULL,f.from_chapter,f.until_chapter,f.sort,"
    "f.moved_unimplemented,f.timeline_color,f.timeline_note,n.affinity,NULL,NULL "
    "FROM entity_fields f LEFT JOIN relation_note_affinities n ON n.field_id=f.id AND "
    "n.draft_id=?2 ";
// UNION ALL matches columns by place, so this list and the one in kFieldRows must change together.
// Column 5, the target's name, is NULL for a field, and that is how the walk tells the two apart.
// A link to a deleted card does not come at all.
constexpr std::string_view kLinkRows =
    "SELECT l.entity_id,l.id,l.field,l.label,l.target_id,t.name,l.from_chapter,l.until_chapter,"
    "l.sort,l.moved_unimplemented,l.timeline_color,l.timeline_note,l.affinity,"
    "l.replaces_chapter,l.relation_basis "
    "FROM entity_links l JOIN entities t ON t.id=l.target_id AND t.deleted_at IS NULL ";

// The rows come unsorted, fields before links, and each lane is sorted
// afterwards: SQLite's sort of the whole union costs more than the rest of
// the read and grows faster than the rows do.
const std::string& rows_statement(bool given) {
  // Both halves end in the ON of a join, so a WHERE can be appended to each of them.
  static const auto made = [] {
    std::array<std::string, 2> out;
    out[0].append(kFieldRows).append("UNION ALL ").append(kLinkRows);
    out[1]
        .append(kFieldRows)
        .append("WHERE f.entity_id IN (SELECT value FROM json_each(?1)) UNION ALL ")
        .append(kLinkRows)
        .append("WHERE l.entity_id IN (SELECT value FROM json_each(?1))");
    return out;
  }();
  return made[given];
}

// The accepted changes of one card at one chapter; a later change of the
// same field, value and target takes the earlier one's place.
struct Accepted {
  std::string field;
  std::string value;
  std::string target;
  std::string quote;
  // Column 9 of the changes; stays false when the caller checks the quotes itself.
  bool quote_missing = false;
};
struct AcceptedAt {
  std::vector<Accepted> changes;
  // Without a target, the newest change of that field and value answers whatever its target; with
  // one, the targets must be equal too. The pointer leads into `changes` and holds only while
  // nothing is added there.
  const Accepted* find(std::string_view field, std::string_view value,
                       const std::optional<std::string_view>& target) const {
    // From the newest: an entry without target stands for every target.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
      if (it->field == field && it->value == value && (!target || it->target == *target))
        return &*it;
    }
    return nullptr;
  }
};
struct CardChapterHash {
  std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& k) const {
    // The factor keeps swapped pairs apart: card 2 with chapter 5 gives 2000003 and card 5 with
    // chapter 2 gives 5000013, where a bare xor gives 7 for both.
    return std::hash<std::int64_t>()(k.first * 1000003 ^ k.second);
  }
};
using AcceptedIndex =
    std::unordered_map<std::pair<std::int64_t, std::int64_t>, AcceptedAt, CardChapterHash>;

// A blank quote gives no evidence, which for a confirmed row later leads to the no-evidence
// warning. A chapter without a live title gets an empty one rather than failing.
std::optional<FactEvidence> chapter_evidence(const LiveTitles& titles, std::int64_t chapter_id,
                                             std::string_view quote) {
  if (text::is_blank(quote)) return std::nullopt;
  auto title = titles.find(chapter_id);
  return FactEvidence{chapter_id,
                      title == titles.end() ? std::string() : std::string(title->second),
                      std::string(quote), std::nullopt};
}

// Say the draft has chapters 10 and 11, and 20 is live in another draft. A start of 11 gives
// ordinal 2, a start of 20 OtherDraft, a start of 99 Lost. Without a start the fact is Base, even
// when its end is the deleted 99, but an end of 20 makes it OtherDraft.
FactSince resolve_from_chapter(const LiveTitles& titles, const ChapterOrdinals& ordinals,
                               std::optional<std::int64_t> from,
                               std::optional<std::int64_t> until) {
  if (!from) {
    if (until && titles.contains(*until) && !ordinals.contains(*until))
      return FactSince::of(FactSince::Kind::OtherDraft);
    return FactSince::of(FactSince::Kind::Base);
  }
  auto title = titles.find(*from);
  if (title == titles.end()) return FactSince::of(FactSince::Kind::Lost);
  auto at = ordinals.find(*from);
  if (at == ordinals.end()) return FactSince::of(FactSince::Kind::OtherDraft);
  return FactSince::chapter(*from, at->second, std::string(title->second));
}

}  // namespace

std::array<std::string_view, 4> card_timeline_statements() {
  // Positions in the union: 1 the card, 9 the row sort, 2 the row id. Static, because the returned
  // view points into it.
  static const std::string rows_in_order = rows_statement(false) + "ORDER BY 1,9,2";
  return {kCardsAll, kLiveTitles, changes_statement(false, true), rows_in_order};
}

// No ids give "[]", for which json_each yields no row.
std::string card_ids_json(std::span<const std::int64_t> ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out.push_back(',');
    json::append_json_integer(out, ids[i]);
  }
  out.push_back(']');
  return out;
}

// The reference stays good while other lanes are added, since std::map never moves its nodes; the
// row walk keeps lane pointers on that ground.
TimelineLane& timeline_lane_entry(CardTimeline& timeline, std::int64_t card_id,
                                  std::string_view key) {
  const std::pair<std::int64_t, std::string_view> wanted{card_id, key};
  auto at = timeline.lanes.lower_bound(wanted);
  // lower_bound gives the first lane not before the wanted one, so if the wanted one is not before
  // it either, the two are equal. The view is compared as it is, and a string is made only for a
  // new lane.
  if (at != timeline.lanes.end() && !timeline.lanes.key_comp()(wanted, at->first))
    return at->second;
  at = timeline.lanes.emplace_hint(at, LaneKey{card_id, std::string(key)}, TimelineLane{});
  at->second.key = std::string(key);
  return at->second;
}

db::Result<CardTimeline> card_timeline_snapshot(
    db::Connection& conn, std::int64_t draft_id, const ChapterOrdinals& ordinals,
    std::optional<std::span<const std::int64_t>> card_ids, const QuoteHeld& quote_held) {
  // A deque: the views stay put as it grows.
  std::deque<std::string> held;
  // These views end with `held` when the function returns; the timeline keeps its own copies of
  // the titles it uses.
  LiveTitles titles;
  titles.reserve(ordinals.size());
  auto live = db::for_each_row(conn, kLiveTitles, [&](const db::Statement& r) {
    titles.emplace(r.int64(0), held.emplace_back(r.text(1)));
  });
  if (!live) return std::unexpected(std::move(live.error()));
  return card_timeline_snapshot(conn, draft_id, ordinals, card_ids, titles, quote_held);
}

// An id already in the map keeps its title. `held` must outlive `titles`, and after a failed read
// the titles added so far remain.
db::Result<void> add_other_draft_titles(db::Connection& conn, std::int64_t draft_id,
                                        std::deque<std::string>& held, LiveTitles& titles) {
  // Through the draft index; CROSS JOIN keeps the drafts outside, else
  // SQLite scans every chapter row.
  return db::for_each_row(
      conn,
      "SELECT c.id, c.title FROM drafts d CROSS JOIN chapters c ON c.draft_id = d.id "
      "WHERE d.deleted_at IS NULL AND d.id <> ?1 AND c.deleted_at IS NULL",
      [&](const db::Statement& r) { titles.emplace(r.int64(0), held.emplace_back(r.text(1))); },
      draft_id);
}

// `titles` must cover the draft's own chapters as well as those of other drafts: a chapter with an
// ordinal but no title is taken as lost.
db::Result<CardTimeline> card_timeline_snapshot(
    db::Connection& conn, std::int64_t draft_id, const ChapterOrdinals& ordinals,
    std::optional<std::span<const std::int64_t>> card_ids, const LiveTitles& titles,
    const QuoteHeld& quote_held) {
  const std::string_view unit = unit_word(draft_id);
  std::optional<std::string> ids_text;
  if (card_ids) ids_text = card_ids_json(*card_ids);
  const bool given = ids_text.has_value();
  // ?1 exists only in the forms for a given list, so it is bound only then. A failed prepare is
  // handed back for the caller to check.
  const auto bound = [&](std::string_view sql) {
    auto st = conn.cached(sql);
    if (st && given) st->bind(1, *ids_text);
    return st;
  };

  CardTimeline out;
  auto card_rows = bound(given ? kCardsGiven : kCardsAll);
  if (!card_rows) return std::unexpected(std::move(card_rows.error()));
  auto cards = db::for_each_row(*card_rows, [&](const db::Statement& r) {
    const std::int64_t id = r.int64(0);
    TimelineEntity entity;
    entity.id = id;
    entity.name = r.text(1);
    entity.kind = r.text(2);
    out.entities.emplace(id, std::move(entity));
  });
  if (!cards) return std::unexpected(std::move(cards.error()));

  AcceptedIndex accepted;
  auto change_rows = bound(changes_statement(given, !quote_held));
  if (!change_rows) return std::unexpected(std::move(change_rows.error()));
  auto changes = db::for_each_row(*change_rows, [&](const db::Statement& r) {
    const std::int64_t card = r.int64(1);
    // The changes statement does not look at whether the card is deleted, so that is settled here.
    if (!out.entities.contains(card)) return;
    std::string field = r.text(2);
    std::string value = r.text(3);
    const std::int64_t chapter = r.int64(4);
    if (r.text_view(7) == "accepted") {
      // Kept whatever draft the chapter belongs to; a row finds it through its own start chapter.
      accepted[{card, chapter}].changes.push_back(
          Accepted{std::move(field), std::move(value), r.text(5), r.text(6), r.int64(9) != 0});
      // `field` and `value` have been moved from, so the code below must not be reached.
      return;
    }
    // A conflict needs an ordinal to stand on, so a pending change outside this draft is left out.
    auto at = ordinals.find(chapter);
    if (at == ordinals.end()) return;
    // May make the lane, so a lane can hold conflicts and no segment.
    timeline_lane_entry(out, card, field)
        .conflicts.push_back(TimelineConflict{
            .id = r.int64(0),
            .chapter_id = chapter,
            .ordinal = at->second,
            .current = r.text(8),
            .proposed = value,
            .evidence = chapter_evidence(titles, chapter, r.text(6)),
        });
  });
  if (!changes) return std::unexpected(std::move(changes.error()));

  // Row sort, then row id, a field before a link on a tie. The rows come
  // by table and row id, so only the lanes a row arrived out of order in
  // are sorted.
  const auto in_order = [](const TimelineSegment& s) { return std::pair(s.row.sort, s.id); };
  std::vector<TimelineLane*> unsorted;
  auto rows = bound(rows_statement(given));
  if (!rows) return std::unexpected(std::move(rows.error()));
  // Both forms take the draft as ?2. SQLite counts parameters up to the highest number used, so
  // index 2 is valid even where ?1 does not occur.
  rows->bind(2, draft_id);
  auto walked = db::for_each_row(*rows, [&](const db::Statement& r) -> db::Result<void> {
    const std::int64_t card = r.int64(0);
    auto entity = out.entities.find(card);
    if (entity == out.entities.end()) return {};
    // For a field this is the affinity its note has in this draft, for a link the link's own
    // column.
    auto affinity = affinity_from_sql(r, 12);
    if (!affinity) return std::unexpected(std::move(affinity.error()));
    auto basis = relation_basis_from_sql(r, 14);
    if (!basis) return std::unexpected(std::move(basis.error()));

    FactRow row{
        .entity_id = card,
        .key = r.text(2),
        .value = r.text(3),
        .target_id = r.optional_int64(4),
        .from_chapter = r.optional_int64(6),
        .until_chapter = r.optional_int64(7),
        .sort = r.int64(8),
        .moved = r.int64(9) != 0,
        .color = r.optional_text(10),
        .note = r.optional_text(11),
        .relation_affinity = *affinity,
        .replaces_chapter = r.optional_int64(13),
        .relation_basis = *basis,
    };
    const std::optional<std::string> target_name = r.optional_text(5);
    // Only a link asks the card type's schema.
    const lore::FieldDef* def =
        target_name ? find_link_field_def(entity->second.kind, row.key) : nullptr;
    // A link key the card type does not define counts as holding several targets.
    const bool multi = target_name && (def == nullptr || !def->single);
    // The text an accepted change is matched by: the label for a multi link, the target's name for
    // a single one, the value for a field.
    const std::string& display = multi ? row.value : (target_name ? *target_name : row.value);
    FactSince from = resolve_from_chapter(titles, ordinals, row.from_chapter, row.until_chapter);

    // A blank field makes no segment, but when it is placed and not moved its lane is still marked
    // as holding the key. A link goes on even with an empty label, as its target is content
    // enough.
    if (!target_name && text::is_blank(display)) {
      if (!text::is_blank(row.key) && from.placed() && !row.moved)
        timeline_lane_entry(out, card, row.key).has_empty_entry = true;
      return {};
    }

    // The segment is made in its lane's list rather than moved there.
    TimelineLane& lane = timeline_lane_entry(out, card, row.key);
    // Valid until the next segment of this lane is added, so it is not kept past this row.
    TimelineSegment& seg = lane.segments.emplace_back();
    const Accepted* confirmed = nullptr;
    if (row.from_chapter) {
      std::optional<std::string_view> lookup;
      // A link to Ana labelled "friend" needs a change with the value "friend" and the target Ana,
      // or a friend link to someone else in the same chapter would confirm it. A single link is
      // matched by the value "Ana" alone.
      if (target_name && *target_name != display) lookup = *target_name;
      if (auto at = accepted.find({card, *row.from_chapter}); at != accepted.end())
        confirmed = at->second.find(row.key, display, lookup);
    }
    if (confirmed) {
      seg.origin = Origin::Verified;
      seg.evidence = chapter_evidence(titles, *row.from_chapter, confirmed->quote);
    }
    // Asked only where the answer can show: a confirmed fact with a quote,
    // in a chapter of the draft, not moved.
    bool quote_gone = false;
    if (confirmed && seg.evidence && from.kind == FactSince::Kind::Chapter && !row.moved) {
      if (quote_held) {
        // The Chapter kind tested above means the chapter is in `ordinals`, as QuoteHeld requires.
        auto held = quote_held(*row.from_chapter, confirmed->quote);
        if (!held) return std::unexpected(std::move(held.error()));
        quote_gone = !*held;
      } else {
        quote_gone = confirmed->quote_missing;
      }
    }
    // An end that is deleted or in another draft leaves `until` and `stop` empty.
    if (row.until_chapter) {
      if (auto at = ordinals.find(*row.until_chapter); at != ordinals.end()) seg.until = at->second;
    }
    seg.stop = seg.until;
    if (multi) {
      // Gives "Ana · friend", or just "Ana" without a label.
      seg.value = row.value.empty() ? *target_name : *target_name + " · " + row.value;
    } else {
      seg.value = display;
    }
    // The first case that fits wins, so the order is a ranking: a moved row whose end chapter is
    // deleted shows only the moved warning.
    if (from.kind == FactSince::Kind::Lost) {
      seg.warning = start_lost_warning(unit);
    } else if (from.kind == FactSince::Kind::OtherDraft) {
      seg.warning = std::string(kOtherDraftWarning);
    } else if (row.moved) {
      seg.warning = std::string(moved_warning(unit));
    } else if (confirmed && !seg.evidence) {
      seg.warning = std::string(kNoEvidenceWarning);
    } else if (quote_gone) {
      seg.warning = std::string(kQuoteGoneWarning);
    } else if (row.until_chapter && !titles.contains(*row.until_chapter)) {
      seg.warning = until_lost_warning(unit);
    }
    if (multi) lane.multi = true;
    seg.start = from.start();
    // A multi link is never terminal, whatever words its label holds.
    seg.terminal = !multi && is_exit_value(seg.value);
    seg.relation_affinity = row.relation_affinity;
    seg.id = r.int64(1);
    seg.multi = multi;
    seg.from = std::move(from);
    // `row` and `from` are moved only now because the steps above still read them, and before the
    // comparison below, which takes the sort from seg.row.
    seg.row = std::move(row);
    const auto n = lane.segments.size();
    // Comparing with the segment just before is enough: a lane with no such step down is in order.
    // Sort 2, id 3 followed by sort 1, id 7 puts the lane on the list, and it may be put there
    // several times.
    if (n > 1 && in_order(seg) < in_order(lane.segments[n - 2])) unsorted.push_back(&lane);
    ++out.segment_count;
    return {};
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  // Sorting the pointers only brings repeats together for unique; their order means nothing.
  std::ranges::sort(unsorted);
  const auto [tail, end] = std::ranges::unique(unsorted);
  unsorted.erase(tail, end);
  // Must be stable: field 5 and link 5 with the same sort compare equal, and only their order of
  // arrival keeps the field first.
  for (TimelineLane* lane : unsorted) std::ranges::stable_sort(lane->segments, {}, in_order);
  return out;
}

}  // namespace quillstead::facts
