/*
 * Turns JSON arguments into typed records, and writes a Motif back as JSON. Plain records go
 * through read_struct, driven by a table of fields; tagged ones go first through split_tag, which
 * finds the variant, and then through variant_of, which reads the variant's members with the same
 * read_struct. A failure travels back to the caller as a problem text, and a nested record's
 * reader hands its text up in the same way. The order of a field table is part of the format,
 * because a record may also arrive as an array read by position.
 */
#include "commands/materials/materials_records.h"

#include <array>
#include <span>
#include <string_view>

#include "json/fields.h"
#include "materials/record_json.h"

namespace quillstead::commands {

namespace {

using json::Json;
using json::OrderedJson;
using materials::record_json::text_array;

// How a record is named in problem texts and how its array form treats a wrong length. The readers
// below fill it by position, so {"struct Selection", false, true} sets exact_length; reordering
// the members would silently swap the two flags.
struct Shape {
  std::string_view what;  // "struct Selection", "struct variant Edit::Move"
  // A short array leaves its remaining fields at their values for absence
  // (required fields still fail); otherwise it needs every field.
  bool short_array_defaults = false;
  // A longer array is refused with the record's own length ("with 3
  // elements") where its reader names one for any other length.
  bool exact_length = false;
};

// For example, (1, "struct Selection", 3) gives "invalid length 1, expected struct Selection with
// 3 elements".
std::string length_text(std::size_t got, std::string_view what, std::size_t want) {
  return "invalid length " + std::to_string(got) + ", expected " + std::string(what) + " with " +
         std::to_string(want) + (want == 1 ? " element" : " elements");
}

// One record from an object (unknown keys ignored; a bad value is reported
// before a missing field) or from an array of its fields in table order.
template <class R>
Read<R> read_struct(const Json& v, Shape shape, json::Fields<R> fields) {
  // Value-initialised, so a field that is skipped below keeps its default.
  R record{};
  if (v.is_array()) {
    // The length is tested before any element is read, so an array that is too long is refused for
    // that even when it also holds a bad value.
    if (v.size() > fields.size())
      return std::unexpected(shape.exact_length ? length_text(v.size(), shape.what, fields.size())
                                                : "invalid length " + std::to_string(v.size()) +
                                                      ", expected fewer elements in array");
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // The index reached equals the array's own length here. For NodeSelection, [7] with a
      // readable id passes i = 0 and fails at i = 1 with "invalid length 1, expected struct
      // Selection with 3 elements".
      if (i >= v.size()) {
        if (shape.short_array_defaults && !fields[i].required) continue;
        return std::unexpected(length_text(i, shape.what, fields.size()));
      }
      // A null for a nullable field counts as absent and leaves the default; any other null goes
      // to the field's reader.
      if (v[i].is_null() && fields[i].nullable) continue;
      if (auto problem = fields[i].read(v[i], record)) return std::unexpected(std::move(*problem));
    }
    return record;
  }
  if (!v.is_object()) return std::unexpected(json::unexpected_value_text(v, shape.what, false));
  std::string_view missing;
  for (const auto& f : fields) {
    auto it = v.find(f.key);
    if (it == v.end()) {
      // The loop goes on after a missing field so that a bad value further down is still found. Of
      // several missing fields, the first in table order is the one named.
      if (f.required && missing.empty()) missing = f.key;
      continue;
    }
    if (it->is_null() && f.nullable) continue;
    if (auto problem = f.read(*it, record)) return std::unexpected(std::move(*problem));
  }
  if (!missing.empty()) return std::unexpected("missing field `" + std::string(missing) + "`");
  return record;
}

// A nested record read by its own reader; kept at its default when absent.
template <auto Member, auto Reader, class R = json::RecordOf<Member>>
json::Field<R> record_field(std::string_view key, bool required) {
  // Reader is a template argument, so the lambda needs no capture. The caller's `required` then
  // replaces whatever field_with has set.
  auto f = json::field_with<Member, R>(key, [](const Json& v) { return Reader(v); });
  f.required = required;
  return f;
}

// An internally tagged record: the tag's index among `tags` and the body that
// holds the variant's members (the object itself, or the array after its tag).
struct Tagged {
  // Position in the tag list given to split_tag. The readers switch on it, so their cases must
  // follow the order of that list.
  std::size_t index = 0;
  bool from_array = false;
  Json rest;  // the array's members after its tag
  // Returns a reference to `rest` or to `v` itself, so this object and `v` must both outlive it,
  // and `v` must be the value that was split.
  const Json& body(const Json& v) const { return from_array ? rest : v; }
};

// For the tag `x` and the destination tags this gives "unknown variant `x`, expected one of
// `story`, `lore`, `inspiration`".
std::string unknown_variant_text(std::string_view tag, std::span<const std::string_view> tags) {
  std::string text = "unknown variant `" + std::string(tag) + "`, expected one of ";
  for (std::size_t i = 0; i < tags.size(); ++i)
    text += (i ? ", `" : "`") + std::string(tags[i]) + "`";
  return text;
}

// Finds the variant of a tagged record without reading its members. With the edit tags, ["move",
// 4, 2] gives index 2 and the rest [4, 2]. An object is not copied: its `kind` key stays in place
// and read_struct later passes over it as an unknown key.
Read<Tagged> split_tag(const Json& v, std::string_view what,
                       std::span<const std::string_view> tags) {
  Tagged out;
  // Stays null for an object without `kind` and for an empty array alike, so both end in the same
  // missing-field text.
  const Json* tag = nullptr;
  if (v.is_object()) {
    if (auto it = v.find("kind"); it != v.end()) tag = &*it;
  } else if (v.is_array()) {
    if (!v.empty()) tag = &v[0];
    out.from_array = true;
    out.rest = Json::array();
    // Dropping the tag makes the remaining elements line up with the variant's field table from
    // index 0.
    for (std::size_t i = 1; i < v.size(); ++i) out.rest.push_back(v[i]);
  } else {
    return std::unexpected(json::unexpected_value_text(v, what, false));
  }
  if (!tag) return std::unexpected(std::string("missing field `kind`"));
  if (!tag->is_string())
    return std::unexpected(json::unexpected_value_text(*tag, "variant identifier", false));
  const auto& name = tag->get_ref<const std::string&>();
  // The loop counts in out.index itself, so on a match it already holds the result. The comparison
  // is exact: `Move` does not match `move`.
  for (out.index = 0; out.index < tags.size(); ++out.index)
    if (tags[out.index] == name) return out;
  return std::unexpected(unknown_variant_text(name, tags));
}

// Reads the members as R and converts the record to the variant type V, passing a problem text on
// unchanged. Lengths in such texts do not count the tag: ["story"] as a destination gives "invalid
// length 0, expected struct variant Destination::Story with 1 element".
template <class V, class R>
Read<V> variant_of(const Json& v, const Tagged& tagged, Shape shape, json::Fields<R> fields) {
  auto record = read_struct<R>(tagged.body(v), shape, fields);
  if (!record) return std::unexpected(std::move(record.error()));
  return V(std::move(*record));
}

// Reads a number into eight bits, a range of 0 to 255. `out` is written on success alone. The last
// argument of the problem text sets integers that were turned down apart from values of another
// kind, such as strings.
std::optional<std::string> read_tension(const Json& v, std::uint8_t& out) {
  auto x = json::strict_integer<std::uint8_t>(v);
  if (!x) return json::unexpected_value_text(v, "u8", v.is_number_integer());
  out = *x;
  return std::nullopt;
}

}  // namespace

