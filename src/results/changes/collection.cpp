/*
 * Derives detected changes from the stored observations, in a reading half and a storing half
 * joined by `CollectedChanges`. `read_ai_changes` compares each chapter with its baseline, moves
 * quotes to the edited text, sorts the observations into story order and groups them by owner,
 * field and target. Each group yields changes and may correct the candidates in memory, with
 * `Resolver` giving one name to the different spellings of an owner or target.
 * `store_collected_changes` then writes the candidates and the changes. Story order matters
 * throughout, since the first entry of a group counts as its starting value.
 */
#include "results/changes/collection.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "analysis/change_status.h"
#include "lore/candidates.h"
#include "lore/entity_schema.h"
#include "reading_order/reading_order.h"
#include "results/changes/change_store.h"
#include "results/changes/group_changes.h"
#include "results/changes/relocate.h"
#include "results/changes/review_list.h"
#include "results/entity_index.h"
#include "text/hash.h"
#include "text/utf8.h"

namespace quillstead::ai::results {
namespace {

using lore::Candidate;
using lore::CandidateStatus;

// An observation with its chapter's place in the reading order, which is filled in after the row
// is read.
struct PlacedObservation {
  std::size_t position = 0;
  std::int64_t id = 0;
  std::optional<std::uint64_t> source_start;
  std::string name;
  std::string kind;
  std::string field;
  std::string target;
  std::string value;
  std::string quote;
  std::int64_t chapter_id = 0;
};

PlacedObservation read_observation(const db::Statement& r) {
  PlacedObservation o;
  o.id = r.int64(0);
  o.name = r.text(1);
  o.kind = r.text(2);
  o.field = r.text(3);
  o.target = r.text(4);
  o.value = r.text(5);
  o.chapter_id = r.int64(6);
  o.quote = r.text(7);
  // A negative start counts as absent. Cast to unsigned, -1 would become the largest 64-bit number
  // and pass for a real offset.
  if (!r.is_null(8) && r.int64(8) >= 0) o.source_start = static_cast<std::uint64_t>(r.int64(8));
  return o;
}

// A candidate without an id cannot own a change, because the owner reference is made from the id.
bool usable(const Candidate& c) { return c.id && c.status == CandidateStatus::Pending; }

bool bears_name(const Candidate& c, std::string_view name) {
  return c.name == name || std::ranges::find(c.aliases, name) != c.aliases.end();
}

// What the collection resolves names against: the live cards and the loaded
// candidates, with the targets already resolved kept.
class Resolver {
 public:
  // Holds references, so the card names and the candidate list must outlive it. Aligning
  // candidates during the collection is compatible with the stored targets because it alters
  // fields and links, not names or aliases.
  Resolver(const CardNames& cards, std::vector<Candidate>& candidates)
      : cards_(cards), candidates_(candidates) {}

  // The card of that name or alias, whatever type the model gave; else the
  // first pending candidate of the type bearing the name.
  std::optional<ChangeGroup> owner_of(const PlacedObservation& o) const {
    ChangeGroup g;
    if (const auto card = cards_.find(o.name); card != cards_.end()) {
      g.owner = {OwnerKind::Card, card->second.id};
      g.owner_name = card->second.name;
      g.owner_type = card->second.type;
      return g;
    }
    for (const auto& c : candidates_) {
      if (usable(c) && c.type == o.kind && bears_name(c, o.name)) {
        g.owner = {OwnerKind::Candidate, *c.id};
        g.owner_name = c.name;
        g.owner_type = c.type;
        return g;
      }
    }
    return std::nullopt;
  }

  // Gives the spellings of one target a single name, so that "Liz" and "Elizabeth" fall into one
  // group if a card Elizabeth bears both. Cards come before pending candidates, and unlike in
  // `owner_of` no type is asked for. A text that nobody bears stands for itself, and that answer
  // is kept too.
  const std::string& canonical_target(const std::string& t) {
    if (const auto hit = targets_.find(t); hit != targets_.end()) return hit->second;
    std::string name = t;
    if (const auto card = cards_.find(t); card != cards_.end()) {
      name = card->second.name;
    } else {
      for (const auto& c : candidates_) {
        if (usable(c) && bears_name(c, t)) {
          name = c.name;
          break;
        }
      }
    }
    return targets_.emplace(t, std::move(name)).first->second;
  }

