/*
 * Turns the JSON of an edited relation into typed records, or into a text saying what was
 * expected. The smaller records each have a table of members in declared order, which read_form
 * uses to accept an object or a plain array. The readers nest: read_affinity_change picks a kind
 * by its tag, then reads the sides before and after as plan points, author edits or affinities,
 * and an author edit reads its link rows in turn. A null or missing side becomes an empty
 * optional, while a malformed one fails the whole change.
 */
#include "commands/relations/relation_records.h"

#include <array>
#include <string_view>
#include <utility>

#include "fact_edit/fact_patch.h"
#include "json/args.h"
#include "json/fields.h"
#include "json/lists.h"
#include "lore/card_input.h"

namespace quillstead::commands::continuity {

namespace {

using json::Json;

// The object form, or the array of members in declared order: at least
// `min_len` of them (the rest have defaults), at most one per member.
template <class R>
std::expected<R, std::string> read_form(const Json& v, std::string_view what,
                                        json::Fields<R> fields, std::size_t min_len) {
  json::RecordRules rules{.closed = false};
  if (!v.is_array()) return json::read_record<R>(v, what, fields, rules);
  // The count is checked before any member is read, so a wrong length is reported ahead of a wrong
  // value. Eight elements for a LinkRow give "invalid length 8, expected struct LinkRow with 9 to
  // 15 elements"; equal bounds, as for PlanPoint, print a single number.
  if (v.size() < min_len || v.size() > fields.size()) {
    std::string expected = min_len == fields.size()
                               ? std::to_string(min_len)
                               : std::to_string(min_len) + " to " + std::to_string(fields.size());
    return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected " +
                           std::string(what) + " with " + expected + " elements");
  }
  // The array is rekeyed as an object, so both forms end in the same record reader. Members past
  // the end of a short array get no key, which makes them missing rather than null.
  Json object = Json::object();
  for (std::size_t i = 0; i < v.size(); ++i) object[std::string(fields[i].key)] = v[i];
  return json::read_record<R>(object, what, fields, rules);
}

// A member that may be missing (keeping its default) but never null.
template <class R>
json::Field<R> defaulted(json::Field<R> f) {
  f.required = false;
  f.nullable = false;
  return f;
}

std::expected<RelationBasis, std::string> read_basis(const Json& v) {
  auto basis = lore::parse_relation_basis(v);
  if (!basis) return std::unexpected(std::move(basis.error()));
  return **basis;  // null is absent before it gets here
}

// The order here is the order of the array form, so moving an entry changes which element lands in
// which member. The first nine, `note` to `sort`, match the minimum read_link_row passes; an array
// may stop anywhere after them.
const std::array<json::Field<LinkRow>, 15> kLinkFields = {
    json::field<&LinkRow::note>("note"),
    json::field<&LinkRow::color>("color"),
    json::field<&LinkRow::id>("id"),
    json::field<&LinkRow::entity_id>("entityId"),
    json::field<&LinkRow::field>("field"),
    json::field<&LinkRow::target_id>("targetId"),
    json::field<&LinkRow::label>("label"),
    json::field_with<&LinkRow::relation_basis>("relationBasis", &read_basis),
    json::field<&LinkRow::sort>("sort"),
    json::field<&LinkRow::from_chapter>("fromChapter"),
    json::field<&LinkRow::until_chapter>("untilChapter"),
    json::optional_field<&LinkRow::moved>("moved"),
    json::field_with<&LinkRow::affinity>("affinity", &read_affinity),
    json::field<&LinkRow::replaces_chapter>("replacesChapter"),
    json::field<&LinkRow::from_dirad>("fromDirad"),
};

const std::array<json::Field<RelationAuthorEdit>, 6> kEditFields = {
    json::field<&RelationAuthorEdit::chapter_id>("chapterId"),
    json::field<&RelationAuthorEdit::label>("label"),
    json::field_with<&RelationAuthorEdit::affinity>("affinity", &read_affinity),
    json::field<&RelationAuthorEdit::replaces_chapter_id>("replacesChapterId"),
    defaulted(json::field_with<&RelationAuthorEdit::links>("links", &read_link_rows)),
    json::field_with<&RelationAuthorEdit::basis>("basis", &read_basis),
};

const std::array<json::Field<PlanPoint>, 4> kPlanPointFields = {
    json::field<&PlanPoint::ordinal>("ordinal"),
    json::field<&PlanPoint::label>("label"),
    json::optional_field<&PlanPoint::note>("note"),
    json::field_with<&PlanPoint::affinity>("affinity", &read_affinity),
};

const std::array<json::Field<RelationPersonRef>, 2> kPersonFields = {
    json::field<&RelationPersonRef::name>("name"),
    json::field<&RelationPersonRef::entity_id>("entityId"),
};

// A word's position is the numeric value of its AffinityChangeKind, which read_affinity_change
// obtains by a cast. Both lists must keep the same order: "note" is at index 2, and so is Note.
constexpr std::array<std::string_view, 5> kKindWords = {"planEntry", "frame", "note", "plan",
                                                        "keyframe"};

template <class T, class Read>
std::expected<std::optional<T>, std::string> optional_side(const Json* v, Read read) {
  if (!v || v->is_null()) return std::optional<T>{};
  auto side = read(*v);
  if (!side) return std::unexpected(std::move(side.error()));
  return std::optional<T>(std::move(*side));
}

std::expected<std::optional<std::int64_t>, std::string> optional_integer(const Json* v) {
  if (!v || v->is_null()) return std::optional<std::int64_t>{};
  std::int64_t n = 0;
  if (auto problem = json::Kind<std::int64_t>::read(*v, n)) return std::unexpected(*problem);
  return std::optional<std::int64_t>(n);
}

}  // namespace

