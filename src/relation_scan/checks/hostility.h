// Proof in the text for the costliest observations: that a targeted action
// goes from the first person to the second, that an opposed observation's
// evidence is more than co-presence or defence, that a hostile phrase has
// the two as its joint subject, that one turns against or away from the
// other, and that a relationship effect is borne out.
#pragma once

#include <optional>
#include <string_view>

#include "relation_scan/checks/item.h"
#include "relation_scan/checks/people.h"

namespace quillstead::ai::relations {

bool check_targeted_action(std::string_view text, std::optional<std::string_view> action,
                           std::string_view from, std::string_view to, Roster roster,
                           const PairedNames& paired, bool lenient);

bool supporting_names_pair(const ModelObservation& obs, const LocatedSupport& support,
                           Roster roster, const PairedNames& paired);

// The opposition proof on the located supporting span.
bool check_opposed_span(const ModelObservation& obs, std::string_view a, std::string_view b,
                        const LocatedSupport& support, const ItemConditions& cond,
                        const ItemTexts& texts, Roster roster, const PairedNames& paired);

bool mutual_hostility_span(std::string_view span, std::string_view surrounding, std::string_view a,
                           std::string_view b, Roster roster, const PairedNames& paired,
                           NegativeClass cls);

std::optional<text::ByteRange> hostility_span_if_plain(const LocatedSupport& support,
                                                       const ModelObservation& obs,
                                                       std::string_view a, std::string_view b,
                                                       Roster roster, const PairedNames& paired,
                                                       NegativeClass cls);

bool hostile_move_between(std::string_view text, std::string_view x, std::string_view y,
                          Roster roster, const PairedNames& paired, NegativeClass cls);

bool check_relationship_effect(const ModelObservation& obs, const LocatedSupport& support,
                               std::string_view quote, std::string_view from, std::string_view to,
                               Roster roster, const PairedNames& paired, NegativeClass cls,
                               bool quote_moved);

}  // namespace quillstead::ai::relations
