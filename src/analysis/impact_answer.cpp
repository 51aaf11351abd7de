/*
 * Turns the model's reply into the set of parts it vouches for, in two stages. Parsing descends
 * from the decision through its groups to the part names, accepts keyed objects as well as
 * positional arrays, and stops at the first mismatch with an error text. certified_parts then
 * holds the parsed groups against those that were asked about. A single entry that does not fit
 * voids the reply, so it is used whole or not at all.
 */
#include "analysis/impact_answer.h"

#include <algorithm>

#include "json/args.h"
#include "json/parse.h"

namespace quillstead::ai {
namespace {

// The position is the numeric value of AnalysisPart, and the lookups in both directions rest on
// that. Requests carry the same names, so a reply can repeat them as it found them.
constexpr std::array<std::string_view, 4> kPartNames = {"settings", "arcs", "primary", "moods"};

std::string invalid_type(const json::Json& value, std::string_view expected) {
  return json::unexpected_value_text(value, expected, false);
}

std::expected<std::uint64_t, std::string> read_group_id(const json::Json& value) {
  if (auto id = json::strict_integer<std::uint64_t>(value)) return *id;
  // A negative integer has the right type but no unsigned value.
  return std::unexpected(json::unexpected_value_text(value, "u64", value.is_number_integer()));
}

std::expected<GroupDecision, std::string> read_group_object(const json::Json& value) {
  // The reader refuses repeated keys before this point, so each key is seen once.
  const auto id = value.find("id");
  // Both fields are looked up before either is parsed, so a missing one is reported ahead of a
  // wrong type in the other. Further keys are ignored.
  if (id == value.end()) return std::unexpected(std::string("missing field `id`"));
  const auto parts = value.find("certainUnchanged");
  if (parts == value.end()) return std::unexpected(std::string("missing field `certainUnchanged`"));
  GroupDecision out;
  auto read_id = read_group_id(*id);
  if (!read_id) return std::unexpected(std::move(read_id.error()));
  out.id = *read_id;
  auto read_parts = parse_impact_parts(*parts);
  if (!read_parts) return std::unexpected(std::move(read_parts.error()));
  out.certain_unchanged = std::move(*read_parts);
  return out;
}

// The positional form of a group: [1, ["arcs"]] means id 1 with arcs unchanged. The order is
// fixed, and a shorter or longer array is refused.
std::expected<GroupDecision, std::string> read_group_array(const json::Json& value) {
  if (value.size() != 2)
    return std::unexpected("invalid length " + std::to_string(value.size()) +
                           ", expected struct GroupDecision with 2 elements");
  GroupDecision out;
  auto read_id = read_group_id(value[0]);
  if (!read_id) return std::unexpected(std::move(read_id.error()));
  out.id = *read_id;
  auto read_parts = parse_impact_parts(value[1]);
  if (!read_parts) return std::unexpected(std::move(read_parts.error()));
  out.certain_unchanged = std::move(*read_parts);
  return out;
}

}  // namespace

std::string_view analysis_part_name(AnalysisPart part) {
  return kPartNames[static_cast<std::size_t>(part)];
}

std::expected<AnalysisPart, std::string> analysis_part_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kPartNames.size(); ++i)
    if (kPartNames[i] == name) return static_cast<AnalysisPart>(i);
  return std::unexpected("unknown variant `" + std::string(name) +
                         "`, expected one of `settings`, `arcs`, `primary`, `moods`");
}

std::expected<AnalysisPart, std::string> read_analysis_part(const json::Json& element) {
  if (element.is_string()) return analysis_part_from_name(element.get_ref<const std::string&>());
  // A part may also come as an object with one key and a null value, so {"arcs": null} reads as
  // arcs. The size test comes first because begin() of an empty object has no value to look at.
  if (element.is_object() && element.size() == 1 && element.begin().value().is_null())
    return analysis_part_from_name(element.begin().key());
  return std::unexpected(invalid_type(element, "enum ImpactPart"));
}

std::vector<AnalysisPart> PartSet::parts() const {
  std::vector<AnalysisPart> out;
  // The result follows the order of kAnalysisParts, not the order of insertion.
  for (AnalysisPart part : kAnalysisParts)
    if (contains(part)) out.push_back(part);
  return out;
}

std::expected<std::vector<ImpactPart>, std::string> parse_impact_parts(const json::Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<ImpactPart> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    // One unknown name fails the whole list; it is not skipped.
    auto part = read_analysis_part(element);
    if (!part) return std::unexpected(std::move(part.error()));
    out.push_back(*part);
  }
  return out;
}

std::expected<std::vector<GroupDecision>, std::string> parse_impact_groups(
    const json::Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<GroupDecision> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    std::expected<GroupDecision, std::string> group =
        element.is_object()  ? read_group_object(element)
        : element.is_array() ? read_group_array(element)
                             : std::unexpected(invalid_type(element, "struct GroupDecision"));
    if (!group) return std::unexpected(std::move(group.error()));
    out.push_back(std::move(*group));
  }
  return out;
}

std::expected<Decision, std::string> parse_impact_decision(std::string_view answer) {
  auto value = json::parse_strict(answer);
  if (!value) return std::unexpected(std::move(value.error()));
  const json::Json* groups = nullptr;
  if (value->is_object()) {
    const auto it = value->find("groups");
    if (it == value->end()) return std::unexpected(std::string("missing field `groups`"));
    groups = &*it;
  } else if (value->is_array()) {
    // In the positional form the outer array holds the list of groups as its only element. A bare
    // list of two groups is therefore refused with invalid length 2.
    if (value->size() != 1)
      return std::unexpected("invalid length " + std::to_string(value->size()) +
                             ", expected struct Decision with 1 element");
    groups = &(*value)[0];
  } else {
    return std::unexpected(invalid_type(*value, "struct Decision"));
  }
  auto read = parse_impact_groups(*groups);
  if (!read) return std::unexpected(std::move(read.error()));
  return Decision{std::move(*read)};
}

std::optional<PartSet> certified_parts(const Decision& decision,
                                       std::span<const std::vector<AnalysisPart>> group_parts,
                                       GroupCoverage coverage) {
  // Equal counts, together with the range and repeat tests below, mean that each group was
  // answered exactly once. For two groups, ids 2 and 1 pass in that order, while 1 and 1 fail at
  // the repeat. Under another coverage a group may be left out, and its parts are then not
  // certified.
  if (coverage == GroupCoverage::EveryGroup && decision.groups.size() != group_parts.size())
    return std::nullopt;
  std::vector<bool> seen(group_parts.size(), false);
  PartSet out;
  for (const GroupDecision& group : decision.groups) {
    // Id 0 has to be caught before the subtraction would wrap, and the upper bound keeps the index
    // inside both vectors.
    if (group.id == 0 || group.id > group_parts.size()) return std::nullopt;
    const std::size_t index = static_cast<std::size_t>(group.id - 1);
    if (seen[index]) return std::nullopt;
    seen[index] = true;
    const std::vector<AnalysisPart>& asked = group_parts[index];
    for (AnalysisPart part : group.certain_unchanged) {
      // A part that this group did not ask about voids the answer, even if another group asked
      // about it. Naming a part twice in one group changes nothing, as `out` is a set.
      if (std::find(asked.begin(), asked.end(), part) == asked.end()) return std::nullopt;
      out.insert(part);
    }
  }
  return out;
}

}  // namespace quillstead::ai