bool link_rows_equal(const std::vector<LinkRow>& a, const std::vector<LinkRow>& b) {
  return a == b;
}

// Compares the same six members that kEditFields reads. A member added to the record has to be
// added here too, or edits differing only in it would count as equal. Link rows compare in
// sequence, so the same rows reordered are a difference.
bool author_edits_equal(const RelationAuthorEdit& a, const RelationAuthorEdit& b) {
  return a.chapter_id == b.chapter_id && a.label == b.label && a.affinity == b.affinity &&
         a.replaces_chapter_id == b.replaces_chapter_id && link_rows_equal(a.links, b.links) &&
         a.basis == b.basis;
}

// Only the outer JSON type is checked here, which turns away numbers, arrays, booleans and null;
// whether the word itself exists is left to read_tagged_word.
std::expected<Affinity, std::string> read_affinity(const Json& v) {
  if (!v.is_string() && !v.is_object())
    return std::unexpected(json::unexpected_value_text(v, "an affinity word", false));
  return relations::read_tagged_word<Affinity>(v);
}

std::expected<LinkRow, std::string> read_link_row(const Json& v) {
  return read_form<LinkRow>(v, "struct LinkRow", kLinkFields, 9);
}

std::expected<std::vector<LinkRow>, std::string> read_link_rows(const Json& v) {
  return json::read_list<LinkRow>(v, &read_link_row);
}

std::expected<RelationAuthorEdit, std::string> read_relation_author_edit(const Json& v) {
  return read_form<RelationAuthorEdit>(v, "struct RelationAuthorEdit", kEditFields, 4);
}

std::expected<PlanPoint, std::string> read_plan_point(const Json& v) {
  return read_form<PlanPoint>(v, "struct PlanPoint", kPlanPointFields, 4);
}

std::expected<RelationPersonRef, std::string> read_relation_person_ref(const Json& v) {
  return read_form<RelationPersonRef>(v, "struct RelationPersonRef", kPersonFields, 2);
}

std::expected<relations::RelationActors, std::string> read_relation_actors_arg(const Json& v) {
  if (!v.is_array()) return std::unexpected(json::unexpected_value_text(v, "a sequence", false));
  if (v.size() != 2)
    return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected 2 elements");
  relations::RelationActors actors;
  for (std::size_t i = 0; i < 2; ++i) {
    auto ref = read_relation_person_ref(v[i]);
    if (!ref) return std::unexpected(std::move(ref.error()));
    actors[i] = std::move(*ref);
  }
  return actors;
}