// The `true` sets short_array_defaults, so an array may stop early as long as the fields it leaves
// out are not required.
Read<SearchInput> read_search_input(const Json& v) {
  // Built on the first call and shared by later ones. The array form is read in this order: text,
  // motifs, limit.
  static const json::Field<SearchInput> kFields[] = {
      json::optional_field<&SearchInput::text>("text"),
      json::optional_field<&SearchInput::motifs>("motifs"),
      json::field<&SearchInput::limit>("limit"),
  };
  return read_struct<SearchInput>(v, {"struct SearchInput", true}, kFields);
}

// The tag's position in kTags picks the case. The last tag, `toggle`, is taken by `default`, so a
// tag appended to the list without a case of its own would be read as a SaveToggle. The same holds
// for the other tagged readers below, whose last tag also falls to `default`.
Read<SaveInput> read_save_input(const Json& v) {
  static constexpr std::string_view kTags[] = {"passage", "clue", "quote", "case", "toggle"};
  static const json::Field<SavePassage> kPassage[] = {json::field<&SavePassage::id>("id")};
  static const json::Field<SaveClue> kClue[] = {json::field<&SaveClue::id>("id")};
  static const json::Field<SaveQuote> kQuote[] = {json::field<&SaveQuote::token>("token")};
  static const json::Field<SaveCase> kCase[] = {json::field<&SaveCase::token>("token")};
  static const json::Field<SaveToggle> kToggle[] = {
      json::field<&SaveToggle::id>("id"),
      json::field<&SaveToggle::saved>("saved"),
  };
  auto tagged = split_tag(v, "internally tagged enum SaveInput", kTags);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  switch (tagged->index) {
    case 0:
      return variant_of<SaveInput, SavePassage>(v, *tagged, {"struct variant SaveInput::Passage"},
                                                kPassage);
    case 1:
      return variant_of<SaveInput, SaveClue>(v, *tagged, {"struct variant SaveInput::Clue"}, kClue);
    case 2:
      return variant_of<SaveInput, SaveQuote>(v, *tagged, {"struct variant SaveInput::Quote"},
                                              kQuote);
    case 3:
      return variant_of<SaveInput, SaveCase>(v, *tagged, {"struct variant SaveInput::Case"}, kCase);
    default:
      return variant_of<SaveInput, SaveToggle>(v, *tagged, {"struct variant SaveInput::Toggle"},
                                               kToggle);
  }
}

