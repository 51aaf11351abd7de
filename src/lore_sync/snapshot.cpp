/*
 * Builds snapshots of a book's cards as they stand at a chapter position, and prepares or stores
 * the parts a sync moves between books. cards_for_sync is the centre: it loads the cards, works
 * out which field and link rows hold at the position, places them on the cards and adds relation
 * edits and the weave. Cards and link targets are keyed by origin instead of row id, so snapshots
 * of two files can be compared. The remaining functions translate chapters to episodes, match
 * cards without an origin by name, and write a synced weave back.
 */
#include "lore_sync/snapshot.h"

#include <algorithm>
#include <unordered_map>

#include "chapters/catalogue.h"
#include "facts/relation_values.h"
#include "json/writer.h"
#include "text/utf8.h"
#include "weave/script_story.h"
#include "weave/store.h"

namespace quillstead::lore_sync {

// Length, then a JSON pair: field "ally" with target 7 gives 4:["ally",7]. A single-target field
// has null in place of the target, 4:["ally",null], so a new target falls on the same key and
// replaces the old link.
std::string link_key(std::string_view field, std::int64_t target, bool single) {
  std::string out = std::to_string(field.size());
  out += ":[";
  json::append_json_string(out, field);
  out += ',';
  if (single)
    out += "null";
  else
    json::append_json_integer(out, target);
  out += ']';
  return out;
}

// A field without a link definition counts as not single.
bool single_link_field(std::string_view type, std::string_view field) {
  const auto* def = facts::find_link_field_def(type, field);
  return def && def->single;
}

// Cards without an entry in origins.by_id are left out. A parent that is deleted, or has no entry
// itself, leaves the card without a parent.
db::Result<CardMap> read_cards_by_origin(db::Connection& conn, const OriginMap& origins) {
  CardMap cards;
  auto key_of = [&](std::int64_t id) -> std::optional<std::int64_t> {
    auto it = origins.by_id.find(id);
    if (it == origins.by_id.end()) return std::nullopt;
    return it->second;
  };
  auto walked = db::for_each_row(
      conn,
      "SELECT e.id,e.type,e.name,e.notes,e.source,e.overview_hidden,p.id FROM entities e "
      "LEFT JOIN entities p ON p.id=e.parent_id AND p.deleted_at IS NULL "
      "WHERE e.deleted_at IS NULL ORDER BY e.id",
      [&](const db::Statement& row) {
        auto key = key_of(row.int64(0));
        if (!key) return;
        SnapshotCard card;
        card.type = row.text(1);
        card.name = row.text(2);
        card.notes = row.text(3);
        card.source = row.text(4);
        card.overview_hidden = row.int64(5) != 0;
        if (auto parent = row.optional_int64(6)) card.parent = key_of(*parent);
        cards.insert_or_assign(*key, std::move(card));
      });
  if (!walked) return std::unexpected(std::move(walked.error()));
  // Works on cards already in the map, so it must follow the card query. Names that belong to
  // deleted cards find no card and are dropped.
  auto add_texts = [&](std::string_view sql, std::set<std::string> SnapshotCard::*set) {
    return db::for_each_row(conn, sql, [&](const db::Statement& row) {
      auto key = key_of(row.int64(0));
      if (!key) return;
      auto card = cards.find(*key);
      if (card != cards.end()) (card->second.*set).insert(row.text(1));
    });
  };
  if (auto r = add_texts("SELECT entity_id,alias FROM entity_aliases ORDER BY rowid",
                         &SnapshotCard::aliases);
      !r)
    return std::unexpected(std::move(r.error()));
  if (auto r = add_texts("SELECT entity_id,text FROM entity_excludes ORDER BY rowid",
                         &SnapshotCard::excludes);
      !r)
    return std::unexpected(std::move(r.error()));
  return cards;
}

// A row is dropped without an error when its card, or the target of its link, is not in the map of
// origins. Field values pile up in the order the rows arrive, while a link replaces an earlier one
// with the same link_key, so the caller's order decides which link of a single field remains.
void place_card_row(CardMap& cards, const std::map<std::int64_t, std::int64_t>& by_id,
                    const facts::FactRow& row) {
  auto key = by_id.find(row.entity_id);
  if (key == by_id.end()) return;
  auto card = cards.find(key->second);
  if (card == cards.end()) return;
  if (!row.target_id) {
    card->second.fields[row.key].push_back(
        SnapshotFieldValue{row.value, row.color, row.note, row.relation_affinity});
    return;
  }
  auto target = by_id.find(*row.target_id);
  if (target == by_id.end()) return;
  bool single = single_link_field(card->second.type, row.key);
  card->second.links.insert_or_assign(
      link_key(row.key, target->second, single),
      SnapshotLink{row.replaces_chapter, row.key, row.value, row.color, row.note, target->second,
                   row.relation_basis, row.relation_affinity});
}

namespace {

// Field and link rows of live cards (links to live cards only), ?1 the
// draft whose relation note affinities are read.
constexpr std::string_view kRowsInForce =
    "SELECT f.entity_id,f.id,f.key,f.value,NULL,f.from_chapter,f.until_chapter,f.sort,"
    "f.moved_unimplemented,f.timeline_color,f.timeline_note,n.affinity,NULL,NULL "
    "FROM entity_fields f JOIN entities e ON e.id=f.entity_id AND e.deleted_at IS NULL "
    "LEFT JOIN relation_note_affinities n ON n.field_id=f.id AND n.draft_id=?1 "
    "UNION ALL "
    "SELECT l.entity_id,l.id,l.field,l.label,l.target_id,l.from_chapter,l.until_chapter,l.sort,"
    "l.moved_unimplemented,l.timeline_color,l.timeline_note,l.affinity,l.replaces_chapter,"
    "l.relation_basis FROM entity_links l "
    "JOIN entities e ON e.id=l.entity_id AND e.deleted_at IS NULL "
    "JOIN entities t ON t.id=l.target_id AND t.deleted_at IS NULL";

// A row with its chapters turned into positions. start 0 means the row holds from the beginning of
// the story; until is the first position at which it no longer holds, and empty when it has no
// end.
struct Segment {
  facts::FactRow row;
  std::int64_t id = 0;
  std::uint64_t start = 0;
  std::optional<std::uint64_t> until;
};

}  // namespace

// Rows are gathered into lanes, one per card and key. Within a lane the rows with the latest start
// at or before `position` win, and only then are those that have ended removed. The result comes
// lane by lane, ordered by start and then id.
db::Result<std::vector<facts::FactRow>> cards_as_of_chapter(db::Connection& conn,
                                                            std::int64_t draft_id,
                                                            std::uint64_t position) {
  auto order = chapters::draft_chapter_ids(conn, draft_id);
  if (!order) return std::unexpected(std::move(order.error()));
  std::unordered_map<std::int64_t, std::uint64_t> ordinals;
  // Positions count from 1, which leaves 0 for rows without a starting chapter.
  for (std::size_t i = 0; i < order->size(); ++i) ordinals.emplace((*order)[i], i + 1);
  std::map<std::pair<std::int64_t, std::string>, std::vector<Segment>> lanes;
  auto walked = db::for_each_row(
      conn, kRowsInForce,
      [&](const db::Statement& r) -> std::expected<void, AppError> {
        Segment s;
        s.row.entity_id = r.int64(0);
        s.id = r.int64(1);
        s.row.key = r.text(2);
        s.row.value = r.text(3);
        s.row.target_id = r.optional_int64(4);
        s.row.from_chapter = r.optional_int64(5);
        s.row.until_chapter = r.optional_int64(6);
        s.row.sort = r.int64(7);
        s.row.moved = r.int64(8) != 0;
        if (s.row.moved) return {};
        if (s.row.from_chapter) {
          auto at = ordinals.find(*s.row.from_chapter);
          // A row whose starting chapter is no longer in the draft's order cannot be placed and is
          // left out, whereas a missing end chapter, further down, merely leaves the row
          // open-ended.
          if (at == ordinals.end()) return {};
          s.start = at->second;
          // Rows that start later must go before the lanes are compared, or a future value would
          // push out the one that holds now.
          if (s.start > position) return {};
        }
        if (s.row.until_chapter)
          if (auto at = ordinals.find(*s.row.until_chapter); at != ordinals.end())
            s.until = at->second;
        s.row.color = r.optional_text(9);
        s.row.note = r.optional_text(10);
        auto affinity = facts::affinity_from_sql(r, 11);
        if (!affinity) return std::unexpected(std::move(affinity.error()));
        s.row.relation_affinity = *affinity;
        s.row.replaces_chapter = r.optional_int64(12);
        auto basis = facts::relation_basis_from_sql(r, 13);
        if (!basis) return std::unexpected(std::move(basis.error()));
        s.row.relation_basis = *basis;
        lanes[{s.row.entity_id, s.row.key}].push_back(std::move(s));
        return {};
      },
      draft_id);
  if (!walked) return std::unexpected(std::move(walked.error()));
  // Card types, for whether a link lane holds one target or several.
  std::unordered_map<std::int64_t, std::string> types;
  if (auto r = db::for_each_row(
          conn, "SELECT id,type FROM entities WHERE deleted_at IS NULL",
          [&](const db::Statement& row) { types.emplace(row.int64(0), row.text(1)); });
      !r)
    return std::unexpected(std::move(r.error()));
  std::vector<facts::FactRow> out;
  for (auto& [lane, segments] : lanes) {
    std::ranges::sort(segments, [](const Segment& a, const Segment& b) {
      return std::tie(a.start, a.id) < std::tie(b.start, b.id);
    });
    // A link field with several targets gets a slot per target, so links to different cards do not
    // displace each other. Plain fields and single links share slot 0 for the whole lane.
    bool multi =
        segments.front().row.target_id && !single_link_field(types[lane.first], lane.second);
    // slot (the target, or one for the lane) → its segments of the latest
    // start: a later start replaces what came before, while the values that
    // start together (a field's several whole-story values) all hold.
    std::map<std::int64_t, std::vector<Segment*>> slots;
    // The slots point into `segments`, which must not grow or be sorted again until the rows have
    // been moved out.
    for (auto& s : segments) {
      auto& slot = slots[multi ? *s.row.target_id : 0];
      if (!slot.empty() && slot.front()->start < s.start) slot.clear();
      slot.push_back(&s);
    }
    std::vector<Segment*> kept;
    // The end is checked after the replacing, so an ended row still hides what it replaced. Take A
    // from the start and B from 3 until 5: at position 2 the lane gives A, at 4 it gives B, and at
    // 5 or later nothing, since A does not come back.
    for (auto& [_, slot] : slots)
      for (auto* s : slot)
        if (!s->until || position < *s->until) kept.push_back(s);
    // The slots are walked by target id, so the order by start has to be restored across them.
    std::ranges::sort(kept, [](const Segment* a, const Segment* b) {
      return std::tie(a->start, a->id) < std::tie(b->start, b->id);
    });
    for (auto* s : kept) out.push_back(std::move(s->row));
  }
  return out;
}

// The cards must be loaded before the rows, because place_card_row drops a row whose card is not
// there.
db::Result<LoreSnapshot> cards_for_sync(db::Connection& conn, std::int64_t draft_id,
                                        std::uint64_t position, const OriginMap& origins) {
  LoreSnapshot snapshot;
  auto cards = read_cards_by_origin(conn, origins);
  if (!cards) return std::unexpected(std::move(cards.error()));
  snapshot.cards = std::move(*cards);
  auto rows = cards_as_of_chapter(conn, draft_id, position);
  if (!rows) return std::unexpected(std::move(rows.error()));
  for (const auto& row : *rows) place_card_row(snapshot.cards, origins.by_id, row);
  auto edits = read_relation_edit_state(conn, ChapterScope{draft_id, position}, origins);
  if (!edits) return std::unexpected(std::move(edits.error()));
  snapshot.relation_edits = std::move(edits->states);
  auto woven = load_weave_for_sync(conn);
  if (!woven) return std::unexpected(std::move(woven.error()));
  snapshot.weave = std::move(*woven);
  return snapshot;
}

// Reads draft 1, the one used for the novel throughout. `position` 0 gives the setting that holds
// for the whole story.
db::Result<LoreSnapshot> load_lore_snapshot(db::Connection& conn, std::uint64_t position) {
  auto origins = entity_origin_map(conn, true);
  if (!origins) return std::unexpected(std::move(origins.error()));
  return cards_for_sync(conn, 1, position, *origins);
}

// Only replaces_chapter on links is changed; the input stays as it is. When no link has one, the
// copy is returned without reading the script sources.
db::Result<LoreSnapshot> remap_snapshot_to_episodes(db::Connection& conn, std::int64_t draft_id,
                                                    const LoreSnapshot& novel) {
  LoreSnapshot copy = copy_lore_snapshot(novel);
  bool any = std::ranges::any_of(copy.cards, [](const auto& card) {
    return std::ranges::any_of(card.second.links,
                               [](const auto& l) { return l.second.replaces_chapter.has_value(); });
  });
  if (!any) return copy;
  auto sources = weave::load_script_sources(conn, draft_id);
  if (!sources) return std::unexpected(std::move(sources.error()));
  auto episodes = chapters::draft_chapter_ids(conn, draft_id);
  if (!episodes) return std::unexpected(std::move(episodes.error()));
  std::unordered_map<std::int64_t, std::int64_t> first_episode;
  // The first episode in reading order keeps a chapter that several share. Episodes outside the
  // draft's order are not considered here, unlike in copy_trashed_fields.
  for (std::int64_t episode : *episodes)
    if (auto it = sources->find(episode); it != sources->end())
      for (std::int64_t chapter : it->second) first_episode.emplace(chapter, episode);
  for (auto& [_, card] : copy.cards)
    for (auto& [_, link] : card.links)
      if (link.replaces_chapter) {
        // A chapter without an episode is cleared, because a novel chapter id left here would be
        // read as one of the draft's own.
        auto it = first_episode.find(*link.replaces_chapter);
        link.replaces_chapter =
            it == first_episode.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
      }
  return copy;
}

// The name and the aliases are lowered alike and put in one set, so one card's alias can match
// another card's name whatever the case.
std::set<std::string> card_name_set(const SnapshotCard& card) {
  std::set<std::string> names{text::to_lower(card.name)};
  for (const auto& alias : card.aliases) names.insert(text::to_lower(alias));
  return names;
}

// Cards without an origin have negative keys. The early break relies on the map running in
// ascending order: keys -3, -1 and 4 give two entries. Each entry points at its card, so the map
// has to outlive the result.
std::vector<UnlinkedCard> unlinked_card_names(const CardMap& cards) {
  std::vector<UnlinkedCard> out;
  for (const auto& [key, card] : cards) {
    if (key >= 0) break;
    out.push_back(UnlinkedCard{key, &card, card_name_set(card)});
  }
  return out;
}

// One shared name is enough, provided that the types are equal and the card has not been taken by
// an earlier match. Both name sets must come from card_name_set, as the comparison itself is
// exact.
bool matches_unlinked_card(const std::set<std::int64_t>& taken, const SnapshotCard& novel,
                           const std::set<std::string>& novel_names, const UnlinkedCard& item) {
  if (taken.contains(item.key)) return false;
  if (item.card->type != novel.type) return false;
  return std::ranges::any_of(item.names,
                             [&](const std::string& n) { return novel_names.contains(n); });
}

// Revision 0 gives an empty part, whatever the document holds. Parts and the axis range are not
// carried over; they stay with each book.
db::Result<WeaveSyncPart> load_weave_for_sync(db::Connection& conn) {
  auto loaded = weave::load_story_weave(conn);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (loaded->revision == 0) return WeaveSyncPart{};
  return WeaveSyncPart{std::move(loaded->document.tracks), std::move(loaded->document.facts),
                       std::move(loaded->document.beat_links)};
}

namespace {

// Division rounds towards zero, so a negative minute inside a day needs one step further down: -1
// gives -1440, not 0.
std::int64_t day_floor(std::int64_t minute) {
  std::int64_t q = minute / weave::kMinutesPerDay;
  if (minute % weave::kMinutesPerDay != 0 && minute < 0) --q;
  return q * weave::kMinutesPerDay;
}

// Minute 1 goes up to 1440, and 1440 stays where it is. The addition is capped so that it cannot
// overflow.
std::int64_t day_ceil(std::int64_t minute) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t lifted =
      minute > kMax - (weave::kMinutesPerDay - 1) ? kMax : minute + weave::kMinutesPerDay - 1;
  return day_floor(lifted);
}

}  // namespace