// Works in two passes: the tag and the places of the other three members are found first, then the
// kind decides which readers apply to them. The pointers refer into `v` and own nothing, so they
// must not outlive the call.
std::expected<AffinityChange, std::string> read_affinity_change(const Json& v) {
  const Json* tag = nullptr;
  const Json* first = nullptr;
  const Json* before = nullptr;
  const Json* after = nullptr;
  std::string_view first_name;
  if (v.is_array()) {
    if (v.size() != 4)
      return std::unexpected("invalid length " + std::to_string(v.size()) +
                             ", expected enum AffinityChange with 4 elements");
    tag = &v[0];
  } else if (v.is_object()) {
    if (auto it = v.find("kind"); it != v.end()) tag = &*it;
  } else {
    return std::unexpected(
        json::unexpected_value_text(v, "internally tagged enum AffinityChange", false));
  }
  if (!tag) return std::unexpected(std::string("missing field `kind`"));
  if (!tag->is_string())
    return std::unexpected(json::unexpected_value_text(*tag, "variant identifier", false));
  const auto& word = tag->get_ref<const std::string&>();
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < kKindWords.size(); ++i)
    if (kKindWords[i] == word) index = i;
  if (!index) return std::unexpected(relations::unknown_word_text(word, kKindWords.data(), 5));

  AffinityChange change;
  change.kind = static_cast<AffinityChangeKind>(*index);
  // The name of the second member depends on the kind, which matters only for the object form: a
  // frame is searched for `chapterId`, a plan for `id`. The array form goes by position.
  switch (change.kind) {
    case AffinityChangeKind::PlanEntry:
    case AffinityChangeKind::Plan:
      first_name = "id";
      break;
    case AffinityChangeKind::Frame:
    case AffinityChangeKind::Keyframe:
      first_name = "chapterId";
      break;
    case AffinityChangeKind::Note:
      first_name = "row";
      break;
  }
  // In the array form all three pointers are set and an unused member is a JSON null; in the
  // object form a missing member leaves a null pointer. The optional readers treat both alike.
  if (v.is_array()) {
    first = &v[1];
    before = &v[2];
    after = &v[3];
  } else {
    auto find = [&](std::string_view name) -> const Json* {
      auto it = v.find(name);
      return it == v.end() ? nullptr : &*it;
    };
    first = find(first_name);
    before = find("before");
    after = find("after");
  }

  switch (change.kind) {
    case AffinityChangeKind::PlanEntry:
    case AffinityChangeKind::Plan: {
      auto id = optional_integer(first);
      if (!id) return std::unexpected(std::move(id.error()));
      change.id = *id;
      // A planEntry has whole plan points as its sides and returns here, so its `id` may stay
      // empty. A plan goes on to the shared affinity reading and the check for `id` at the end.
      if (change.kind == AffinityChangeKind::PlanEntry) {
        auto b = optional_side<PlanPoint>(before, &read_plan_point);
        if (!b) return std::unexpected(std::move(b.error()));
        auto a = optional_side<PlanPoint>(after, &read_plan_point);
        if (!a) return std::unexpected(std::move(a.error()));
        change.plan_before = std::move(*b);
        change.plan_after = std::move(*a);
        return change;
      }
      break;
    }
    case AffinityChangeKind::Frame:
    case AffinityChangeKind::Keyframe: {
      auto chapter = optional_integer(first);
      if (!chapter) return std::unexpected(std::move(chapter.error()));
      change.chapter_id = *chapter;
      auto b = optional_side<RelationAuthorEdit>(before, &read_relation_author_edit);
      if (!b) return std::unexpected(std::move(b.error()));
      auto a = optional_side<RelationAuthorEdit>(after, &read_relation_author_edit);
      if (!a) return std::unexpected(std::move(a.error()));
      change.edit_before = std::move(*b);
      change.edit_after = std::move(*a);
      return change;
    }
    case AffinityChangeKind::Note: {
      // Unlike `id` and `chapterId`, a JSON null here goes to the row parser instead of counting
      // as absent. Only a row missing from an object skips the parser, to be reported at the end.
      if (first) {
        auto row = facts::parse_fact_row(*first);
        if (!row) return std::unexpected(std::move(row.error()));
        change.row = std::move(*row);
      }
      break;
    }
  }
  auto b = optional_side<Affinity>(before, &read_affinity);
  if (!b) return std::unexpected(std::move(b.error()));
  auto a = optional_side<Affinity>(after, &read_affinity);
  if (!a) return std::unexpected(std::move(a.error()));
  change.affinity_before = *b;
  change.affinity_after = *a;
  // Required members are checked last, so a bad side is reported first: {"kind":"note","before":5}
  // fails on the affinity, not on the missing `row`. A plan whose `id` is null also counts as
  // missing it, because optional_integer returns both cases empty.
  if (change.kind == AffinityChangeKind::Note && !change.row)
    return std::unexpected(std::string("missing field `row`"));
  if (change.kind == AffinityChangeKind::Plan && !change.id)
    return std::unexpected(std::string("missing field `id`"));
  return change;
}

}  // namespace quillstead::commands::continuity
