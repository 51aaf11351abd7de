/*
 * Checks a world document in stages, from the map and size limits through eras and icons to ties,
 * features and versions, and stops at the first failure. The order matters: the stages share one
 * set of ids, and the ties stage collects the route ids that the features stage looks up. Card
 * references are judged against the types in the database together with the uses in the replaced
 * document. The sets hold views into the document's strings, so the document must stay unchanged
 * while a check runs.
 */
#include "commands/world/world_checks.h"

#include <cmath>
#include <functional>
#include <span>

#include "text/utf8.h"
#include "world/world_state.h"

namespace quillstead::world {

namespace {

constexpr double kSafeInteger = 9007199254740992.0;  // 2^53

using Check = std::expected<void, AppError>;

// Turns a test into the one general refusal for a malformed document. Database errors, era range
// errors and the size limits keep errors of their own.
Check invalid_unless(bool ok) { return world_invalid_error(ok); }

bool trimmed_non_empty(std::string_view text) { return !text::trim_white(text).empty(); }
// The limit is in bytes, not characters: 26 three-byte characters make 78 bytes and pass, 27 make
// 81 and fail.
bool id_text(std::string_view text) { return trimmed_non_empty(text) && text.size() <= 80; }
bool optional_id_text(const std::optional<std::string>& text) { return !text || id_text(*text); }
bool at_most_chars(std::string_view text, std::size_t limit) {
  // UTF-8 text never has more characters than bytes, so short text passes without being decoded.
  // Forty three-byte characters are 120 bytes, and still pass a limit of 40 through the second
  // test.
  return text.size() <= limit || text::char_count(text) <= limit;
}
// Strictly inside plus and minus 2^53, the range in which a double holds each whole number exactly
// and without sharing it with a neighbour.
bool below_2_53(std::int64_t v) { return v > -9007199254740992LL && v < 9007199254740992LL; }

// The map's edges count as inside.
bool inside(const Map& map, const Point& p) {
  // NaN fails every comparison, so it is outside.
  return p[0] >= 0 && p[0] <= map.width && p[1] >= 0 && p[1] <= map.height;
}
// `least` is the smallest number of points that makes the shape: callers pass 2 for a line and 3
// for an area. The upper bound of 400 is the same for both.
bool points_inside(const Map& map, const std::vector<Point>& points, std::size_t least) {
  if (points.size() < least || points.size() > 400) return false;
  for (const auto& p : points)
    if (!inside(map, p)) return false;
  return true;
}

// Bundles the two lookups behind the card checks. It holds references only, so both tables must
// outlive it; validate_with keeps them as locals for that reason.
struct Context {
  const CardTypes& types;
  const CardUses& old_uses;
  bool has(std::int64_t id, std::string_view type) const {
    return card_has_type(types, old_uses, id, type);
  }
  // Within the limit, each of `type`, no id twice.
  bool id_list(const std::vector<std::int64_t>& ids, std::size_t limit,
               std::string_view type) const {
    // An empty list passes. The limit is tested first, so an oversized list is refused without
    // looking up its cards.
    if (ids.size() > limit) return false;
    std::unordered_set<std::int64_t> seen;
    for (auto id : ids)
      if (!has(id, type) || !seen.insert(id).second) return false;
    return true;
  }
};

// Reads the whole table once, so the many card checks that follow are hash lookups instead of a
// query for each id.
db::Result<CardTypes> load_card_types(db::Connection& conn) {
  CardTypes types;
  auto walked =
      db::for_each_row(conn, "SELECT id,type FROM entities",
                       [&](const db::Statement& row) { types.emplace(row.int64(0), row.text(1)); });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return types;
}

// The tests chain through `ok`, each running only if the earlier ones held. The database is asked
// last, and a failed query returns its own error rather than calling the document invalid.
Check check_map(const WorldDocument& doc, db::Connection& conn) {
  const Map& map = doc.map;
  const Base& base = map.base;
  bool ok = doc.version == 4 && map.width >= 1000 && map.width <= 8000 && map.height >= 640 &&
            map.height <= 5120;
  if (ok && map.scale)
    ok = map.scale->length > 0 && map.scale->units > 0 && trimmed_non_empty(map.scale->unit) &&
         at_most_chars(map.scale->unit, 8);
  ok = ok && (base.style == "sketch" || base.style == "paper");
  if (ok) {
    // An image id must be present exactly when the kind is "image"; a leftover id on another kind
    // is refused.
    if (base.kind == "none" || base.kind == "drawn")
      ok = !base.image_id;
    else
      ok = base.kind == "image" && base.image_id.has_value();
  }
  ok = ok && base.opacity >= 0 && base.opacity <= 1 && below_2_53(base.seed);
  if (ok && base.frame)
    ok = std::isfinite(base.frame->x) && std::isfinite(base.frame->y) && base.frame->width > 0 &&
         base.frame->height > 0;
  if (ok && base.image_id) {
    ok = id_text(*base.image_id);
    if (ok) {
      auto found = db::query_value<std::int64_t>(conn, "SELECT 1 FROM world_images WHERE id=?1",
                                                 *base.image_id);
      if (!found) return std::unexpected(std::move(found.error()));
      ok = found->has_value();
    }
  }
  return invalid_unless(ok);
}

// A document needs at least one era. The era ids are the first to enter the shared set, so a later
// tie, feature or version with the same id is refused.
Check check_eras(const WorldDocument& doc, std::unordered_set<std::string_view>& ids) {
  bool ok = !doc.eras.empty();
  for (std::size_t i = 0; ok && i < doc.eras.size(); ++i) {
    const Era& era = doc.eras[i];
    ok = id_text(era.id) && ids.insert(era.id).second && trimmed_non_empty(era.title) &&
         at_most_chars(era.title, 40) && at_most_chars(era.when, 20) &&
         era.weave_fact_ids.size() <= 20 && (!era.start || below_2_53(*era.start)) &&
         optional_id_text(era.sim);
  }
  return invalid_unless(ok);
}

// An icon may belong to a card of any type, but the card must exist and may have only one icon in
// the list.
Check check_icons(const WorldDocument& doc, const CardTypes& types) {
  std::unordered_set<std::int64_t> seen;
  for (const auto& icon : doc.map.icons)
    if (!is_map_icon(icon.icon) || !types.contains(icon.entity) || !seen.insert(icon.entity).second)
      return invalid_unless(false);
  return {};
}

// One tie key in one era, given by its index in the era list. It keeps a view, so the key text
// must outlive the set that holds it.
struct KeyInEra {
  std::string_view key;
  std::size_t era;
  bool operator==(const KeyInEra&) const = default;
};
// Mixes the era into the key's hash, so one key held through many eras does not land on one hash
// value. Equal pairs hash alike, as the set requires.
struct KeyInEraHash {
  std::size_t operator()(const KeyInEra& k) const {
    return std::hash<std::string_view>{}(k.key) * 131 + k.era;
  }
};

// Checks each tie's own fields first, then that no two ties with the same key hold in the same
// era. Ties of kind "links" that pass their field checks put their ids into `route_ids` for the
// later check of drawn routes.
Check check_ties(const WorldDocument& doc, const Context& cx,
                 std::unordered_set<std::string_view>& ids,
                 std::unordered_set<std::string_view>& route_ids) {
  std::vector<std::string> keys;
  keys.reserve(doc.ties.size());  // never reallocated: `held` views these texts
  std::unordered_set<KeyInEra, KeyInEraHash> held;
  for (const Tie& tie : doc.ties) {
    const bool links = tie.kind == "links";
    bool ok = id_text(tie.id) && optional_id_text(tie.origin);
    if (ok && tie.target)
      ok = tie.kind == "applies" &&
           (*tie.target == "item" || *tie.target == "person" || *tie.target == "faction");
    if (ok && tie.icon) ok = links && is_map_icon(*tie.icon);
    if (ok && !tie.rules.empty()) ok = links && cx.id_list(tie.rules, 600, "rule");
    // The id is inserted only if the earlier tests held. A tie may not join a card to itself.
    ok = ok && ids.insert(tie.id).second && tie.from != tie.to;
    if (ok) {
      // The tie decides which card type each end needs, and card_uses asks the same function. A
      // change there therefore affects both new checks and what counts as an old use.
      auto [from_type, to_type] = tie_end_types(tie);
      ok = cx.has(tie.from, from_type) && cx.has(tie.to, to_type);
    }
    ok = ok && (tie.source == "ai" || tie.source == "author") &&
         (!tie.label || at_most_chars(*tie.label, 60));
    if (ok) {
      const bool road_or_water = tie.mode && (*tie.mode == "road" || *tie.mode == "water");
      // A cut needs a stretch with start before end within 0 to 1: [0.25, 0.5] passes, while [0.5,
      // 0.5] is empty and fails. The other kinds refuse a span, a stance needs a label, and links
      // need road or water as their mode.
      if (tie.kind == "cut")
        ok = tie.span && 0 <= (*tie.span)[0] && (*tie.span)[0] < (*tie.span)[1] &&
             (*tie.span)[1] <= 1 && road_or_water;
      else if (tie.kind == "stance")
        ok = tie.label && !tie.span;
      else if (links)
        ok = !tie.span && road_or_water;
      else
        ok = !tie.span;
    }
    if (ok && links) {
      // The list of carried items must be present on a link, but it may be empty.
      ok = tie.carries && cx.id_list(*tie.carries, 40, "item");
      if (ok) route_ids.insert(tie.id);
    }
    if (!ok) return invalid_unless(false);
    auto range = era_range(doc.eras, tie.since, tie.until);
    if (!range) return std::unexpected(std::move(range.error()));
    keys.push_back(tie_key(tie));
    // The range includes its first era and excludes its second bound. With the same key, ranges 0
    // to 2 and 2 to 4 can stand together, while 0 to 2 and 1 to 3 collide in era 1.
    for (std::size_t era = range->first; era < range->second; ++era)
      if (!held.insert({keys.back(), era}).second) return invalid_unless(false);
  }
  return {};
}

bool feature_shape_ok(const Feature& f, const Map& map, const Context& cx,
                      const std::unordered_set<std::string_view>& route_ids) {
  // At most one of these pointers is set, and both are null without a reference, so the tests
  // below need no separate check for a missing one.
  const auto* card = f.ref ? std::get_if<CardRef>(&*f.ref) : nullptr;
  const auto* road = f.ref ? std::get_if<RoadRef>(&*f.ref) : nullptr;
  // A point stands for a card: it needs a card reference, exactly one position and no name of its
  // own. The role doubles as the card type, except that a prop needs an item card.
  if (f.shape == "point") {
    if (!card || (f.role != "place" && f.role != "person" && f.role != "prop")) return false;
    return f.points.size() == 1 && inside(map, f.points[0]) &&
           cx.has(card->entity, f.role == "prop" ? std::string_view("item") : f.role) &&
           f.name.empty();
  }
  if (f.shape == "line") {
    // A route line must name a tie already accepted as a link, which is why the ties are checked
    // before the features. Rivers and ridges are free drawings and may not refer to anything.
    if (f.role == "route")
      return road && route_ids.contains(road->tie) && points_inside(map, f.points, 2);
    return (f.role == "river" || f.role == "ridge") && !f.ref && points_inside(map, f.points, 2);
  }
  if (f.shape == "area") {
    // An area without a reference may have any of these four roles. One that refers to a card must
    // be a region on a place card.
    if (!f.ref)
      return (f.role == "land" || f.role == "grass" || f.role == "region" || f.role == "wetland") &&
             points_inside(map, f.points, 3);
    return f.role == "region" && card && cx.has(card->entity, "place") &&
           points_inside(map, f.points, 3);
  }
  return false;
}

Check check_features(const WorldDocument& doc, const Context& cx,
                     std::unordered_set<std::string_view>& ids,
                     const std::unordered_set<std::string_view>& route_ids) {
  // Card and era pairs already taken by a point. A card may have one point in each era: card 7
  // placed in eras 0 and 1 may appear again from era 2, but a second point in era 1 is refused,
  // whatever its role.
  std::unordered_set<std::pair<std::int64_t, std::size_t>,
                     decltype([](const std::pair<std::int64_t, std::size_t>& p) {
                       return std::hash<std::int64_t>{}(p.first) * 131 + p.second;
                     })>
      placed;
  for (const Feature& f : doc.features) {
    bool ok = id_text(f.id) && optional_id_text(f.origin) && ids.insert(f.id).second &&
              at_most_chars(f.name, 40);
    // Among points only places may carry an icon. Lines and areas may too, except for routes.
    if (ok && f.icon) {
      if (f.role == "place")
        ok = is_map_icon(*f.icon);
      else
        ok = f.shape != "point" && f.role != "route" && is_map_icon(*f.icon);
    }
    // Rules attach to lines and areas but not to points or routes; a route's rules sit on its tie.
    if (ok && !f.rules.empty())
      ok = f.shape != "point" && f.role != "route" && cx.id_list(f.rules, 600, "rule");
    ok = ok && feature_shape_ok(f, doc.map, cx, route_ids);
    if (!ok) return invalid_unless(false);
    auto range = era_range(doc.eras, f.since, f.until);
    if (!range) return std::unexpected(std::move(range.error()));
    if (f.shape == "point")
      if (const auto* card = std::get_if<CardRef>(&*f.ref))
        for (std::size_t era = range->first; era < range->second; ++era)
          if (!placed.insert({card->entity, era}).second) return invalid_unless(false);
  }
  return {};
}

// Runs last, when the era list and the shared ids are complete. Each version must belong to an
// existing era, and its id must differ from every id accepted before it.
Check check_versions(const WorldDocument& doc, std::unordered_set<std::string_view>& ids) {
  for (const Version& v : doc.versions) {
    bool ok = id_text(v.id) && ids.insert(v.id).second &&
              std::any_of(doc.eras.begin(), doc.eras.end(),
                          [&](const Era& era) { return era.id == v.era; }) &&
              !v.title.empty() && optional_id_text(v.sim) && v.ties.size() <= 600 &&
              v.routes.size() <= 300;
    for (std::size_t i = 0; ok && i < v.routes.size(); ++i)
      ok = id_text(v.routes[i].key) && points_inside(doc.map, v.routes[i].points, 2);
    if (!ok) return invalid_unless(false);
  }
  return {};
}

}  // namespace

std::size_t CardUseHash::operator()(const CardUse& use) const {
  return std::hash<std::int64_t>{}(use.id) ^ (std::hash<std::string>{}(use.type) << 1);
}

// Records each card with the type its position in the document calls for, mirroring the checks
// above. A prop on card 12 gives (12, "item"), and a region drawn for a card gives "place". A new
// kind of card reference needs an entry here as well as a check, or old uses of it will not be
// honoured.
CardUses card_uses(const WorldDocument& document) {
  CardUses uses;
  auto add = [&](std::int64_t id, std::string_view type) { uses.insert({id, std::string(type)}); };
  for (const auto& tie : document.ties)
    for (auto id : tie.rules) add(id, "rule");
  for (const auto& f : document.features)
    for (auto id : f.rules) add(id, "rule");
  for (const auto& tie : document.ties) {
    auto [from_type, to_type] = tie_end_types(tie);
    add(tie.from, from_type);
    add(tie.to, to_type);
  }
  for (const auto& tie : document.ties)
    if (tie.carries)
      for (auto id : *tie.carries) add(id, "item");
  for (const auto& f : document.features)
    if (f.ref)
      if (const auto* card = std::get_if<CardRef>(&*f.ref))
        add(card->entity, f.role == "person" ? "person" : f.role == "prop" ? "item" : "place");
  return uses;
}

bool card_has_type(const CardTypes& types, const CardUses& old_uses, std::int64_t id,
                   std::string_view type) {
  auto it = types.find(id);
  // An old use does not excuse a card that is gone from the table. If card 5 was used as a place
  // and is now a faction, it counts as either of the two, but not as an item.
  if (it == types.end()) return false;
  return it->second == type || old_uses.contains({id, std::string(type)});
}

namespace {

// The old document's uses are asked for only after the new one's map,
// limits and eras pass, so a refusal names the first problem as it always has.
std::expected<void, AppError> validate_with(
    const WorldDocument& document, db::Connection& conn,
    const std::function<std::expected<CardUses, AppError>()>& uses_of_old) {
  if (auto ok = check_map(document, conn); !ok) return ok;
  // Tested before the loops over ties and features, so an oversized document is refused without
  // that work.
  if (document.features.size() > 300 || document.ties.size() > 600 ||
      document.versions.size() > 60 || document.eras.size() > 60)
    return std::unexpected(AppError::lore(std::string(kWorldLimitsText)));
  std::unordered_set<std::string_view> ids;
  if (auto ok = check_eras(document, ids); !ok) return ok;

  auto types = load_card_types(conn);
  if (!types) return std::unexpected(std::move(types.error()));
  // From here on a stored document that cannot be read ends the check, even if the new document is
  // sound.
  auto old_uses = uses_of_old();
  if (!old_uses) return std::unexpected(std::move(old_uses.error()));
  const Context cx{*types, *old_uses};

  if (auto ok = check_icons(document, *types); !ok) return ok;
  std::unordered_set<std::string_view> route_ids;
  if (auto ok = check_ties(document, cx, ids, route_ids); !ok) return ok;
  if (auto ok = check_features(document, cx, ids, route_ids); !ok) return ok;
  return check_versions(document, ids);
}

}  // namespace

std::expected<void, AppError> validate_world_document(const WorldDocument& document,
                                                      db::Connection& conn,
                                                      const json::Json& stored) {
  return validate_with(document, conn, [&]() -> std::expected<CardUses, AppError> {
    // With nothing stored there are no old uses, so each card must have the needed type now.
    if (stored.is_null()) return CardUses{};
    auto old = read_world_document(stored);
    if (!old) return std::unexpected(AppError::lore(std::string(kOldWorldText)));
    return card_uses(*old);
  });
}

std::expected<void, AppError> validate_world_document(const WorldDocument& document,
                                                      db::Connection& conn,
                                                      const CardUses& old_uses) {
  // The callback returns a copy, made only if the check gets as far as needing the old uses.
  return validate_with(document, conn,
                       [&]() -> std::expected<CardUses, AppError> { return old_uses; });
}

}  // namespace quillstead::world