// Replaces tracks, facts and beat links as a whole but keeps the draft's own parts, apart from
// occurrences whose fact has gone. The anchors of those occurrences are deleted after the weave is
// saved, so both writes belong in one transaction held by the caller.
db::Result<void> replace_synced_weave(db::Connection& conn, const WeaveSyncPart& part) {
  auto loaded = weave::load_story_weave(conn);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  weave::Document& doc = loaded->document;
  doc.tracks = part.tracks;
  doc.facts = part.facts;
  doc.beat_links = part.beat_links;
  // The views point into doc.facts, which must stay unchanged while the set is in use.
  std::set<std::string_view> fact_ids;
  for (const auto& f : doc.facts) fact_ids.insert(f.id);
  std::vector<std::string> stale;
  for (auto& p : doc.parts) {
    std::erase_if(p.occurrences, [&](const weave::Occurrence& o) {
      if (fact_ids.contains(o.fact_id)) return false;
      stale.push_back(o.id);
      return true;
    });
  }
  if (!doc.facts.empty()) {
    std::int64_t low = std::numeric_limits<std::int64_t>::max();
    std::int64_t high = std::numeric_limits<std::int64_t>::min();
    // The span of the facts is widened to whole days: one fact from 1500 to 3000 gives 1440 to
    // 4320.
    for (const auto& f : doc.facts) {
      low = std::min(low, day_floor(f.start));
      high = std::max(high, day_ceil(f.end));
    }
    // A new axis covers at least one day, so a fact that starts and ends at 1440 gives 1440 to
    // 2880. An existing axis is only ever widened: 0 to 2880 with the span 1440 to 4320 becomes 0
    // to 4320. With no facts the axis is left alone.
    if (!doc.axis_range) {
      std::int64_t least_end = low > std::numeric_limits<std::int64_t>::max() - 1440
                                   ? std::numeric_limits<std::int64_t>::max()
                                   : low + weave::kMinutesPerDay;
      doc.axis_range = weave::AxisRange{low, std::max(least_end, high)};
    } else {
      doc.axis_range = weave::AxisRange{std::min(doc.axis_range->start, low),
                                        std::max(doc.axis_range->end, high)};
    }
  }
  // Saves against the revision loaded above, so a weave changed in between is reported as a
  // conflict and not overwritten.
  auto saved =
      weave::save_story_weave(conn, static_cast<std::uint64_t>(loaded->revision), doc, false);
  if (!saved) return std::unexpected(std::move(saved.error()));
  if (saved->status == weave::WeaveSaveOutcome::Status::Conflict)
    return std::unexpected(AppError::story_weave("故事脉络已经变化，请重新读取。"));
  // The ids travel as one JSON array, which keeps the statement to a single parameter however many
  // there are. With nothing stale it is [] and no row is deleted.
  std::string ids = "[";
  for (std::size_t i = 0; i < stale.size(); ++i) {
    if (i) ids += ',';
    if (!text::is_valid_utf8(stale[i]))
      return std::unexpected(AppError::script("无法保存小说设定"));
    json::append_json_string(ids, stale[i]);
  }
  ids += ']';
  return db::execute(
      conn,
      "DELETE FROM chapter_weave_anchors WHERE occurrence_id IN (SELECT value FROM json_each(?1))",
      ids);
}

}  // namespace quillstead::lore_sync
