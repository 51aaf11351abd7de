// The people in a short text: under which form a person appears, whether
// the two of a pair can be told apart, whether anyone else is named, whether
// the text says more of the two than that they are together, and whether
// one of them leads it. Names are found by bounded containment.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "relation_scan/checks/check.h"

namespace quillstead::ai::relations {

using Roster = std::span<const RosterPerson>;

bool carries_name(const RosterPerson& person, std::string_view name);

std::optional<std::string_view> find_person_form(std::string_view name, std::string_view text1,
                                                 std::string_view text2, Roster roster);
// The first form found with the quote as text1 and each present further
// text as text2, in order.
std::optional<std::string_view> find_actor_in_quotes(
    std::string_view name, std::string_view quote,
    std::span<const std::optional<std::string_view>> texts, Roster roster);

bool both_named_apart(std::string_view text, std::string_view a, std::string_view b);
bool any_text_names_apart(std::span<const std::optional<std::string_view>> texts,
                          std::string_view a, std::string_view b);
bool names_one_person(Roster roster, std::string_view a, std::string_view b);
bool person_is_actor(const RosterPerson& person, std::string_view a, std::string_view b,
                     std::optional<std::string_view> c);
bool third_name_in_text(std::string_view text, std::string_view a, std::string_view b,
                        std::span<const std::string> candidates);
bool other_person_in_text(std::string_view text, std::string_view a, std::string_view b,
                          Roster roster, const PairedNames& paired);

struct PairScene {
  std::string_view wide;
  std::string_view focus;
  std::string_view anchor;
};
bool pair_alone_in_text(const PairScene& scene, std::string_view a, std::string_view b,
                        std::optional<std::string_view> c, Roster roster, const PairedNames& paired,
                        bool pronouns);

bool only_look_or_help_left(std::string_view text, std::string_view a, std::string_view b);
bool person_leads_text(std::string_view text, std::string_view name, Roster roster,
                       const PairedNames& paired);
std::string_view trim_leading_quote_marks(std::string_view text);
std::optional<std::array<std::string_view, 2>> locate_pair_forms(std::string_view text,
                                                                 std::string_view a,
                                                                 std::string_view b, Roster roster,
                                                                 const PairedNames& paired);

}  // namespace quillstead::ai::relations
