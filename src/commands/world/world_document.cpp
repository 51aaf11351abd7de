/*
 * Turns JSON into the typed records of the world document and answers a few questions about ties
 * and eras. read_world_document hands its members to their own readers, which work down to single
 * points and references; the record readers pass a field table and kRules to json::read_record.
 * The text readers parse first and then use the same functions, for the whole document or, through
 * read_member_text, for one member. A refusal travels up as the error text of Read. What stays
 * between calls is constant: the field tables, built when their reader first runs.
 */
#include "commands/world/world_document.h"

#include <algorithm>

#include "json/fields.h"
#include "json/lists.h"
#include "json/parse.h"
#include "world/world_state.h"

namespace quillstead::world {

namespace {

using json::Json;

// A record may also come as the array of its values in declared order.
constexpr json::RecordRules kRules{.closed = true, .sequence = true};

// Integers count as numbers too, so [3, 4.5] becomes the point 3, 4.5. A longer array is refused
// rather than cut: [1, 2, 3] fails with "invalid length 3, expected 2 numbers".
Read<Point> read_point(const Json& v) {
  if (!v.is_array()) return std::unexpected(json::unexpected_value_text(v, "a point", false));
  // The length has to be settled before v[0] and v[1] are touched, since a shorter array may hold
  // neither.
  if (v.size() != 2)
    return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected 2 numbers");
  // The text describes the first element that is not a number: in [1, null] v[0] passes, so index
  // 1 is picked; in ["a", null] it is index 0.
  if (!v[0].is_number() || !v[1].is_number())
    return std::unexpected(json::unexpected_value_text(v[v[0].is_number() ? 1 : 0], "f64", false));
  return Point{v[0].get<double>(), v[1].get<double>()};
}

Read<std::vector<Point>> read_points(const Json& v) {
  return json::read_list<Point>(v, read_point);
}

Read<std::uint8_t> read_version_number(const Json& v) {
  // This settles the type and nothing more: 0 to 255 pass, while 300 and -1 do not fit. Whether
  // the number is a version the program knows is not asked here.
  if (auto x = json::strict_integer<std::uint8_t>(v)) return *x;
  return std::unexpected(json::unexpected_value_text(v, "u8", v.is_number()));
}

Read<Scale> read_scale(const Json& v) {
  // The order of the rows is part of the format, as are the names. Because kRules admits a record
  // as an array of values, moving a row changes which member a value lands in: [10, 2.5, "km"]
  // gives units 10, length 2.5 and unit "km". The same goes for the other tables of this kind
  // below.
  static const json::Field<Scale> fields[] = {
      json::field<&Scale::units>("units"),
      json::field<&Scale::length>("length"),
      json::field<&Scale::unit>("unit"),
  };
  return json::read_record<Scale>(v, "struct Scale", fields, kRules);
}

Read<Frame> read_frame(const Json& v) {
  static const json::Field<Frame> fields[] = {
      json::field<&Frame::x>("x"),
      json::field<&Frame::y>("y"),
      json::field<&Frame::width>("width"),
      json::field<&Frame::height>("height"),
  };
  return json::read_record<Frame>(v, "struct Frame", fields, kRules);
}

// kind and style stay free strings, so an unknown word is not refused at this point. The frame has
// a reader of its own and is therefore held to its own closed set of keys.
Read<Base> read_base(const Json& v) {
  static const json::Field<Base> fields[] = {
      json::field<&Base::kind>("kind"),
      json::field<&Base::style>("style"),
      json::field<&Base::seed>("seed"),
      json::field<&Base::image_id>("imageId"),
      json::field_with<&Base::frame>("frame", read_frame),
      json::field<&Base::opacity>("opacity"),
  };
  return json::read_record<Base>(v, "struct Base", fields, kRules);
}

Read<CardIcon> read_card_icon(const Json& v) {
  static const json::Field<CardIcon> fields[] = {
      json::field<&CardIcon::entity>("entity"),
      json::field<&CardIcon::icon>("icon"),
  };
  return json::read_record<CardIcon>(v, "struct CardIcon", fields, kRules);
}

Read<Era> read_era(const Json& v) {
  // when may be left out but is stored as a plain string, not as std::optional, so later code
  // cannot tell a missing key from an empty text.
  static const json::Field<Era> fields[] = {
      json::field<&Era::id>("id"),
      json::field<&Era::title>("title"),
      json::optional_field<&Era::when>("when"),
      json::field<&Era::start>("start"),
      json::field<&Era::weave_fact_ids>("weaveFactIds"),
      json::field<&Era::sim>("sim"),
  };
  return json::read_record<Era>(v, "struct Era", fields, kRules);
}

// A tie of an unknown kind still reads here; it shows up later, when tie_end_types answers two
// empty types for it. The ids in from and to are likewise taken as bare integers.
Read<Tie> read_tie(const Json& v) {
  // span borrows read_point for its form: an array of exactly two numbers, with no check of their
  // order.
  static const json::Field<Tie> fields[] = {
      json::field<&Tie::id>("id"),
      json::field<&Tie::origin>("origin"),
      json::field<&Tie::kind>("kind"),
      json::field<&Tie::from>("from"),
      json::field<&Tie::to>("to"),
      json::field<&Tie::source>("source"),
      json::field<&Tie::since>("since"),
      json::field<&Tie::until>("until"),
      json::field<&Tie::mode>("mode"),
      json::field<&Tie::label>("label"),
      json::field<&Tie::carries>("carries"),
      json::field<&Tie::icon>("icon"),
      json::field<&Tie::target>("target"),
      json::optional_field<&Tie::rules>("rules"),
      json::field_with<&Tie::span>("span", read_point),
  };
  return json::read_record<Tie>(v, "struct Tie", fields, kRules);
}

// Tried as a card first, then as a road; both refuse any other key.
Read<Reference> read_reference(const Json& v) {
  // Asking for exactly one key is what refuses extra keys, and it also rules out an object holding
  // both "entity" and "tie".
  if (v.is_object() && v.size() == 1) {
    // An entity that is not an integer, as in {"entity": 1.5}, falls through. With a single key in
    // the object the "tie" lookup then finds nothing, so it ends in the common refusal below.
    if (auto it = v.find("entity"); it != v.end())
      if (auto id = json::strict_integer<std::int64_t>(*it)) return CardRef{*id};
    if (auto it = v.find("tie"); it != v.end() && it->is_string())
      return RoadRef{it->get<std::string>()};
  }
  return std::unexpected(std::string("data did not match any variant of untagged enum Reference"));
}

// since and until are kept as era ids without a lookup, because this reader never sees the list of
// eras; era_range resolves such ids against it.
Read<Feature> read_feature(const Json& v) {
  static const json::Field<Feature> fields[] = {
      json::field<&Feature::id>("id"),
      json::field<&Feature::origin>("origin"),
      json::field<&Feature::shape>("shape"),
      json::field<&Feature::role>("role"),
      json::field<&Feature::icon>("icon"),
      json::optional_field<&Feature::rules>("rules"),
      json::field_with<&Feature::points>("points", read_points),
      json::field<&Feature::name>("name"),
      json::field<&Feature::since>("since"),
      json::field<&Feature::until>("until"),
      json::field_with<&Feature::ref>("ref", read_reference),
  };
  return json::read_record<Feature>(v, "struct Feature", fields, kRules);
}

Read<Route> read_route(const Json& v) {
  static const json::Field<Route> fields[] = {
      json::field<&Route::key>("key"),
      json::field_with<&Route::points>("points", read_points),
  };
  return json::read_record<Route>(v, "struct Route", fields, kRules);
}

// Ties inside a version pass through the same read_world_ties as the document's own, so a change
// to the form of a tie also decides whether ties already stored in versions still read.
Read<Version> read_version(const Json& v) {
  static const json::Field<Version> fields[] = {
      json::field<&Version::id>("id"),
      json::field<&Version::era>("era"),
      json::field<&Version::title>("title"),
      json::field<&Version::sim>("sim"),
      json::field_with<&Version::ties>("ties", read_world_ties),
      json::field_with<&Version::routes>(
          "routes", [](const Json& list) { return json::read_list<Route>(list, read_route); }),
  };
  return json::read_record<Version>(v, "struct Version", fields, kRules);
}

// A missing key is no icons; null is refused like any other non-list.
json::Field<Map> icons_field() {
  auto f = json::field_with<&Map::icons>(
      "icons", [](const Json& list) { return json::read_list<CardIcon>(list, read_card_icon); });
  // The flag excuses absence alone; a value that is present still goes to the list reader. Without
  // the key, Map::icons keeps its empty default.
  f.required = false;
  return f;
}

// The member `key` of a whole document's text.
template <class T, class Reader>
Read<T> read_member_text(std::string_view text, std::string_view key, Reader read) {
  // The whole text is parsed even though one member is wanted, so broken JSON elsewhere in the
  // document refuses this member too.
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!value->is_object())
    return std::unexpected(json::unexpected_value_text(*value, "struct WorldDocument", false));
  // From here on no other member is looked at. A malformed tie does not keep the map from being
  // read, and an undeclared key beside it goes unnoticed, unlike in read_world_document.
  auto it = value->find(key);
  if (it == value->end()) return std::unexpected("missing field `" + std::string(key) + "`");
  // The iterator points into value, so the parsed document must stay alive until read has built
  // its typed result.
  return read(*it);
}

}  // namespace

