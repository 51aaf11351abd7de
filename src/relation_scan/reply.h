// Reading the relation scan's reply: the envelope (one JSON object whose
// "observations" is an array), each observation record with its nested
// records, and where its quote stands in the piece. Forgiving per
// observation, strict per reply: one bad observation is dropped silently,
// only a wrong envelope makes the reply unreadable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "relations/evidence.h"
#include "relations/words.h"
#include "text/utf8.h"

namespace quillstead::ai::relations {

using quillstead::relations::Affinity;
using quillstead::relations::ContactKind;
using quillstead::relations::RelationDirection;
using quillstead::relations::RevelationKind;
using quillstead::relations::TimeKind;
using ObservationKind = quillstead::relations::RelationKind;
using OverviewKind = quillstead::relations::EvidenceBasis;

// The word sets only the model's reply uses; their words are the WordSet
// specialisations at the end of this header, in this order.
enum class StateBasis : std::uint8_t { Stated, Changed, Inferred };
enum class ActionFrame : std::uint8_t { Banter, Controlled, Coerced, Staged };
enum class SupportLevel : std::uint8_t { Explicit, Uncertain, Cooccurrence };
enum class AgencyKind : std::uint8_t { Counterplay, Cooperation, Imposition };
enum class EffectKind : std::uint8_t { Distanced, Severed };
enum class QuoteSource : std::uint8_t { Text, PriorText };

struct SupportingQuote {
  std::optional<QuoteSource> source;
  std::optional<std::string> quote;
  std::optional<std::uint64_t> occurrence;
};

// What "from" did on their own (action) and where the other's move shows
// (basis): two verbatim passages of one scene.
struct AgencyProof {
  AgencyKind kind = AgencyKind::Counterplay;
  std::string action;
  std::string basis;
  std::optional<std::string> link;
};

struct RelationshipEffect {
  EffectKind kind = EffectKind::Distanced;
  std::string decision;
  std::string consequence;
};

// The stored revelation record plus the model's own assertion.
struct ModelRevelation {
  quillstead::relations::RelationRevelation revelation;
  std::optional<std::string> assertion;
};

// One element of "observations", members in the reply's order.
struct ModelObservation {
  std::string from;
  std::string to;
  ObservationKind kind = ObservationKind::Interaction;
  RelationDirection direction = RelationDirection::Mutual;
  std::string relation_key;
  std::string label;                   // missing reads as ""
  std::optional<json::Json> wordings;  // carried unparsed; null reads as none
  std::optional<OverviewKind> overview;
  std::optional<TimeKind> time_kind;
  std::optional<std::string> occurred_when;
  std::optional<Affinity> affinity;
  std::optional<StateBasis> state_basis;
  std::optional<SupportingQuote> supporting_quote;
  std::optional<std::string> targeted_action;
  std::optional<AgencyProof> agency;
  std::optional<std::string> hypothesis_by;
  std::optional<ContactKind> contact_kind;
  std::optional<ActionFrame> action_frame;
  std::optional<RelationshipEffect> relationship_effect;
  std::optional<ModelRevelation> revelation;
  std::string quote;
  std::optional<std::string> context_quote;
  std::optional<std::uint64_t> occurrence;  // which match of the quote, from 1
  SupportLevel support = SupportLevel::Explicit;
  std::optional<std::string> uncertain_reason;
};

// An observation that survived reading, with its quote's byte range in the
// piece text (end exclusive).
struct LocatedObservation {
  ModelObservation observation;
  text::ByteRange quote_range;
};

// The longest quote (and supporting, context quote, action, basis) that can
// be located, in characters.
inline constexpr std::size_t kMaxQuoteChars = 420;

// The "observations" array of a reply text that is exactly one JSON object
// (JSON white space around it allowed) holding that member as an array;
// none when the reply is malformed.
std::optional<json::Json> read_reply_observations(std::string_view reply_text);

// One element, or none when it does not read.
std::optional<ModelObservation> read_model_observation(const json::Json& element);

// The byte range of the quote in the text: with an occurrence the n-th
// non-overlapping match (from 1), without one the only match; none for a
// blank quote or one of more than 420 characters.
std::optional<text::ByteRange> locate_reply_quote(std::string_view text, std::string_view quote,
                                                  std::optional<std::uint64_t> occurrence);

// The elements of "observations" that read, whose quote is found in the
// piece text and whose support is not "cooccurrence", in array order.
std::vector<LocatedObservation> read_model_observations(const json::Json& observations,
                                                        std::string_view piece_text);

}  // namespace quillstead::ai::relations

namespace quillstead::relations {

template <>
struct WordSet<ai::relations::StateBasis> {
  static constexpr std::array<std::string_view, 3> words = {"stated", "changed", "inferred"};
};
template <>
struct WordSet<ai::relations::ActionFrame> {
  static constexpr std::array<std::string_view, 4> words = {"banter", "controlled", "coerced",
                                                            "staged"};
};
template <>
struct WordSet<ai::relations::SupportLevel> {
  static constexpr std::array<std::string_view, 3> words = {"explicit", "uncertain",
                                                            "cooccurrence"};
};
template <>
struct WordSet<ai::relations::AgencyKind> {
  static constexpr std::array<std::string_view, 3> words = {"counterplay", "cooperation",
                                                            "imposition"};
};
template <>
struct WordSet<ai::relations::EffectKind> {
  static constexpr std::array<std::string_view, 2> words = {"distanced", "severed"};
};
template <>
struct WordSet<ai::relations::QuoteSource> {
  static constexpr std::array<std::string_view, 2> words = {"text", "priorText"};
};

}  // namespace quillstead::relations
