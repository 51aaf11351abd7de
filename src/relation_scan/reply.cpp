/*
 * Turns a model's reply text into observations tied to byte ranges of the piece they were drawn
 * from. read_reply_observations yields the raw array or rejects the whole reply;
 * read_model_observations then reads that array element by element, and a faulty element costs
 * only itself. Within an element, `nullable` fields reject the observation when malformed, while
 * `lenient` ones are merely left empty. An observation is kept only if locate_reply_quote can
 * place its quote.
 */
#include "relation_scan/reply.h"

#include "json/parse.h"

namespace quillstead::ai::relations {

namespace {

namespace rel = quillstead::relations;

// Deep enough for any reply the system text asks for; a deeper member
// makes the reply unreadable rather than costing a deep walk.
constexpr std::size_t kReplyDepth = 32;

// A member of an object, or null when it is missing: the callers that tell
// the two apart ask `has` first.
const json::Json* member(const json::Json& object, const char* name) {
  // The pointer refers into `object` and must not outlive it. A member written as null gives a
  // pointer to a null value, not nullptr, so required fields still have to check the type.
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

bool absent_or_null(const json::Json* v) { return v == nullptr || v->is_null(); }

// Reads an enum from its word. Null, numbers and other non-strings give nullopt, as does a string
// that from_word does not know.
template <class E>
std::optional<E> word(const json::Json& v) {
  if (!v.is_string()) return std::nullopt;
  return rel::from_word<E>(v.get_ref<const std::string&>());
}

std::optional<std::string> string_of(const json::Json& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

// A whole number from 0, never written with a fraction or exponent.
std::optional<std::uint64_t> count_of(const json::Json& v) {
  return json::strict_integer<std::uint64_t>(v);
}

// The outcome of one member: its value, absent, or an unreadable record.
template <class T>
struct Field {
  // Empty with `bad` false means absent. When `bad` is true there is no value, so callers must
  // test `bad` before they treat an empty value as a missing one.
  std::optional<T> value;
  bool bad = false;
};

// Missing or null gives absent; a value that does not read spoils the
// record.
template <class T, class Read>
Field<T> nullable(const json::Json& object, const char* name, Read&& read) {
  const json::Json* v = member(object, name);
  if (absent_or_null(v)) return {};
  auto value = read(*v);
  if (!value) return {std::nullopt, true};
  return {std::move(value), false};
}

// Anything wrong reads as absent.
template <class T, class Read>
std::optional<T> lenient(const json::Json& object, const char* name, Read&& read) {
  const json::Json* v = member(object, name);
  if (v == nullptr) return std::nullopt;
  // An explicit null goes to `read` too; the readers used here accept only a string or an object,
  // so null ends up absent as well.
  return read(*v);
}

// `source` may be missing but not null, since a present member must be a known word, whereas
// `quote` and `occurrence` may be either. One bad part discards the whole supporting quote, but
// not the observation that holds it.
std::optional<SupportingQuote> read_supporting_quote(const json::Json& v) {
  if (!v.is_object()) return std::nullopt;
  SupportingQuote out;
  if (const json::Json* s = member(v, "source")) {
    out.source = word<QuoteSource>(*s);
    if (!out.source) return std::nullopt;
  }
  auto quote = nullable<std::string>(v, "quote", string_of);
  auto occurrence = nullable<std::uint64_t>(v, "occurrence", count_of);
  if (quote.bad || occurrence.bad) return std::nullopt;
  out.quote = std::move(quote.value);
  out.occurrence = occurrence.value;
  return out;
}

// All or nothing: kind, action and basis are required, and a `link` of the wrong type, such as a
// number, discards the proof instead of yielding one without a link.
std::optional<AgencyProof> read_agency(const json::Json& v) {
  if (!v.is_object()) return std::nullopt;
  const json::Json* kind = member(v, "kind");
  const json::Json* action = member(v, "action");
  const json::Json* basis = member(v, "basis");
  if (!kind || !action || !basis || !action->is_string() || !basis->is_string())
    return std::nullopt;
  auto k = word<AgencyKind>(*kind);
  if (!k) return std::nullopt;
  auto link = nullable<std::string>(v, "link", string_of);
  if (link.bad) return std::nullopt;
  return AgencyProof{*k, action->get<std::string>(), basis->get<std::string>(),
                     std::move(link.value)};
}

std::optional<RelationshipEffect> read_effect(const json::Json& v) {
  if (!v.is_object()) return std::nullopt;
  const json::Json* kind = member(v, "kind");
  const json::Json* decision = member(v, "decision");
  const json::Json* consequence = member(v, "consequence");
  if (!kind || !decision || !consequence || !decision->is_string() || !consequence->is_string())
    return std::nullopt;
  auto k = word<EffectKind>(*kind);
  if (!k) return std::nullopt;
  return RelationshipEffect{*k, decision->get<std::string>(), consequence->get<std::string>()};
}

// The assertion is kept beside the revelation proper. A chapterOrdinal written as 2.5 fails
// count_of and discards both.
std::optional<ModelRevelation> read_revelation(const json::Json& v) {
  if (!v.is_object()) return std::nullopt;
  const json::Json* kind = member(v, "kind");
  const json::Json* reference = member(v, "reference");
  if (!kind || !reference || !reference->is_string()) return std::nullopt;
  auto k = word<RevelationKind>(*kind);
  if (!k) return std::nullopt;
  auto ordinal = nullable<std::uint64_t>(v, "chapterOrdinal", count_of);
  auto assertion = nullable<std::string>(v, "assertion", string_of);
  if (ordinal.bad || assertion.bad) return std::nullopt;
  ModelRevelation out;
  out.revelation.kind = *k;
  out.revelation.reference = reference->get<std::string>();
  out.revelation.chapter_ordinal = ordinal.value;
  out.assertion = std::move(assertion.value);
  return out;
}

}  // namespace

// An empty array is a valid result, a reply with nothing to report, and differs from nullopt,
// which marks the reply itself as unusable. Other members of the root object are ignored.
std::optional<json::Json> read_reply_observations(std::string_view reply_text) {
  // The parser would skip a byte-order mark; the reply must not carry one.
  if (reply_text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  json::Json root = json::parse_message(reply_text, kReplyDepth);
  if (!root.is_object()) return std::nullopt;
  auto it = root.find("observations");
  if (it == root.end() || !it->is_array()) return std::nullopt;
  // Moves the array out of the local `root`, which spares a copy of the whole reply.
  return std::move(*it);
}

// Nullopt at any step abandons the observation, so a partly filled `out` never reaches the caller.
// Values are checked for type and known words only; matching the quote against the text comes
// later.
std::optional<ModelObservation> read_model_observation(const json::Json& element) {
  if (!element.is_object()) return std::nullopt;
  ModelObservation out;
  auto required_string = [&](const char* name, std::string& into) {
    const json::Json* v = member(element, name);
    if (!v || !v->is_string()) return false;
    into = v->get<std::string>();
    return true;
  };
  if (!required_string("from", out.from) || !required_string("to", out.to)) return std::nullopt;
  {
    const json::Json* kind = member(element, "kind");
    const json::Json* direction = member(element, "direction");
    if (!kind || !direction) return std::nullopt;
    auto k = word<ObservationKind>(*kind);
    auto d = word<RelationDirection>(*direction);
    if (!k || !d) return std::nullopt;
    out.kind = *k;
    out.direction = *d;
  }
  if (!required_string("relationKey", out.relation_key)) return std::nullopt;
  // The label may be left out, but a null label rejects the observation, unlike the nullable
  // fields below.
  if (const json::Json* label = member(element, "label")) {
    if (!label->is_string()) return std::nullopt;
    out.label = label->get<std::string>();
  }
  // Kept as raw JSON of whatever shape, with no check made here.
  if (const json::Json* w = member(element, "wordings"); !absent_or_null(w)) out.wordings = *w;

  auto overview = nullable<OverviewKind>(element, "overview", word<OverviewKind>);
  auto time_kind = nullable<TimeKind>(element, "timeKind", word<TimeKind>);
  auto occurred = nullable<std::string>(element, "occurredWhen", string_of);
  auto affinity = nullable<Affinity>(element, "affinity", word<Affinity>);
  // Tested together before any value is copied, because an empty value alone would not show
  // whether the field was absent or malformed.
  if (overview.bad || time_kind.bad || occurred.bad || affinity.bad) return std::nullopt;
  out.overview = overview.value;
  out.time_kind = time_kind.value;
  out.occurred_when = std::move(occurred.value);
  out.affinity = affinity.value;

  // From here to `revelation`, a malformed value never rejects the observation. An unknown word in
  // contactKind leaves contact_kind empty, while an unknown word in timeKind above drops the whole
  // element.
  out.state_basis = lenient<StateBasis>(element, "stateBasis", word<StateBasis>);
  out.supporting_quote =
      lenient<SupportingQuote>(element, "supportingQuote", read_supporting_quote);
  out.targeted_action = lenient<std::string>(element, "targetedAction", string_of);
  out.agency = lenient<AgencyProof>(element, "agency", read_agency);
  out.hypothesis_by = lenient<std::string>(element, "hypothesisBy", string_of);
  out.contact_kind = lenient<ContactKind>(element, "contactKind", word<ContactKind>);
  out.action_frame = lenient<ActionFrame>(element, "actionFrame", word<ActionFrame>);
  out.relationship_effect = lenient<RelationshipEffect>(element, "relationshipEffect", read_effect);
  out.revelation = lenient<ModelRevelation>(element, "revelation", read_revelation);

  if (!required_string("quote", out.quote)) return std::nullopt;
  auto context = nullable<std::string>(element, "contextQuote", string_of);
  auto occurrence = nullable<std::uint64_t>(element, "occurrence", count_of);
  if (context.bad || occurrence.bad) return std::nullopt;
  out.context_quote = std::move(context.value);
  out.occurrence = occurrence.value;

  // Required, with no default: a missing, null or unknown support level rejects the observation.
  const json::Json* support = member(element, "support");
  if (!support) return std::nullopt;
  auto s = word<SupportLevel>(*support);
  if (!s) return std::nullopt;
  out.support = *s;

  auto reason = nullable<std::string>(element, "uncertainReason", string_of);
  if (reason.bad) return std::nullopt;
  out.uncertain_reason = std::move(reason.value);
  return out;
}

// With an occurrence, finds that match, counting from 1. Without one, the quote must appear
// exactly once, so no guess is made between several places. The range is in bytes from the start
// of `text`, while the length limit is in characters.
std::optional<text::ByteRange> locate_reply_quote(std::string_view text, std::string_view quote,
                                                  std::optional<std::uint64_t> occurrence) {
  if (text::is_blank(quote)) return std::nullopt;
  if (text::char_count(quote) > kMaxQuoteChars) return std::nullopt;
  if (occurrence && *occurrence == 0) return std::nullopt;
  // Without an occurrence the first match is recorded as the hit, but the search goes on to prove
  // that no second one follows.
  const std::uint64_t wanted = occurrence.value_or(1);
  std::uint64_t seen = 0;
  std::optional<text::ByteRange> hit;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(quote, from);
    if (at == std::string_view::npos) break;
    ++seen;
    if (seen == wanted) {
      // The end is one past the last byte: a 6-byte quote found at 10 gives 10 to 16.
      hit = text::ByteRange{{at}, {at + quote.size()}};
      if (occurrence) return hit;
    } else if (!occurrence) {
      return std::nullopt;  // a second match: the quote is ambiguous
    }
    // Continues behind the match, so matches never overlap: "aa" counts once in "aaa". Progress
    // relies on the quote not being empty.
    from = at + quote.size();
  }
  // Reached when the matches run out: holds the single match when no occurrence was given, and is
  // empty for occurrence 3 when the text has only two.
  return hit;
}

// Keeps the reply's order and drops elements silently, so the result may be shorter than the
// array, or empty. No upper limit on the number kept is applied here.
std::vector<LocatedObservation> read_model_observations(const json::Json& observations,
                                                        std::string_view piece_text) {
  std::vector<LocatedObservation> out;
  if (!observations.is_array()) return out;
  for (const json::Json& element : observations) {
    auto observation = read_model_observation(element);
    // Mere co-occurrence is discarded before the text search, however well its quote would match.
    if (!observation || observation->support == SupportLevel::Cooccurrence) continue;
    auto range = locate_reply_quote(piece_text, observation->quote, observation->occurrence);
    if (!range) continue;
    // The range holds offsets into `piece_text`, not into the observation's own quote, so moving
    // the observation does not disturb it.
    out.push_back(LocatedObservation{std::move(*observation), *range});
  }
  return out;
}

}  // namespace quillstead::ai::relations