namespace {
// Stands before read_parallels_request because that function names it as a template argument.
// `organize` and `expand` have empty field tables: an object passes whatever other keys it has,
// ["organize"] passes as well, but ["organize", 1] fails with "invalid length 1, expected fewer
// elements in array".
Read<ParallelsAction> read_parallels_action(const Json& v) {
  static constexpr std::string_view kTags[] = {"organize", "expand", "check", "recheck"};
  static const json::Field<CheckAction> kCheck[] = {json::field<&CheckAction::clue_id>("clueId")};
  static const json::Field<RecheckAction> kRecheck[] = {
      json::field<&RecheckAction::saved_id>("savedId")};
  auto tagged = split_tag(v, "internally tagged enum Action", kTags);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  switch (tagged->index) {
    case 0:
      return variant_of<ParallelsAction, OrganizeAction>(v, *tagged,
                                                         {"unit variant Action::Organize"}, {});
    case 1:
      return variant_of<ParallelsAction, ExpandAction>(v, *tagged, {"unit variant Action::Expand"},
                                                       {});
    case 2:
      return variant_of<ParallelsAction, CheckAction>(v, *tagged, {"struct variant Action::Check"},
                                                      kCheck);
    default:
      return variant_of<ParallelsAction, RecheckAction>(
          v, *tagged, {"struct variant Action::Recheck"}, kRecheck);
  }
}
}  // namespace

// In an object `input` may be left out and then keeps its default, while `action` must be there.
// The array form is stricter: short_array_defaults is off, so all three elements are needed,
// `input` included.
Read<ParallelsRequest> read_parallels_request(const Json& v) {
  static const json::Field<ParallelsRequest> kFields[] = {
      record_field<&ParallelsRequest::input, read_search_input>("input", false),
      json::field<&ParallelsRequest::queries>("queries"),
      record_field<&ParallelsRequest::action, read_parallels_action>("action", true),
  };
  return read_struct<ParallelsRequest>(v, {"struct Request"}, kFields);
}

// Both array flags are off, so the array form needs id, permit and acceptWeb in that order.
Read<ParallelsStart> read_parallels_start(const Json& v) {
  static const json::Field<ParallelsStart> kFields[] = {
      json::field<&ParallelsStart::id>("id"),
      json::field<&ParallelsStart::permit>("permit"),
      json::field<&ParallelsStart::accept_web>("acceptWeb"),
  };
  return read_struct<ParallelsStart>(v, {"struct Start"}, kFields);
}

// All the fields are optional and a short array is allowed, so {} and [] both read as a record of
// defaults. Nothing here asks for at least one filled field; a caller that needs one must test for
// it.
Read<Direction> read_direction(const Json& v) {
  static const json::Field<Direction> kFields[] = {
      json::optional_field<&Direction::text>("text"),
      json::optional_field<&Direction::era>("era"),
      json::optional_field<&Direction::position>("position"),
      json::optional_field<&Direction::tone>("tone"),
  };
  return read_struct<Direction>(v, {"struct Direction", true}, kFields);
}

