// The setting of one draft as of one position in its reading order, every
// card under its origin key, so that a novel card and the screenplay card
// made from it meet under the same key; and the story weave lists that
// travel with it. Plain values, built for one sync and dropped after it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "facts/dated_facts.h"
#include "lore_sync/storage/storage.h"
#include "relations/words.h"
#include "weave/document.h"

namespace quillstead::lore_sync {

using relations::Affinity;
using relations::RelationBasis;

struct WeaveSyncPart {
  std::vector<weave::Track> tracks;
  std::vector<weave::Fact> facts;
  std::vector<weave::BeatLink> beat_links;
  friend bool operator==(const WeaveSyncPart&, const WeaveSyncPart&) = default;
};

struct SnapshotFieldValue {
  std::string value;
  std::optional<std::string> color;
  std::optional<std::string> note;
  std::optional<Affinity> affinity;
  friend bool operator==(const SnapshotFieldValue&, const SnapshotFieldValue&) = default;
};

struct SnapshotLink {
  std::optional<std::int64_t> replaces_chapter;
  std::string field;
  std::string label;
  std::optional<std::string> color;
  std::optional<std::string> note;
  std::int64_t target = 0;  // origin key
  std::optional<RelationBasis> basis;
  std::optional<Affinity> affinity;
  friend bool operator==(const SnapshotLink&, const SnapshotLink&) = default;
};

struct SnapshotCard {
  std::optional<std::int64_t> parent;
  std::string type;
  std::string name;
  std::string notes;
  std::string source;
  std::set<std::string> aliases;
  std::set<std::string> excludes;
  std::map<std::string, std::vector<SnapshotFieldValue>, std::less<>> fields;
  std::map<std::string, SnapshotLink, std::less<>> links;
  bool overview_hidden = false;
  friend bool operator==(const SnapshotCard&, const SnapshotCard&) = default;
};

using CardMap = std::map<std::int64_t, SnapshotCard>;

struct LoreSnapshot {
  WeaveSyncPart weave;
  CardMap cards;
  std::map<std::string, RelationEditState> relation_edits;
  friend bool operator==(const LoreSnapshot&, const LoreSnapshot&) = default;
};

inline LoreSnapshot copy_lore_snapshot(const LoreSnapshot& snapshot) { return snapshot; }
inline bool card_equal(const SnapshotCard& a, const SnapshotCard& b) { return a == b; }
inline bool card_map_equal(const CardMap& a, const CardMap& b) { return a == b; }
inline bool synced_weave_equal(const WeaveSyncPart& a, const WeaveSyncPart& b) { return a == b; }

// The card id `by_key` gives an origin key, or none.
inline std::optional<std::int64_t> card_of(const std::map<std::int64_t, std::int64_t>& by_key,
                                           std::int64_t key) {
  auto it = by_key.find(key);
  if (it == by_key.end()) return std::nullopt;
  return it->second;
}

// The stored words of an affinity and a basis; none is NULL.
inline std::optional<std::string_view> affinity_text(const std::optional<Affinity>& a) {
  if (!a) return std::nullopt;
  return relations::affinity_word(*a);
}
inline std::optional<std::string_view> basis_text(const std::optional<RelationBasis>& b) {
  if (!b) return std::nullopt;
  return *b == RelationBasis::Stated ? "stated" : "inferred";
}

// Calls fn(key, ours or null, theirs or null) for each key of the union of
// the two cards' `member` maps, in key order, except the keys both hold
// equal; the first failure ends the walk.
template <class Map, class Fn>
db::Result<void> walk_differing(const SnapshotCard* ours, const SnapshotCard& theirs,
                                Map SnapshotCard::*member, Fn&& fn) {
  std::set<std::string_view> keys;
  if (ours)
    for (const auto& [k, _] : (*ours).*member) keys.insert(k);
  for (const auto& [k, _] : theirs.*member) keys.insert(k);
  for (std::string_view key : keys) {
    const typename Map::mapped_type* mine = nullptr;
    if (ours)
      if (auto it = ((*ours).*member).find(key); it != ((*ours).*member).end()) mine = &it->second;
    auto it = (theirs.*member).find(key);
    const auto* other = it == (theirs.*member).end() ? nullptr : &it->second;
    if (mine && other && *mine == *other) continue;
    if (auto r = fn(key, mine, other); !r) return r;
  }
  return {};
}

// "6:[\"关系\",12]"; a single link field holds null in place of the target.
std::string link_key(std::string_view field, std::int64_t target, bool single);
// The first link definition of the card type for the field decides.
bool single_link_field(std::string_view type, std::string_view field);

// The live cards that have an origin key, with aliases and excludes; no
// fields or links.
db::Result<CardMap> read_cards_by_origin(db::Connection& conn, const OriginMap& origins);
// Files a row into its card as a field value or a link, or drops it.
void place_card_row(CardMap& cards, const std::map<std::int64_t, std::int64_t>& by_id,
                    const facts::FactRow& row);

// The field and link rows in force at `position` (0: before the first
// chapter), lane by lane.
db::Result<std::vector<facts::FactRow>> cards_as_of_chapter(db::Connection& conn,
                                                            std::int64_t draft_id,
                                                            std::uint64_t position);

db::Result<LoreSnapshot> cards_for_sync(db::Connection& conn, std::int64_t draft_id,
                                        std::uint64_t position, const OriginMap& origins);
// The novel's setting (draft 1) as of `position`, cards under their own ids.
db::Result<LoreSnapshot> load_lore_snapshot(db::Connection& conn, std::uint64_t position);

// The novel snapshot with each link's replaced chapter turned into the first
// episode of the screenplay draft that adapts it (none when no episode does).
db::Result<LoreSnapshot> remap_snapshot_to_episodes(db::Connection& conn, std::int64_t draft_id,
                                                    const LoreSnapshot& novel);

struct UnlinkedCard {
  std::int64_t key = 0;
  const SnapshotCard* card = nullptr;
  std::set<std::string> names;
};
// Name and aliases, lower-cased, not trimmed.
std::set<std::string> card_name_set(const SnapshotCard& card);
// The cards made in the draft itself (negative keys), in key order.
std::vector<UnlinkedCard> unlinked_card_names(const CardMap& cards);
bool matches_unlinked_card(const std::set<std::int64_t>& taken, const SnapshotCard& novel,
                           const std::set<std::string>& novel_names, const UnlinkedCard& item);

// The story weave's tracks, facts and beat links; empty lists without one.
db::Result<WeaveSyncPart> load_weave_for_sync(db::Connection& conn);
// The draft's document takes the part's lists; tellings of events gone
// leave the reading order with their chapter anchors; the axis widens.
db::Result<void> replace_synced_weave(db::Connection& conn, const WeaveSyncPart& part);

}  // namespace quillstead::lore_sync
