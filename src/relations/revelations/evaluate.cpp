/*
 * Decides which earlier observation each revelation undoes or clarifies, and returns the hits
 * keyed by the id of that observation. evaluate_observations first collects the revelations whose
 * quote bears them out, then gathers the other evidence of the same pairs, and lets a Matcher test
 * each piece against the reference the revelation names. A hit needs one acceptable, strong match
 * with no real rival; where the reference is vague or fits several passages, no hit is made.
 */
#include "relations/revelations/evaluate.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "relations/labels.h"
#include "relations/storage/quotes.h"
#include "text/utf8.h"

namespace quillstead::relations {
namespace {

using PairOfKeys = std::pair<std::string, std::string>;

struct PairHash {
  std::size_t operator()(const PairOfKeys& p) const {
    return std::hash<std::string>{}(p.first) * 31 + std::hash<std::string>{}(p.second);
  }
};

// Points into the caller's rows, which have to stay in place while claims are evaluated. start and
// end count UTF-16 units, as context_snippet converts them to bytes.
struct RevelationClaim {
  const ObservationRow* row = nullptr;
  PairOfKeys pair;
  std::int64_t ordinal = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  const RelationRevelation* revelation = nullptr;
};

struct SupportCandidate {
  const ObservationRow* row = nullptr;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string_view chapter_title;
  std::string snippet;
  std::int64_t ordinal = 0;
  bool bears_stance = false;
  bool acceptable = false;
};

constexpr std::size_t kSnippetSide = 48;

// No entry begins with another one, so at most one can match and their order does not matter.
constexpr std::array<std::string_view, 14> kVaguePrefixes = {
    "那一次", "上一次", "那一回", "那次", "那场", "那回", "那段",
    "当年的", "过去的", "当时的", "上次", "这次", "这场", "那件"};
constexpr std::array<std::string_view, 17> kVagueRests = {
    "事",   "当时", "此事", "事情", "旧事", "争吵", "争执", "冲突",
    "打斗", "打架", "见面", "演戏", "冒名", "替身", "操控", "两人"};
constexpr std::array<std::string_view, 6> kStanceKeys = {"truce",    "trust",     "alliance",
                                                         "affinity", "closeness", "reconciliation"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::ranges::find(words, word) != words.end();
}

// Puts the smaller key first, so a revelation and its evidence meet under one map key whichever
// person each names first.
PairOfKeys pair_of(const std::array<ResolvedPerson, 2>& persons) {
  const std::string& x = persons[0].key;
  const std::string& y = persons[1].key;
  return x < y ? PairOfKeys{x, y} : PairOfKeys{y, x};
}

// "那次争吵" loses "那次" and leaves "争吵", which is listed, so it is vague; "那次" alone leaves nothing
// and is vague too. A rest has to equal a listed word, so further detail keeps the reference
// usable.
bool vague(std::string_view normalized) {
  for (std::string_view prefix : kVaguePrefixes) {
    if (normalized.starts_with(prefix)) {
      normalized.remove_prefix(prefix.size());
      break;
    }
  }
  return normalized.empty() || listed(kVagueRests, normalized);
}

std::string last_chars(std::string_view text, std::size_t count) {
  std::size_t pos = text.size();
  for (std::size_t n = 0; n < count && pos > 0; ++n) {
    // Steps back over the inner bytes of a UTF-8 character, so the cut cannot split one: from the
    // end of two three-byte characters, one step goes from byte 6 to byte 3.
    do --pos;
    while (pos > 0 && !text::is_char_boundary(text, pos));
  }
  return std::string(text.substr(pos));
}

std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) text::decode_utf8(text, pos);
  return std::string(text.substr(0, pos));
}

// The quote with the rest of its line on either side, at most 48 characters
// each way.
std::string context_snippet(std::string_view text, std::uint64_t start, std::uint64_t end,
                            const std::string& quote) {
  const auto from = text::byte_of_utf16(text, {static_cast<std::size_t>(start)});
  const auto to = text::byte_of_utf16(text, {static_cast<std::size_t>(end)});
  // Offsets that do not map onto the text give the bare quote, so the candidate stays and is
  // matched without its surroundings.
  if (!from || !to || from->value > to->value || to->value > text.size()) return quote;
  std::string_view before = text.substr(0, from->value);
  if (const auto nl = before.rfind('\n'); nl != std::string_view::npos)
    before.remove_prefix(nl + 1);
  std::string_view after = text.substr(to->value);
  if (const auto nl = after.find('\n'); nl != std::string_view::npos) after = after.substr(0, nl);
  return last_chars(before, kSnippetSide) +
         std::string(text.substr(from->value, to->value - from->value)) +
         first_chars(after, kSnippetSide);
}