// `compare` and `generate` nest a direction, which may itself be an array: ["compare", ["storm"]]
// selects index 0, leaves [["storm"]] as the members, and reads the inner array as a direction
// whose text is "storm" and whose other fields keep their defaults.
Read<FrameworkAiRequest> read_framework_ai_request(const Json& v) {
  static constexpr std::string_view kTags[] = {"compare", "generate", "transform"};
  static const json::Field<CompareRequest> kCompare[] = {
      record_field<&CompareRequest::input, read_direction>("input", true)};
  static const json::Field<GenerateRequest> kGenerate[] = {
      record_field<&GenerateRequest::input, read_direction>("input", true),
      json::field<&GenerateRequest::candidate>("candidate"),
  };
  static const json::Field<TransformRequest> kTransform[] = {
      json::field<&TransformRequest::id>("id"),
      json::field<&TransformRequest::revision>("revision"),
      json::field<&TransformRequest::setting>("setting"),
  };
  auto tagged = split_tag(v, "internally tagged enum AiRequest", kTags);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  switch (tagged->index) {
    case 0:
      return variant_of<FrameworkAiRequest, CompareRequest>(
          v, *tagged, {"struct variant AiRequest::Compare"}, kCompare);
    case 1:
      return variant_of<FrameworkAiRequest, GenerateRequest>(
          v, *tagged, {"struct variant AiRequest::Generate"}, kGenerate);
    default:
      return variant_of<FrameworkAiRequest, TransformRequest>(
          v, *tagged, {"struct variant AiRequest::Transform"}, kTransform);
  }
}

// Reads one edit of a framework's nodes. `undo` carries no members and is the `default` case, so a
// new edit needs its tag placed before `undo` and a case at the matching index.
Read<FrameworkEdit> read_framework_edit(const Json& v) {
  static constexpr std::string_view kTags[] = {"update", "hide", "move", "split", "merge", "undo"};
  // `tension` has a hand-made entry because its value goes through read_tension, which words its
  // own problem text, rather than through json::field.
  static const json::Field<UpdateNode> kUpdate[] = {
      json::field<&UpdateNode::node>("node"),
      json::field<&UpdateNode::title>("title"),
      json::field<&UpdateNode::fiction>("fiction"),
      {"tension", true, false,
       [](const Json& x, UpdateNode& r) { return read_tension(x, r.tension); }},
  };
  static const json::Field<HideNode> kHide[] = {
      json::field<&HideNode::node>("node"),
      json::field<&HideNode::hidden>("hidden"),
  };
  static const json::Field<MoveNode> kMove[] = {
      json::field<&MoveNode::node>("node"),
      json::field<&MoveNode::before>("before"),
  };
  static const json::Field<SplitNode> kSplit[] = {json::field<&SplitNode::node>("node")};
  static const json::Field<MergeNodes> kMerge[] = {
      json::field<&MergeNodes::source>("source"),
      json::field<&MergeNodes::nodes>("nodes"),
  };
  auto tagged = split_tag(v, "internally tagged enum Edit", kTags);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  switch (tagged->index) {
    case 0:
      return variant_of<FrameworkEdit, UpdateNode>(v, *tagged, {"struct variant Edit::Update"},
                                                   kUpdate);
    case 1:
      return variant_of<FrameworkEdit, HideNode>(v, *tagged, {"struct variant Edit::Hide"}, kHide);
    case 2:
      return variant_of<FrameworkEdit, MoveNode>(v, *tagged, {"struct variant Edit::Move"}, kMove);
    case 3:
      return variant_of<FrameworkEdit, SplitNode>(v, *tagged, {"struct variant Edit::Split"},
                                                  kSplit);
    case 4:
      return variant_of<FrameworkEdit, MergeNodes>(v, *tagged, {"struct variant Edit::Merge"},
                                                   kMerge);
    default:
      return variant_of<FrameworkEdit, UndoEdit>(v, *tagged, {"unit variant Edit::Undo"}, {});
  }
}

// Sets exact_length, so four elements give "invalid length 4, expected struct Selection with 3
// elements" and not the general text about fewer elements.
Read<NodeSelection> read_node_selection(const Json& v) {
  static const json::Field<NodeSelection> kFields[] = {
      json::field<&NodeSelection::id>("id"),
      json::field<&NodeSelection::revision>("revision"),
      json::field<&NodeSelection::nodes>("nodes"),
  };
  return read_struct<NodeSelection>(v, {"struct Selection", false, true}, kFields);
}