AppError sim_unreadable_error() { return AppError::lore(std::string(kSimUnreadableText)); }

Read<Map> read_world_map(const Json& v) {
  // icons_field() runs once, while the static table is built, and the row keeps its cleared
  // required flag for later calls.
  static const json::Field<Map> fields[] = {
      json::field<&Map::width>("width"),
      json::field<&Map::height>("height"),
      json::field_with<&Map::scale>("scale", read_scale),
      json::field_with<&Map::base>("base", read_base),
      icons_field(),
  };
  return json::read_record<Map>(v, "struct Map", fields, kRules);
}

Read<std::vector<Era>> read_world_eras(const Json& v) { return json::read_list<Era>(v, read_era); }
Read<std::vector<Tie>> read_world_ties(const Json& v) { return json::read_list<Tie>(v, read_tie); }
Read<std::vector<Feature>> read_world_features(const Json& v) {
  return json::read_list<Feature>(v, read_feature);
}
Read<std::vector<Version>> read_world_versions(const Json& v) {
  return json::read_list<Version>(v, read_version);
}

Read<WorldDocument> read_world_document(const Json& v) {
  // A new member of the document needs a row here before any text may carry it, because the closed
  // rule refuses a key without one.
  static const json::Field<WorldDocument> fields[] = {
      json::field_with<&WorldDocument::version>("version", read_version_number),
      json::field_with<&WorldDocument::map>("map", read_world_map),
      json::field_with<&WorldDocument::eras>("eras", read_world_eras),
      json::field_with<&WorldDocument::ties>("ties", read_world_ties),
      json::field_with<&WorldDocument::features>("features", read_world_features),
      json::field_with<&WorldDocument::versions>("versions", read_world_versions),
  };
  return json::read_record<WorldDocument>(v, "struct WorldDocument", fields, kRules);
}

