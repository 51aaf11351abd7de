/*
 * Converts planning records between JSON and C++ values. Most readers describe their record as a
 * static table of fields and hand it to the shared record reader; nested records and lists plug
 * their own readers into that table, so a refused inner value refuses the outer record. The
 * writers stream keys in a fixed order into one text writer, and the string functions at the end
 * wrap them. Reader tables and writers have to agree on key names, or a written record no longer
 * reads back.
 */
#include "screenplay/plan_record.h"

#include <algorithm>
#include <array>
#include <span>
#include <type_traits>
#include <utility>

#include "json/fields.h"
#include "json/lists.h"
#include "json/parse.h"

namespace quillstead::screenplay {

namespace {

using json::Json;

// Pairs each accepted word with its value. The size is fixed at three, which the reader's word
// array below relies on as well; an enum with another number of values needs both changed.
template <class E>
using Names = std::array<std::pair<std::string_view, E>, 3>;

constexpr Names<Grouping> kGroupings = {
    {{"story", Grouping::Story}, {"perChapter", Grouping::PerChapter}, {"merge", Grouping::Merge}}};
constexpr Names<Fidelity> kFidelities = {{{"faithful", Fidelity::Faithful},
                                          {"balanced", Fidelity::Balanced},
                                          {"cinematic", Fidelity::Cinematic}}};

// A value that is missing from the table gets the first word instead of an error, so a new
// enumerator must be added to its table or it would be written as another one.
template <class E>
std::string_view name_of(const Names<E>& names, E value) {
  for (const auto& [text, e] : names)
    if (e == value) return text;
  return names.front().first;
}

// Joins the names in backquotes: two names a and b give `a`, `b`. The separator is chosen by
// whether anything has been written yet.
std::string listed(std::span<const std::string_view> names) {
  std::string out;
  for (auto name : names) out += (out.empty() ? "`" : ", `") + std::string(name) + "`";
  return out;
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  return "unknown variant `" + std::string(name) + "`, expected one of " + listed(names);
}

// A name as a string, or as the only key of an object whose value is null.
template <class E>
auto enum_reader(const Names<E>& names, std::string_view expected) {
  // The table is captured by reference and `expected` is only a view, so both must outlive the
  // reader. The namespace-scope tables and string literals passed here do; a temporary table would
  // dangle.
  return [&names, expected](const Json& v) -> std::expected<E, std::string> {
    std::array<std::string_view, 3> texts;
    // Copied in table order, so the index that the word reader answers also selects the matching
    // value.
    for (std::size_t i = 0; i < names.size(); ++i) texts[i] = names[i].first;
    auto at = json::read_word(v, texts, expected);
    if (!at) return std::unexpected(std::move(at.error()));
    return names[*at].second;
  };
}

// A list whose every element `read` accepts.
template <class F>
auto list_reader(F read) {
  using T = typename std::invoke_result_t<F, const Json&>::value_type;
  // The element type is taken from what `read` returns, so the same helper serves merges, people
  // and episodes.
  return [read](const Json& v) { return json::read_list<T>(v, read); };
}

// A field of a record that keeps its default when the key is missing.
template <class R>
json::Field<R> defaulted(json::Field<R> f) {
  // The field arrives by value, so only this copy is relaxed and goes into the table.
  f.required = false;
  return f;
}

// Rules for records that tolerate unknown keys and may also be given as an array of their values
// in field order.
constexpr json::RecordRules kListed = {.closed = false, .sequence = true};

std::expected<lore::BiographyLayout, std::string> read_layout(const Json& v) {
  return lore::biography_layout_from_json(v);
}

// Read by hand instead of through a field table, because the biography's keys stand in the same
// object as the name. Only the object form is accepted here, not an array. The name is checked
// first, so a missing or wrong name is reported before any fault in the biography.
std::expected<PlanPerson, std::string> read_plan_person(const Json& v) {
  if (!v.is_object())
    return std::unexpected(json::unexpected_value_text(v, "struct PlanPerson", false));
  auto name = v.find("name");
  if (name == v.end()) return std::unexpected("missing field `name`");
  if (!name->is_string())
    return std::unexpected(json::unexpected_value_text(*name, "a string", false));
  // Every other key is the biography's to judge.
  auto biography = lore::deserialize_biography(v);
  if (!biography) return std::unexpected(std::move(biography.error()));
  return PlanPerson{name->get<std::string>(), std::move(*biography)};
}

std::expected<Merge, std::string> read_merge(const Json& v) {
  static const json::Field<Merge> kFields[] = {
      json::field<&Merge::into>("into"),
      json::field<&Merge::from>("from"),
  };
  return json::read_record<Merge>(v, "struct Merge", kFields, kListed);
}

std::expected<script::EpisodePlan, std::string> read_episode(const Json& v) {
  return script::read_episode_plan(v);
}

}  // namespace

std::string_view grouping_text(Grouping grouping) { return name_of(kGroupings, grouping); }
std::string_view fidelity_text(Fidelity fidelity) { return name_of(kFidelities, fidelity); }

std::expected<Grouping, std::string> grouping_from_json(const Json& value) {
  return enum_reader(kGroupings, "enum Grouping")(value);
}
std::expected<Fidelity, std::string> fidelity_from_json(const Json& value) {
  return enum_reader(kFidelities, "enum Fidelity")(value);
}

// Also used as the field reader for `people` inside a plan, so a separate people list and a plan's
// own list follow the same rules.
std::expected<std::vector<PlanPerson>, std::string> read_plan_people(const Json& value) {
  return list_reader(read_plan_person)(value);
}

std::expected<Surgery, std::string> read_surgery(const Json& value) {
  // Both fields have defaults, so even an empty array is a surgery.
  if (value.is_array() && value.empty()) return Surgery{};
  // The order of entries is also the order in which an array's values are read, so entries must
  // not be reordered. A missing `merged` leaves an empty list.
  static const json::Field<Surgery> kFields[] = {
      json::optional_field<&Surgery::cut_branches>("cutBranches"),
      defaulted(json::field_with<&Surgery::merged>("merged", list_reader(read_merge))),
  };
  // The minimum of one value is why the empty array had to be answered beforehand.
  return json::read_record<Surgery>(value, "struct Surgery", kFields,
                                    {.closed = false, .sequence = true, .min_sequence = 1});
}

std::expected<Plan, std::string> read_plan(const Json& value) {
  // The logline, skeleton and episodes have to be present; a missing layout, people list or
  // surgery keeps its default. As an array the values follow this order, so a new field belongs at
  // the end.
  static const json::Field<Plan> kFields[] = {
      defaulted(json::field_with<&Plan::biography_layout>("biographyLayout", read_layout)),
      json::field<&Plan::logline>("logline"),
      json::field<&Plan::skeleton>("skeleton"),
      defaulted(json::field_with<&Plan::people>("people", read_plan_people)),
      defaulted(json::field_with<&Plan::surgery>("surgery", read_surgery)),
      json::field_with<&Plan::episodes>("episodes", list_reader(read_episode)),
      json::optional_field<&Plan::ordinals>("ordinals"),
      json::optional_field<&Plan::complete>("complete"),
  };
  // The first six values, up to the episodes, are needed in array form; the ordinals and the
  // completion flag may be left off.
  return json::read_record<Plan>(value, "struct Plan", kFields,
                                 {.closed = false, .sequence = true, .min_sequence = 6});
}

std::expected<Plan, std::string> plan_from_text(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return read_plan(*value);
}

std::expected<std::vector<script::EpisodePlan>, std::string> episode_plans_from_text(
    std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return list_reader(read_episode)(*value);
}

// The two lists are cut separately because the ordinals may be empty or shorter than the episodes.
// Neither is ever padded: with 3 episodes and `n` at 5 nothing changes. The rest of the plan,
// `complete` included, stays as it is.
void truncate_plan_episodes(Plan& plan, std::size_t n) {
  if (plan.episodes.size() > n) plan.episodes.resize(n);
  if (plan.ordinals.size() > n) plan.ordinals.resize(n);
}

Proposal proposal_with_chapters(Plan plan, const std::vector<script::ChapterInfo>& chapters,
                                std::size_t n) {
  // Clamped so that the end iterator below stays within the list: asking for 5 of 3 chapters
  // copies all 3.
  n = std::min(n, chapters.size());
  return {std::move(plan), {chapters.begin(), chapters.begin() + static_cast<std::ptrdiff_t>(n)}};
}

std::expected<Proposal, std::string> read_proposal(const Json& value) {
  static const json::Field<Proposal> kFields[] = {
      json::field_with<&Proposal::plan>("plan", read_plan),
      json::field_with<&Proposal::chapters>("chapters", script::read_chapter_info_list),
  };
  return json::read_record<Proposal>(value, "struct Proposal", kFields, kListed);
}

std::expected<ConversionRequest, std::string> read_conversion_request(const Json& value) {
  using C = ConversionRequest;
  static const json::Field<C> kFields[] = {
      json::field<&C::draft_id>("draftId"),
      json::field<&C::through_chapter_id>("throughChapterId"),
      json::field_with<&C::grouping>("grouping", grouping_from_json),
      json::field<&C::sync_lore>("syncLore"),
      json::field_with<&C::fidelity>("fidelity", fidelity_from_json),
      json::field<&C::review_outline>("reviewOutline"),
      json::field_with<&C::proposal>("proposal", read_proposal),
  };
  // A closed record, unlike the others here, so a misspelt key is refused instead of ignored. In
  // array form the first six values are needed and the trailing proposal may be left off.
  return json::read_record<C>(value, "struct ConversionRequest", kFields,
                              {.closed = true, .sequence = true, .min_sequence = 6});
}

namespace {

// The request sits one level down, under `input`. The outer record tolerates unknown keys while
// the request inside does not.
std::expected<ConversionTarget, std::string> read_conversion_target(const Json& v) {
  static const json::Field<ConversionTarget> kFields[] = {
      json::field_with<&ConversionTarget::input>("input", read_conversion_request),
  };
  return json::read_record<ConversionTarget>(v, "variant Conversion", kFields, kListed);
}

std::expected<OutlineTarget, std::string> read_outline_target(const Json& v) {
  static const json::Field<OutlineTarget> kFields[] = {
      json::field<&OutlineTarget::episode_id>("episodeId"),
      json::field_with<&OutlineTarget::outline>("outline", script::read_outline),
  };
  return json::read_record<OutlineTarget>(v, "variant Outline", kFields, kListed);
}

std::expected<SceneTarget, std::string> read_scene_target(const Json& v) {
  static const json::Field<SceneTarget> kFields[] = {
      json::field<&SceneTarget::episode_id>("episodeId"),
      json::field<&SceneTarget::scene_id>("sceneId"),
      json::field<&SceneTarget::replace_edited>("replaceEdited"),
  };
  return json::read_record<SceneTarget>(v, "variant Scene", kFields, kListed);
}

// Runs one variant's reader and wraps its record as a target; a refusal is passed on with its
// reason unchanged.
template <class F>
std::expected<Target, std::string> as_target(F read, const Json& v) {
  auto variant = read(v);
  if (!variant) return std::unexpected(std::move(variant.error()));
  // Built in place: a temporary variant moved into the answer trips the
  // compiler's uninitialised-use warning.
  std::expected<Target, std::string> out(std::in_place);
  // The alternative is picked by the reader's result type, so the variant's types must stay
  // distinct. It replaces the default first alternative built above.
  out->template emplace<typename decltype(variant)::value_type>(std::move(*variant));
  return out;
}

}  // namespace

// Takes a tagged object or an array whose first value is the tag. For example, ["scene", 7, "s1",
// true] has the tag "scene" and leaves [7, "s1", true], read as episode id, scene id and the
// replace flag.
std::expected<Target, std::string> read_target(const Json& value) {
  // Points into `value`, not into the copy, so changes to `rest` cannot invalidate it.
  const Json* tag = nullptr;
  Json rest;  // the variant's own values, as an object or in order
  if (value.is_object()) {
    if (auto it = value.find("kind"); it != value.end()) tag = &*it;
    // The copy still contains `kind`. The variant readers accept unknown keys, so it passes;
    // closing their key sets would refuse every object form.
    rest = value;
  } else if (value.is_array()) {
    if (!value.empty()) tag = &value[0];
    rest = Json::array();
    for (std::size_t i = 1; i < value.size(); ++i) rest.push_back(value[i]);
  } else {
    return std::unexpected(json::unexpected_value_text(value, "enum Target", false));
  }
  // An empty array ends up here too, with the same message as an object that lacks the key.
  if (!tag) return std::unexpected("missing field `kind`");
  static constexpr std::array<std::string_view, 3> kKinds = {"conversion", "outline", "scene"};
  if (!tag->is_string())
    return std::unexpected(json::unexpected_value_text(*tag, "variant identifier", false));
  const auto& kind = tag->get_ref<const std::string&>();
  // The comparison is exact, so case and surrounding spaces matter. The kinds are matched by their
  // position in the list, which must keep this order.
  if (kind == kKinds[0]) return as_target(read_conversion_target, rest);
  if (kind == kKinds[1]) return as_target(read_outline_target, rest);
  if (kind == kKinds[2]) return as_target(read_scene_target, rest);
  return std::unexpected(unknown_variant(kind, kKinds));
}

namespace {

// The key is written even when the list is empty, with [] as its value.
void write_texts(json::TextWriter& out, std::string_view key,
                 const std::vector<std::string>& texts) {
  out.key(key);
  out.begin_array();
  for (const auto& text : texts) out.string(text);
  out.end_array();
}

void write_text(json::TextWriter& out, std::string_view key, std::string_view text) {
  out.key(key);
  out.string(text);
}

// The layout is rendered as compact JSON and spliced in as it is; passing it as a string would
// quote the whole object.
void write_layout(json::TextWriter& out, const lore::BiographyLayout& layout) {
  out.key("biographyLayout");
  out.raw(json::compact_text(lore::write_biography_layout(layout)));
}

// The result is copied into a string of its own, because the writer and its buffer end with this
// call.
template <class F>
std::string written(F write) {
  json::TextWriter out;
  write(out);
  return std::string(out.text());
}

}  // namespace

// Uses the same keys as the overload that answers a JSON value, and as `read_surgery`; a renamed
// key has to change in all three places.
void write_surgery(json::TextWriter& out, const Surgery& surgery) {
  out.begin_object();
  write_texts(out, "cutBranches", surgery.cut_branches);
  out.key("merged");
  out.begin_array();
  for (const auto& merge : surgery.merged) {
    out.begin_object();
    write_text(out, "into", merge.into);
    write_texts(out, "from", merge.from);
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

void write_plan_people(json::TextWriter& out, const std::vector<PlanPerson>& people) {
  out.begin_array();
  for (const auto& person : people) {
    out.begin_object();
    write_text(out, "name", person.name);
    // Key and text are paired by index, so `texts` must follow the order of `kBiographyKeys`.
    // These keys are written even when their text is empty.
    for (std::size_t i = 0; i < lore::kBiographyKeys.size(); ++i)
      write_text(out, lore::kBiographyKeys[i], person.biography.texts[i]);
    // Additional entries go into a nested object, unlike the fixed keys beside the name, and the
    // object is left out when there are none.
    if (!person.biography.extra.empty()) {
      out.key("extra");
      out.begin_object();
      for (const auto& [key, text] : person.biography.extra) write_text(out, key, text);
      out.end_object();
    }
    out.end_object();
  }
  out.end_array();
}

void write_plan(json::TextWriter& out, const Plan& plan) {
  out.begin_object();
  // A layout with nothing hidden and nothing custom is left out; the reader then falls back to the
  // default layout.
  if (!plan.biography_layout.hidden.empty() || !plan.biography_layout.custom.empty())
    write_layout(out, plan.biography_layout);
  write_text(out, "logline", plan.logline);
  write_text(out, "skeleton", plan.skeleton);
  out.key("people");
  write_plan_people(out, plan.people);
  out.key("surgery");
  write_surgery(out, plan.surgery);
  out.key("episodes");
  out.begin_array();
  for (const auto& episode : plan.episodes) script::write_episode_plan(out, episode);
  out.end_array();
  // Left out when empty, which the reader takes as no ordinals. The numbers go out as bare digits,
  // not as strings.
  if (!plan.ordinals.empty()) {
    out.key("ordinals");
    out.begin_array();
    for (auto n : plan.ordinals) out.raw(std::to_string(n));
    out.end_array();
  }
  out.key("complete");
  out.boolean(plan.complete);
  out.end_object();
}

// Both keys are written even when the chapter list is empty, since the reader's table gives
// neither of them a default.
void write_proposal(json::TextWriter& out, const Proposal& proposal) {
  out.begin_object();
  out.key("plan");
  write_plan(out, proposal.plan);
  out.key("chapters");
  out.begin_array();
  for (const auto& chapter : proposal.chapters) script::write_chapter_info(chapter, out);
  out.end_array();
  out.end_object();
}

std::string plan_json(const Plan& plan) {
  return written([&](json::TextWriter& out) { write_plan(out, plan); });
}
std::string proposal_json(const Proposal& proposal) {
  return written([&](json::TextWriter& out) { write_proposal(out, proposal); });
}
std::string surgery_json(const Surgery& surgery) {
  return written([&](json::TextWriter& out) { write_surgery(out, surgery); });
}
std::string plan_people_json(const std::vector<PlanPerson>& people) {
  return written([&](json::TextWriter& out) { write_plan_people(out, people); });
}

}  // namespace quillstead::screenplay
