// The softer fields of an accepted item: what the author should check, the
// label and key of items whose own do not fit, the two directed wordings,
// the occurred-when text, the contact kind, whether the item rests on its
// supporting quote, and the span shown as its quote. None can fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "relation_scan/checks/item.h"
#include "relation_scan/checks/people.h"
#include "relations/wordings.h"

namespace quillstead::ai::relations {

using LabelAndKey = std::pair<std::string, std::string>;

std::optional<std::string> uncertain_review_reason(const ModelObservation& obs);

// The guesser: whether the observation names one, and its form when found.
struct Guesser {
  bool named = false;
  std::optional<std::string_view> form;
};

std::optional<std::string> state_review_reason(
    std::optional<std::string> reason, const ModelObservation& obs, const ItemConditions& cond,
    std::string_view a, std::string_view b, const Guesser& guesser, const ItemTexts& texts,
    const std::optional<LocatedSupport>& support, Roster roster, const PairedNames& paired);
std::string reference_review_reason();
std::optional<std::string> default_state_reason(std::optional<std::string> reason,
                                                bool needs_review, RelationDirection direction);

LabelAndKey action_label_and_key(std::optional<ActionFrame> frame, std::string_view quote);
LabelAndKey fallback_label_and_key(const ItemConditions& cond, std::string_view key,
                                   std::string_view label, RelationDirection direction);

quillstead::relations::RelationWording wording_for_direction(const ModelObservation& obs,
                                                             const char* which,
                                                             std::string_view fallback,
                                                             std::string_view quote,
                                                             bool use_model);
quillstead::relations::RelationWordings build_item_wordings(const ModelObservation& obs,
                                                            std::string_view label,
                                                            RelationDirection direction,
                                                            std::string_view quote, bool use_model);

std::optional<std::string> occurred_when_in_quotes(std::optional<std::string_view> occurred,
                                                   std::string_view window_text,
                                                   std::optional<std::string_view> context,
                                                   std::optional<std::string_view> extended);

std::optional<ContactKind> check_contact_kind(const ModelObservation& obs,
                                              const ItemConditions& cond, std::string_view quote);

// Whether the item rests on its supporting quote.
bool keep_prior_block(const std::optional<LocatedSupport>& support, const ItemConditions& cond,
                      bool hypothesis_join);

// The piece range shown as the item's quote.
text::ByteRange review_span(const std::optional<LocatedSupport>& support,
                            const ItemConditions& cond, bool no_contact_kind,
                            text::ByteRange quote);

}  // namespace quillstead::ai::relations