Read<WorldDocument> read_world_document_text(std::string_view text) {
  // A key given twice has to be caught during parsing, which is why text goes through parse_strict
  // before the typed reading.
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return read_world_document(*value);
}

Read<Map> read_world_map_text(std::string_view text) {
  return read_member_text<Map>(text, "map", read_world_map);
}
Read<std::vector<Era>> read_world_eras_text(std::string_view text) {
  return read_member_text<std::vector<Era>>(text, "eras", read_world_eras);
}
Read<std::vector<Tie>> read_world_ties_text(std::string_view text) {
  return read_member_text<std::vector<Tie>>(text, "ties", read_world_ties);
}
Read<std::vector<Feature>> read_world_features_text(std::string_view text) {
  return read_member_text<std::vector<Feature>>(text, "features", read_world_features);
}
Read<std::vector<Version>> read_world_versions_text(std::string_view text) {
  return read_member_text<std::vector<Version>>(text, "versions", read_world_versions);
}

// Whole names are compared with their case, so "Town" and an empty name are no icons. The record
// readers above do not call this: they take any string as an icon.
bool is_map_icon(std::string_view name) {
  static constexpr std::string_view kIcons[] = {
      "dot",  "ore",   "town",  "port",  "prop",  "flag",  "coin",  "star",  "road",   "leaf",
      "book", "house", "tower", "horse", "grain", "crown", "ridge", "river", "person", "scroll"};
  return std::find(std::begin(kIcons), std::end(kIcons), name) != std::end(kIcons);
}