// The exclusions come first, so an action, an identity or a one-way relation has no stance even
// when it carries an affinity. A state or inference then counts by itself; the rest needs an
// affinity, a label that hints at one, or a listed key.
bool bears_stance(const Payload& p) {
  if (p.overview == EvidenceBasis::Action || p.change.kind == RelationKind::Identity ||
      p.change.direction == RelationDirection::Forward)
    return false;
  if (p.overview == EvidenceBasis::State || p.overview == EvidenceBasis::Inferred) return true;
  if (p.affinity) return true;
  if (label_affinity_hint(p.change.label)) return true;
  if (!p.relation_key) return false;
  return listed(kStanceKeys, normalize_relation_label(*p.relation_key));
}

// Adoption makes up for a missing observed mark, an uncertain reason or a correction, but not for
// an ignored row or chapter.
bool acceptable(const ObservationRow& row, bool chapter_ignored) {
  const Review& r = row.review;
  if (r.ignored || chapter_ignored || (r.correction && !r.adopted) || (!row.observed && !r.adopted))
    return false;
  return row.payload.uncertain_reason ? r.adopted : true;
}

bool inferred(const SupportCandidate& c) {
  return c.row->payload.overview == EvidenceBasis::Inferred;
}

struct Matcher {
  const RevelationClaim& claim;
  std::string_view reference;  // trimmed
  std::size_t normalized_chars = 0;
  std::optional<std::string_view> quoted_title;

  bool matches(const SupportCandidate& c) const {
    const RelationRevelation& rev = *claim.revelation;
    const bool clarified = rev.kind == RevelationKind::Clarified;
    const bool quote_has = c.row->quote.find(reference) != std::string::npos;
    // A clarification may reach back within its own chapter, but only to evidence that ends before
    // its quote starts and whose quote holds the reference itself. Everything else must lie in an
    // earlier chapter.
    if (clarified && c.row->chapter_id == claim.row->chapter_id && c.end <= claim.start) {
      if (!quote_has) return false;
    } else {
      if (c.ordinal >= claim.ordinal) return false;
      // A staged, controlled or impersonated scene can undo an interaction, not an identity or a
      // kinship.
      if (!clarified && (c.row->payload.change.kind != RelationKind::Interaction ||
                         observation_kinship(c.row->payload)))
        return false;
    }
    if (rev.chapter_ordinal && static_cast<std::int64_t>(*rev.chapter_ordinal) != c.ordinal)
      return false;
    // A reference of two or three characters could turn up anywhere, so it needs a chapter number,
    // or has to stand in title marks in the claim's quote and equal the candidate's chapter title.
    if (normalized_chars < 4 && !rev.chapter_ordinal &&
        (!quoted_title || c.chapter_title != *quoted_title))
      return false;
    if (quote_has) return true;
    if (c.snippet.find(reference) != std::string::npos) return true;
    // The label is tried last, and not for a clarification, which must find its reference in the
    // text.
    return !clarified && c.row->payload.change.label.find(reference) != std::string::npos;
  }
};

}  // namespace

bool revelation_supported_by_quote(const RelationRevelation& revelation, std::string_view quote) {
  const std::string_view reference = text::trim_white(revelation.reference);
  // The length is counted after normalizing, while the search in the quote uses the reference as
  // written apart from its trimmed ends.
  const std::size_t chars = text::char_count(normalize_relation_label(reference));
  if (chars < 2 || chars > 100) return false;
  if (revelation.chapter_ordinal) {
    if (*revelation.chapter_ordinal == 0) return false;
    // The number has to stand in the quote in digits: 12 is found as "第12章" or "第 12 章", but not
    // as "第十二章".
    const std::string n = std::to_string(*revelation.chapter_ordinal);
    if (quote.find("第" + n + "章") == std::string_view::npos &&
        quote.find("第 " + n + " 章") == std::string_view::npos)
      return false;
  }
  return quote.find(reference) != std::string_view::npos;
}

