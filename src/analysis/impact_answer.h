// The parts of a chapter's stored analysis, and the model's answer to the
// question which of them a small edit leaves as they are. The request numbers
// its groups of parts; the answer names, per group id, the parts that are
// certainly unchanged. Pure parsing: nothing here touches a book.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/args.h"
#include "json/value.h"

namespace quillstead::ai {

// Stored as one byte; the name is the only outside form. The same four are
// the modules a run may be limited to.
enum class AnalysisPart : std::uint8_t {
  Settings = 0,  // the extraction: candidates, their sources, observations
  Arcs = 1,      // the arc assignment
  Primary = 2,   // the main stage structure
  Moods = 3,     // the reader moods
};
// The same four, as the impact answer names them.
using ImpactPart = AnalysisPart;

inline constexpr std::array<AnalysisPart, 4> kAnalysisParts = {
    AnalysisPart::Settings, AnalysisPart::Arcs, AnalysisPart::Primary, AnalysisPart::Moods};

// "settings", "arcs", "primary", "moods".
std::string_view analysis_part_name(AnalysisPart part);
// The part of an exact name, or the unknown-variant text that lists the four.
std::expected<AnalysisPart, std::string> analysis_part_from_name(std::string_view name);
// One element of a JSON list of parts: the name as a string, or an object
// whose only key is the name with null as its value.
std::expected<AnalysisPart, std::string> read_analysis_part(const json::Json& element);

// A set of parts, one bit each.
class PartSet {
 public:
  constexpr PartSet() = default;
  constexpr void insert(AnalysisPart part) { bits_ |= bit(part); }
  constexpr bool contains(AnalysisPart part) const { return (bits_ & bit(part)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  // The parts in enumeration order.
  std::vector<AnalysisPart> parts() const;
  friend constexpr bool operator==(PartSet, PartSet) = default;

 private:
  static constexpr std::uint8_t bit(AnalysisPart part) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(part));
  }
  std::uint8_t bits_ = 0;
};

struct GroupDecision {
  std::uint64_t id = 0;
  std::vector<ImpactPart> certain_unchanged;  // as written, repeats kept
  friend bool operator==(const GroupDecision&, const GroupDecision&) = default;
};

struct Decision {
  std::vector<GroupDecision> groups;  // as written
  friend bool operator==(const Decision&, const Decision&) = default;
};

// One `certainUnchanged` value: an array of part names.
std::expected<std::vector<ImpactPart>, std::string> parse_impact_parts(const json::Json& value);
// The value of `groups`: an array of decisions, each an object with "id" and
// "certainUnchanged" (other keys skipped) or the array [id, certainUnchanged].
std::expected<std::vector<GroupDecision>, std::string> parse_impact_groups(const json::Json& value);
// The whole answer: one object with "groups" (other keys skipped) or an array
// holding that one list, with only white space around it and no key repeated.
std::expected<Decision, std::string> parse_impact_decision(std::string_view answer);

// Whether every group of the request must have a decision of its own, or a
// group left out simply certifies nothing (the run's impact step).
enum class GroupCoverage : std::uint8_t { EveryGroup, AnsweredGroups };

// The parts certified unchanged when `decision` answers a request whose
// groups list `group_parts` (group id k + 1 at index k): one decision per
// group (with AnsweredGroups: at most one), ids in 1 … groups and not
// repeated, each naming only parts of its own group. None when any of that
// fails; an empty set is a valid answer.
std::optional<PartSet> certified_parts(const Decision& decision,
                                       std::span<const std::vector<AnalysisPart>> group_parts,
                                       GroupCoverage coverage = GroupCoverage::EveryGroup);

}  // namespace quillstead::ai

namespace quillstead::json {

// A part as a command argument, read as in a list of parts.
template <>
struct Kind<ai::AnalysisPart> {
  static std::optional<std::string> read(const Json& v, ai::AnalysisPart& out) {
    auto part = ai::read_analysis_part(v);
    if (!part) return std::move(part.error());
    out = *part;
    return std::nullopt;
  }
};

}  // namespace quillstead::json