// The views must not outlive the tie. Most answers are literals, but for "applies" the second view
// points into tie.target, so passing a temporary tie would leave it dangling.
std::pair<std::string_view, std::string_view> tie_end_types(const Tie& tie) {
  const std::string_view kind = tie.kind;
  if (kind == "holds") return {"faction", "place"};
  if (kind == "has" || kind == "needs") return {"faction", "item"};
  if (kind == "yields") return {"place", "item"};
  if (kind == "at") return {"item", "place"};
  if (kind == "stance") return {"faction", "faction"};
  if (kind == "links" || kind == "cut") return {"place", "place"};
  if (kind == "applies") return {"rule", tie.target ? std::string_view(*tie.target) : "place"};
  return {"", ""};
}

// The key holds just the parts that make two rows rivals, so since, until and the row id stay out
// of it. Whoever compares keys must look at the era spans separately.
std::string tie_key(const Tie& tie) {
  // Smaller id first, so both directions of a mutual relation meet in one key: a stance from 9 to
  // 4 and one from 4 to 9 both give "stance:4-9".
  const auto pair =
      std::to_string(std::min(tie.from, tie.to)) + "-" + std::to_string(std::max(tie.from, tie.to));
  // The holder is left out on purpose of the key: factions 2 and 7 holding place 5 both give
  // "holds:5" and so compete for it. In the same way "at" names just the item, which can then be
  // in one place at a time.
  if (tie.kind == "holds") return "holds:" + std::to_string(tie.to);
  if (tie.kind == "at") return "at:" + std::to_string(tie.from);
  if (tie.kind == "stance") return "stance:" + pair;
  // The mode is part of the key, so a road and a river between the same two places can stand side
  // by side. Without a mode the key ends in a colon, as in "links:3-17:".
  if (tie.kind == "links" || tie.kind == "cut")
    return tie.kind + ":" + pair + ":" + tie.mode.value_or("");
  // The remaining kinds have a direction, so the ends keep their order: "needs:2-9" and
  // "needs:9-2" are different relations.
  return tie.kind + ":" + std::to_string(tie.from) + "-" + std::to_string(tie.to);
}

// With eras a, b, c, a row since a until c gives {0, 2}: it holds in a and b, and no longer in c.
// Without until the same row gives {0, 3}.
std::expected<std::pair<std::size_t, std::size_t>, AppError> era_range(
    const std::vector<Era>& eras, std::string_view since, const std::optional<std::string>& until) {
  // Story order is the order of the vector; the start value of an era plays no part. Should an id
  // occur twice, the first one counts.
  auto position = [&](std::string_view id) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < eras.size(); ++i)
      if (eras[i].id == id) return i;
    return std::nullopt;
  };
  auto first = position(since);
  if (!first) return std::unexpected(AppError::lore(std::string(kEraGoneText)));
  std::size_t end = eras.size();
  if (until) {
    auto at = position(*until);
    if (!at) return std::unexpected(AppError::lore(std::string(kEraGoneText)));
    end = *at;
  }
  // Equal ids fail here as well: since b until b gives 1 < 1, a row that would hold in no era.
  // Both ids are known to exist by now, so this refusal is about their order.
  if (auto ok = world_invalid_error(*first < end); !ok)
    return std::unexpected(std::move(ok.error()));
  return std::pair{*first, end};
}

}  // namespace quillstead::world