std::unordered_map<std::int64_t, RevelationHit> evaluate_observations(
    const std::vector<ObservationRow>& rows, const ChaptersById& chapters,
    const PersonRoster& roster) {
  std::unordered_map<std::int64_t, RevelationHit> hits;
  std::vector<RevelationClaim> claims;
  std::unordered_map<PairOfKeys, std::vector<SupportCandidate>, PairHash> candidates;

  for (const ObservationRow& row : rows) {
    const Payload& p = row.payload;
    if (!p.revelation || row.review.ignored || (row.review.correction && !row.review.adopted) ||
        !row.observed || p.overview == EvidenceBasis::Hypothesis || p.uncertain_reason)
      continue;
    if (chapters.empty() || !revelation_supported_by_quote(*p.revelation, row.quote)) continue;
    const auto chapter = chapters.find(row.chapter_id);
    if (chapter == chapters.end() || chapter->second->ignored) continue;
    const auto span =
        locate_observation_quote(row, chapter->second->content, chapter->second->source_hash);
    if (!span) continue;
    auto persons = resolve_observation_actors(roster, p.change);
    if (!persons) continue;
    claims.push_back({&row, pair_of(*persons), chapter->second->ordinal, span->first, span->second,
                      &*p.revelation});
    // Opens a list for each claimed pair. The second pass drops evidence of other pairs, and the
    // later at() finds an entry even when no evidence was added.
    candidates.try_emplace(claims.back().pair);
  }
  if (claims.empty()) return hits;

  for (const ObservationRow& row : rows) {
    const Payload& p = row.payload;
    if (p.revelation || p.overview == EvidenceBasis::Hypothesis ||
        p.time_kind == TimeKind::Recalled)
      continue;
    auto persons = resolve_observation_actors(roster, p.change);
    if (!persons) continue;
    const auto list = candidates.find(pair_of(*persons));
    if (list == candidates.end()) continue;
    const auto chapter = chapters.find(row.chapter_id);
    if (chapter == chapters.end()) continue;
    const ScanChapter& ch = *chapter->second;
    const auto span = locate_observation_quote(row, ch.content, ch.source_hash);
    if (!span) continue;
    // Evidence that is not acceptable is still collected: it cannot be chosen, but it can make a
    // reference ambiguous.
    list->second.push_back({&row, span->first, span->second, ch.title,
                            context_snippet(ch.content, span->first, span->second, row.quote),
                            ch.ordinal, bears_stance(p), acceptable(row, ch.ignored)});
  }

  // Claims go in story order, with the row id settling ties, because the first to reach an
  // observation keeps it.
  std::ranges::stable_sort(claims, {}, [](const RevelationClaim& c) {
    return std::tuple{c.ordinal, c.start, c.row->id};
  });
  for (const RevelationClaim& claim : claims) {
    const std::string_view reference = text::trim_white(claim.revelation->reference);
    const std::string normalized = normalize_relation_label(reference);
    if (vague(normalized)) continue;
    Matcher m{claim, reference, text::char_count(normalized), std::nullopt};
    if (claim.row->quote.find("《" + std::string(reference) + "》") != std::string::npos)
      m.quoted_title = reference;
    const bool clarified = claim.revelation->kind == RevelationKind::Clarified;
    // A clarification looks for something inferred earlier, the other kinds for evidence that
    // takes a stance.
    const auto strong = [&](const SupportCandidate& c) {
      return clarified ? inferred(c) : c.bears_stance;
    };
    const auto& list = candidates.at(claim.pair);
    const SupportCandidate* choice = nullptr;
    for (const auto& c : list) {
      if (c.acceptable && strong(c) && m.matches(c)) {
        choice = &c;
        break;
      }
    }
    if (!choice) continue;
    // Any other evidence that matches as well must be a harmless part of the
    // same passage, or the revelation is not clear about which it undoes.
    const bool unique = std::ranges::all_of(list, [&](const SupportCandidate& c) {
      if (c.row->id == choice->row->id || !m.matches(c)) return true;
      // Only a weaker match that overlaps the chosen quote is tolerated. With the choice at 100 to
      // 140, one at 120 to 150 passes, while one starting at 140 merely touches it and blocks the
      // hit.
      return !strong(c) && c.row->chapter_id == choice->row->chapter_id && c.start < choice->end &&
             choice->start < c.end;
    });
    if (!unique) continue;
    // An observation already hit keeps its earlier revelation; a later claim on it changes
    // nothing.
    hits.try_emplace(choice->row->id,
                     RevelationHit{claim.row->id, claim.row->chapter_id, claim.row->quote,
                                   claim.start, claim.end, claim.revelation->kind});
  }
  return hits;
}

}  // namespace quillstead::relations