// The exact length is set for `story` alone. ["story", 5, 6] gives "invalid length 2, expected
// struct variant Destination::Story with 1 element", while ["lore", 5] gives "invalid length 1,
// expected fewer elements in array".
Read<ImportDestination> read_import_destination(const Json& v) {
  static constexpr std::string_view kTags[] = {"story", "lore", "inspiration"};
  static const json::Field<StoryDestination> kStory[] = {
      json::field<&StoryDestination::expected_revision>("expectedRevision")};
  auto tagged = split_tag(v, "internally tagged enum Destination", kTags);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  switch (tagged->index) {
    case 0:
      return variant_of<ImportDestination, StoryDestination>(
          v, *tagged, {"struct variant Destination::Story", false, true}, kStory);
    case 1:
      return variant_of<ImportDestination, LoreDestination>(v, *tagged,
                                                            {"unit variant Destination::Lore"}, {});
    default:
      return variant_of<ImportDestination, InspirationDestination>(
          v, *tagged, {"unit variant Destination::Inspiration"}, {});
  }
}

// The array form is the pair of id and selected, in that order, and needs both.
Read<CandidateChange> read_candidate_change(const Json& v) {
  static const json::Field<CandidateChange> kFields[] = {
      json::field<&CandidateChange::id>("id"),
      json::field<&CandidateChange::selected>("selected"),
  };
  return read_struct<CandidateChange>(v, {"struct CandidateChange"}, kFields);
}

// Allowing a short array does not waive required fields: if one lies past the end, the read still
// fails with the length text.
Read<LookupInput> read_lookup_input(const Json& v) {
  static const json::Field<LookupInput> kFields[] = {
      json::optional_field<&LookupInput::query>("query"),
      json::field<&LookupInput::anchor>("anchor"),
      json::field<&LookupInput::region>("region"),
      json::field<&LookupInput::category>("category"),
      json::field<&LookupInput::limit>("limit"),
  };
  return read_struct<LookupInput>(v, {"struct LookupInput", true}, kFields);
}

// Optional and other fields are mixed in this table, and an array is matched to it by position. A
// new field belongs at the end; put elsewhere, it would shift the meaning of the elements after it
// in arrays that read correctly today.
Read<Motif> read_motif(const Json& v) {
  static const json::Field<Motif> kFields[] = {
      json::optional_field<&Motif::id>("id"),
      json::field<&Motif::name>("name"),
      json::field<&Motif::group>("group"),
      json::optional_field<&Motif::aliases>("aliases"),
      json::field<&Motif::terms>("terms"),
      json::optional_field<&Motif::evidence>("evidence"),
      json::optional_field<&Motif::web>("web"),
      json::optional_field<&Motif::era_terms>("eraTerms"),
      json::optional_field<&Motif::custom>("custom"),
  };
  return read_struct<Motif>(v, {"struct Motif", true}, kFields);
}

// Writes the keys that read_motif looks up, in a fixed order, since OrderedJson keeps the order of
// insertion. A key renamed here must be renamed in that table too.
OrderedJson write_motif(const Motif& motif) {
  OrderedJson out = OrderedJson::object();
  out["id"] = motif.id;
  out["name"] = motif.name;
  out["group"] = motif.group;
  out["aliases"] = text_array(motif.aliases);
  out["terms"] = text_array(motif.terms);
  // Empty evidence is left out, as empty era terms are below, whereas aliases and web are written
  // even when empty. read_motif takes both omitted keys as optional, so the result still reads
  // back.
  if (!motif.evidence.empty()) out["evidence"] = text_array(motif.evidence);
  out["web"] = text_array(motif.web);
  if (!motif.era_terms.empty()) {
    // std::map orders its keys by their bytes.
    OrderedJson eras = OrderedJson::object();
    for (const auto& [era, terms] : motif.era_terms) eras[era] = text_array(terms);
    // Assigned here, after web and before custom, because this is where the key gets its place in
    // the output.
    out["eraTerms"] = std::move(eras);
  }
  out["custom"] = motif.custom;
  return out;
}

}  // namespace quillstead::commands