  // The card a pending candidate stands for: by its name, else by the first
  // of its aliases that a card bears.
  std::optional<std::int64_t> card_of(const Candidate& c) const {
    if (const auto card = cards_.find(c.name); card != cards_.end()) return card->second.id;
    for (const auto& alias : c.aliases)
      if (const auto card = cards_.find(alias); card != cards_.end()) return card->second.id;
    return std::nullopt;
  }

 private:
  const CardNames& cards_;
  std::vector<Candidate>& candidates_;
  std::unordered_map<std::string, std::string> targets_;
};

// Reads the card's own values in the form that the group's entries have, so the two can be
// compared: the text of a plain field, the target's name for a single link, and the label on the
// link to this one target otherwise. Links to deleted cards are left out, as are blank texts and
// labels.
std::expected<std::vector<CardValue>, AppError> load_card_values(db::Connection& conn,
                                                                 const ChangeGroup& g) {
  const auto read = [](const db::Statement& r) {
    return CardValue{r.text(0), r.optional_int64(1)};
  };
  if (!g.is_link)
    return db::query_all(conn,
                         "SELECT value, from_chapter FROM entity_fields WHERE entity_id = ?1 AND "
                         "key = ?2 AND TRIM(value) != '' ORDER BY sort, id",
                         read, g.owner.id, g.field);
  if (g.single)
    return db::query_all(conn,
                         "SELECT t.name, l.from_chapter FROM entity_links l JOIN entities t ON "
                         "t.id = l.target_id AND t.deleted_at IS NULL WHERE l.entity_id = ?1 AND "
                         "l.field = ?2 ORDER BY l.sort, l.id",
                         read, g.owner.id, g.field);
  return db::query_all(conn,
                       "SELECT l.label, l.from_chapter FROM entity_links l JOIN entities t ON "
                       "t.id = l.target_id AND t.deleted_at IS NULL WHERE l.entity_id = ?1 AND "
                       "l.field = ?2 AND t.name = ?3 AND TRIM(l.label) != '' ORDER BY l.sort, "
                       "l.id",
                       read, g.owner.id, g.field, g.target);
}

// A candidate shows the value that the story starts with; later values live
// in the detected changes.
void align_candidate(Candidate& c, const ChangeGroup& g, const std::string* start,
                     Resolver& resolver) {
  // A group is created together with its first entry, so it is not empty, and the entries arrive
  // in story order, so this is the earliest value.
  const std::string& first = g.entries.front().value;
  if (!g.is_link) {
    // The card's starting value wins over the earliest observed one. The field is added if the
    // candidate lacks it.
    const std::string& wanted = start ? *start : first;
    const auto field =
        std::ranges::find_if(c.fields, [&](const auto& f) { return f.first == g.field; });
    if (field == c.fields.end()) {
      c.fields.emplace_back(g.field, wanted);
      c.dirty = true;
    } else if (field->second != wanted) {
      field->second = wanted;
      c.dirty = true;
    }
    return;
  }
  if (g.single) {
    std::vector<lore::CandLink> wanted;
    // If the card already has a starting value, `wanted` stays empty and the candidate's links in
    // this field are removed. Otherwise exactly one link remains, to the first target.
    if (!start) {
      std::string label;
      for (const auto& l : c.links) {
        // The label is taken from the candidate's present link to the same target, compared by
        // canonical name so that a link written with an alias does not lose it. With links to A,
        // labelled "home", and to B, and A as the first value, only A with "home" is left.
        if (l.field == g.field && resolver.canonical_target(l.name) == first) {
          label = l.label;
          break;
        }
      }
      wanted.push_back({g.field, first, label});
    }
    std::vector<lore::CandLink> present;
    for (const auto& l : c.links)
      if (l.field == g.field) present.push_back(l);
    // An equal list, order included, leaves the candidate unmarked and spares it a needless write.
    if (present == wanted) return;
    std::erase_if(c.links, [&](const lore::CandLink& l) { return l.field == g.field; });
    c.links.insert(c.links.end(), wanted.begin(), wanted.end());
    c.dirty = true;
    return;
  }
  // For links with several targets the value is the label. A starting label on the card leaves the
  // candidate as it is; otherwise its existing links to this target are relabelled, and none is
  // added.
  if (start) return;
  for (auto& l : c.links) {
    if (l.field == g.field && l.label != first && resolver.canonical_target(l.name) == g.target) {
      l.label = first;
      c.dirty = true;
    }
  }
}

void align_candidates_with_group(std::vector<Candidate>& candidates, const ChangeGroup& g,
                                 const std::vector<CardValue>& values, Resolver& resolver) {
  const std::string* start = start_value(values);
  for (auto& c : candidates) {
    if (c.status != CandidateStatus::Pending || !c.id) continue;
    // A group owned by a candidate concerns that candidate alone. A group owned by a card reaches
    // each pending candidate that stands for the card; an empty answer from `card_of` equals no
    // id.
    const bool related = g.owner.kind == OwnerKind::Candidate ? *c.id == g.owner.id
                                                              : resolver.card_of(c) == g.owner.id;
    if (related) align_candidate(c, g, start, resolver);
  }
}

// Null means that the type has no such field or that the schema does not track its changes; such
// observations form no group.
const lore::FieldDef* tracked_field_def(std::string_view type, std::string_view field) {
  for (const auto& d : lore::schema_fields(type))
    if (d.key == field && d.changes) return &d;
  return nullptr;
}

// The two factors make field and target count differently, so swapping them tends to give another
// hash. A collision costs time but not correctness, since the map compares the whole key.
struct GroupKeyHash {
  std::size_t operator()(const std::tuple<OwnerRef, std::string, std::string>& k) const noexcept {
    return OwnerRefHash{}(std::get<0>(k)) ^ (std::hash<std::string>{}(std::get<1>(k)) * 31) ^
           (std::hash<std::string>{}(std::get<2>(k)) * 131);
  }
};

// Adds `o` to its group; observations whose owner, field, target or value do
// not qualify are left out.
void group_observation(const PlacedObservation& o, Resolver& resolver,
                       std::vector<ChangeGroup>& groups,
                       std::unordered_map<std::tuple<OwnerRef, std::string, std::string>,
                                          std::size_t, GroupKeyHash>& index) {
  auto owner = resolver.owner_of(o);
  if (!owner) return;
  const lore::FieldDef* def = tracked_field_def(owner->owner_type, o.field);
  if (!def) return;
  const bool is_link = !def->link.empty();
  // A link needs a target and a plain field must not have one. For a link with an empty target
  // both sides are true, for a plain field with a target both are false, and either way the
  // observation is left out.
  if (is_link == o.target.empty()) return;
  std::string target;
  std::string value = o.value;
  // For a single link the target itself is the value and the key's target stays empty, so a home
  // "Oak" in chapter 1 and "Elm" in chapter 5 meet in one group as successive values. For other
  // links the target is part of the key and the label is the value, giving each target a sequence
  // of its own.
  if (is_link && def->single) {
    value = resolver.canonical_target(o.target);
  } else if (is_link) {
    if (text::is_blank(o.value)) return;
    target = resolver.canonical_target(o.target);
  }
  if (text::is_blank(value)) return;
  // Canonical names are compared here, so an owner linked to itself through an alias is caught as
  // well.
  if (is_link && (value == owner->owner_name || target == owner->owner_name)) return;
  auto key = std::make_tuple(owner->owner, o.field, target);
  // The index holds the place that the group is about to take, so a fresh key must be followed by
  // exactly one push. The key has its own copy of the target, which is why the target can be moved
  // away below.
  auto [at, fresh] = index.try_emplace(key, groups.size());
  if (fresh) {
    owner->field = o.field;
    owner->target = std::move(target);
    owner->single = def->single;
    owner->is_link = is_link;
    groups.push_back(std::move(*owner));
  }
  // Appending keeps the order of the calls, so the caller has to pass the observations in story
  // order.
  groups[at->second].entries.push_back({std::move(value), o.chapter_id, o.quote});
}

}  // namespace

std::expected<std::vector<MainChapter>, AppError> load_main_chapters(
    db::Connection& conn, const std::optional<std::string>& scope_json, bool hashed) {
  // The reading key columns begin at index 3, the number passed to `reading_key` below; a column
  // added before them must change both. A null scope selects all live chapters of draft 1.
  static const std::string sql = "SELECT c.id, c.title, c.content, " +
                                 std::string(chapters::kReadingKeyColumns) +
                                 " FROM live_chapters c LEFT JOIN volumes v ON v.id = "
                                 "c.volume_id WHERE c.draft_id = 1 AND (?1 IS NULL OR c.id IN "
                                 "(SELECT value FROM json_each(?1)))";
  std::vector<MainChapter> out;
  std::vector<chapters::ReadingKey> keys;
  auto walked = db::for_each_row(
      conn, sql,
      [&](const db::Statement& r) {
        MainChapter& m = out.emplace_back(MainChapter{r.text(1), r.text(2), "", r.int64(0)});
        // Without `hashed` the hash stays empty. `baseline_states` compares it with the
        // baseline's, so it needs chapters loaded with their hash.
        if (hashed) m.hash = text::text_fingerprint(m.content);
        keys.push_back(chapters::reading_key(r, 3, m.id));
      },
      scope_json);
  if (!walked) return std::unexpected(std::move(walked.error()));
  // `keys` has one entry per chapter in the same order, filled in the same callback, so the two
  // can be sorted together.
  chapters::sort_by_reading_key(out, keys);
  return out;
}

// Sorts chapters into three cases: an entry that is not changed lets observations stand as stored,
// a changed entry carries the delta to move them, and no entry makes `read_ai_changes` drop those
// of the chapter.
BaselineStates baseline_states(const std::vector<MainChapter>& chapters,
                               const std::unordered_map<std::int64_t, ChapterBaseline>& baselines) {
  BaselineStates states;
  for (const auto& m : chapters) {
    const auto b = baselines.find(m.id);
    if (b == baselines.end()) continue;
    if (b->second.text_hash == m.hash) {
      // The bare access creates the entry, whose presence is the answer.
      states[m.id];
      continue;
    }
    // The text has changed and there is no old text to compare it with, so quotes cannot be moved
    // and the chapter gets no entry.
    if (!b->second.source_text) continue;
    const std::string& source = *b->second.source_text;
    // Both tests must hold: the saved source must be the text that the hash was taken from, and it
    // must have the same letters and digits as the present one. Otherwise the chapter counts as
    // changed.
    if (text::text_fingerprint(source) == b->second.text_hash &&
        same_letters_and_digits(source, m.content)) {
      states[m.id];  // punctuation, spacing or line breaks only
      continue;
    }
    // Made in place: the delta points into the state's own two texts.
    auto& s = states[m.id];
    s.changed = true;
    s.baseline_text = source;
    s.current_text = m.content;
    s.delta = text::text_delta(s.baseline_text, s.current_text, true);
  }
  return states;
}

std::expected<void, AppError> collect_ai_changes(db::Connection& conn,
                                                 const std::optional<ChangeScope>& scope,
                                                 bool include_ignored) {
  auto collected = read_ai_changes(conn, scope, include_ignored);
  if (!collected) return std::unexpected(std::move(collected.error()));
  return store_collected_changes(conn, *collected);
}

std::expected<void, AppError> store_collected_changes(db::Connection& conn,
                                                      CollectedChanges& collected) {
  // A failure here returns before the changes are touched.
  if (auto stored = lore::store_candidate(conn, collected.candidates); !stored) return stored;
  return store_ai_changes(conn, collected.changes, collected.owner_names, collected.ignored,
                          collected.scope);
}

std::expected<CollectedChanges, AppError> read_ai_changes(db::Connection& conn,
                                                          const std::optional<ChangeScope>& scope,
                                                          bool include_ignored) {
  // Left empty without a scope, which binds null and makes the `?1 IS NULL` tests admit every
  // chapter.
  std::optional<std::string> scope_json;
  if (scope) scope_json = scope->json;
  const auto in_scope = [&](std::int64_t chapter_id) {
    return !scope || scope->contains(chapter_id);
  };

  std::unordered_map<std::int64_t, ChapterBaseline> baselines;
  auto read = db::for_each_row(
      conn,
      "SELECT chapter_id, text_hash, source_text FROM ai_chapters WHERE ?1 IS NULL OR chapter_id "
      "IN (SELECT value FROM json_each(?1))",
      [&](const db::Statement& r) {
        baselines[r.int64(0)] = ChapterBaseline{r.text(1), r.optional_text(2)};
      },
      scope_json);
  if (!read) return std::unexpected(std::move(read.error()));
  auto positions = chapter_positions(conn);
  if (!positions) return std::unexpected(std::move(positions.error()));
  auto chapters = load_main_chapters(conn, scope_json);
  if (!chapters) return std::unexpected(std::move(chapters.error()));
  const BaselineStates states = baseline_states(*chapters, baselines);
  auto cards = load_entity_index(conn);
  if (!cards) return std::unexpected(std::move(cards.error()));
  auto candidates = lore::load_open_candidates(conn);
  if (!candidates) return std::unexpected(std::move(candidates.error()));

  // The scope is deliberately not applied here. With chapter 9 alone in scope, "green" there can
  // be a change only against "blue" in chapter 2, so the groups need the observations of the whole
  // book; the changes are filtered later.
  auto observations = db::query_all(
      conn,
      "SELECT o.id, o.name, o.kind, o.field, o.target, o.value, o.chapter_id, o.quote, "
      "o.source_start FROM ai_observations o JOIN ai_chapters a ON a.chapter_id = o.chapter_id",
      read_observation);
  if (!observations) return std::unexpected(std::move(observations.error()));

  std::vector<PlacedObservation> placed;
  placed.reserve(observations->size());
  for (auto& o : *observations) {
    const auto position = positions->find(o.chapter_id);
    // A chapter without a place in the reading order cannot be sorted into the story.
    if (position == positions->end()) continue;
    o.position = position->second;
    // Chapters outside the scope were not loaded and have no state, so their observations are
    // taken as stored.
    if (in_scope(o.chapter_id)) {
      const auto state = states.find(o.chapter_id);
      if (state == states.end()) continue;
      if (state->second.changed) {
        const auto& s = state->second;
        auto moved = relocate_observation(s.baseline_text, s.current_text, *s.delta, o.source_start,
                                          o.quote);
        // An observation whose quote has no place in the edited text is dropped, so it no longer
        // supports a change.
        if (!moved) continue;
        o.source_start = moved->start;
        o.quote = std::move(moved->quote);
      }
    }
    placed.push_back(std::move(o));
  }
  // Orders by chapter, then by start, with unplaced observations at the end of their chapter, then
  // by id. With starts 40, none and 7 in one chapter the order is 7, 40, none.
  std::ranges::stable_sort(placed, [](const PlacedObservation& a, const PlacedObservation& b) {
    constexpr auto kAbsent = std::numeric_limits<std::uint64_t>::max();
    const auto sa = a.source_start.value_or(kAbsent);
    const auto sb = b.source_start.value_or(kAbsent);
    if (a.position != b.position) return a.position < b.position;
    if (a.source_start.has_value() != b.source_start.has_value()) return a.source_start.has_value();
    if (sa != sb) return sa < sb;
    return a.id < b.id;
  });

  Resolver resolver(cards->names, *candidates);
  std::vector<ChangeGroup> groups;
  std::unordered_map<std::tuple<OwnerRef, std::string, std::string>, std::size_t, GroupKeyHash>
      index;
  for (const auto& o : placed) group_observation(o, resolver, groups, index);

  std::vector<DetectedChange> changes;
  for (const auto& g : groups) {
    // A group without an entry in scope can be skipped whole, which also saves the card query and
    // leaves the related candidates unaligned.
    if (scope && std::ranges::none_of(g.entries,
                                      [&](const GroupEntry& e) { return in_scope(e.chapter_id); }))
      continue;
    // Stays empty for a group owned by a candidate, which has no card values.
    std::vector<CardValue> values;
    if (g.owner.kind == OwnerKind::Card) {
      auto loaded = load_card_values(conn, g);
      if (!loaded) return std::unexpected(std::move(loaded.error()));
      values = std::move(*loaded);
    }
    // A group may reach beyond the scope, so its changes are filtered one by one by their own
    // chapter.
    for (auto& c : derive_group_changes(g, values))
      if (in_scope(c.chapter_id)) changes.push_back(std::move(c));
    // Alignment does not depend on a change being found: a group with a single value still sets
    // what the candidate shows.
    align_candidates_with_group(*candidates, g, values, resolver);
  }

  // Gathers the names by which `store_ai_changes` recognises a stored row's owner after a renaming
  // or a switch from candidate to card. Candidates need an id here but not the pending status.
  OwnerNames owner_names;
  for (const auto& [text, card] : cards->names)
    owner_names[{OwnerKind::Card, card.id}].insert(text);
  for (const auto& c : *candidates) {
    if (!c.id) continue;
    auto& names = owner_names[{OwnerKind::Candidate, *c.id}];
    names.insert(c.name);
    names.insert(c.aliases.begin(), c.aliases.end());
  }

  auto ignored = load_ignored_chapters(conn, scope_json, include_ignored);
  if (!ignored) return std::unexpected(std::move(ignored.error()));
  // The candidates leave with their alignments still unsaved; `resolver` refers to the emptied
  // list from here on and must not be used again.
  return CollectedChanges{std::move(*candidates), std::move(changes), std::move(owner_names),
                          std::move(*ignored), scope};
}

}  // namespace quillstead::ai::results
