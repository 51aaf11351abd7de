/*
 * Checks a weave document in one forward run and returns at the first broken rule. Tracks come
 * first, then facts, because facts name tracks; the fact map built there serves the later checks
 * of scene parents, beat links and tellings. The id sets and maps hold views and pointers into the
 * document, so it must stay unchanged while they live. Times and positions are treated as
 * half-open ranges. The scene overlap check runs only on a document that has passed all of this.
 */
#include "weave/validate.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <unordered_map>

#include "weave/messages.h"
#include "weave/order.h"

namespace quillstead::weave {

namespace {

using Ids = std::unordered_set<std::string_view>;

std::unexpected<AppError> refuse(std::string_view text) {
  return std::unexpected(msg::error(text));
}

bool whole_day(std::int64_t minute) { return minute % kMinutesPerDay == 0; }

// Explicit ASCII ranges do not depend on the locale, and the bytes of a multi-byte UTF-8 character
// all fail them.
bool id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// The standard library has no hash for pairs. The second hash is mixed with shifted bits of the
// first, so that swapping the two texts normally gives another value.
struct PairHash {
  std::size_t operator()(const std::pair<std::string_view, std::string_view>& p) const {
    std::size_t h = std::hash<std::string_view>{}(p.first);
    return h ^
           (std::hash<std::string_view>{}(p.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

bool same_endpoint(const BeatEndpoint& a, const BeatEndpoint& b) {
  return a.event == b.event && a.scene == b.scene && a.beat == b.beat;
}

// A link's two ends as one key, each text length-prefixed so that no two
// different pairs spell the same bytes.
std::string link_key(const BeatLink& link) {
  // A link from scene s1 of event e1, beat b1, to pending beat b2 of event e2 gives
  // "2:e1s2:s12:b1" followed by "2:e2-2:b2". The "s" or "-" marks whether a scene follows.
  // Direction counts: the reverse link has a different key.
  std::string key;
  auto add = [&key](std::string_view s) {
    key += std::to_string(s.size());
    key += ':';
    key += s;
  };
  for (const BeatEndpoint* e : {&link.from, &link.to}) {
    add(e->event);
    if (e->scene) {
      key += 's';
      add(*e->scene);
    } else {
      key += '-';
    }
    add(e->beat);
  }
  return key;
}

std::expected<void, AppError> check_fact_times(const Fact& f) {
  // An end may equal kAfterLastMinute only without a clock time, while a start must lie before it.
  // Zero length is allowed; within one shared minute the seconds decide, so 10 to 30 passes and 30
  // to 10 fails. Without a clock time an end must fall on a whole day and carry no seconds.
  bool ok = kFirstMinute <= f.start && f.start < kAfterLastMinute && f.start <= f.end &&
            f.end <= kAfterLastMinute && f.start_second <= 59 && f.end_second <= 59 &&
            (f.start != f.end || f.start_second <= f.end_second) &&
            (f.start_second == 0 || f.start_clock) &&
            (f.end_clock ? f.end < kAfterLastMinute : f.end_second == 0) &&
            (f.start_clock || whole_day(f.start)) && (f.end_clock || whole_day(f.end));
  if (!ok) return refuse(msg::kFactTimes);
  return {};
}

bool hex_colour(std::string_view c) {
  if (c.size() != 7 || c[0] != '#') return false;
  return std::all_of(c.begin() + 1, c.end(), [](char x) {
    return (x >= '0' && x <= '9') || (x >= 'a' && x <= 'f') || (x >= 'A' && x <= 'F');
  });
}

}  // namespace

std::expected<void, AppError> check_weave_id(Ids& scope, std::string_view id,
                                             std::string_view kind_word) {
  // The insert stands last, so a malformed id never joins the scope. The scope keeps a view, so
  // the id's text must outlive it.
  if (id.empty() || !std::all_of(id.begin(), id.end(), id_char) || !scope.insert(id).second)
    return std::unexpected(msg::error(msg::bad_id(kind_word)));
  return {};
}

std::expected<void, AppError> validate_weave_document(const Document& doc, bool script) {
  if (doc.version != kWeaveVersion) return refuse(msg::kVersion);

  if (const auto& r = doc.axis_range) {
    if (!(kFirstMinute <= r->start && r->start < kAfterLastMinute && r->start < r->end &&
          r->end <= kAfterLastMinute && whole_day(r->start) && whole_day(r->end)))
      return refuse(msg::kAxisRange);
  }

  // Folds must be sorted and must not overlap, though they may touch: after a fold ending at 600
  // the next may start at 600 but not at 599.
  std::int64_t bound = kFirstMinute;
  for (const auto& fold : doc.time_folds) {
    if (!(fold.start >= bound && fold.start < fold.end && fold.end <= kAfterLastMinute))
      return refuse(msg::kTimeFolds);
    bound = fold.end;
  }

  Ids track_ids;
  track_ids.reserve(doc.tracks.size());
  for (const auto& t : doc.tracks) {
    if (auto ok = check_weave_id(track_ids, t.id, msg::kKindTrack); !ok) return ok;
  }

  Ids fact_ids;
  fact_ids.reserve(doc.facts.size());
  std::unordered_map<std::string_view, const Fact*> facts;
  facts.reserve(doc.facts.size());
  std::size_t beat_count = 0;
  for (const auto& f : doc.facts) {
    if (auto ok = check_weave_id(fact_ids, f.id, msg::kKindFact); !ok) return ok;
    if (!track_ids.contains(f.track)) return refuse(msg::kFactTrack);
    // Only top-level events carry a colour; a scene, meaning a fact with a parent, is refused even
    // if its colour is well formed.
    if (f.color && (f.parent_id || !hex_colour(*f.color))) return refuse(msg::kFactColor);
    if (auto ok = check_fact_times(f); !ok) return ok;
    if (f.parent_id) {
      if (f.opening || f.ending) return refuse(msg::kEventBoundaries);
    } else if (f.scene_opening || f.scene_ending) {
      return refuse(msg::kSceneBoundaries);
    }
    // Beat ids need to be unique only within their own fact, which is why links identify a beat by
    // scene and beat together.
    Ids beat_ids;
    for (const auto& b : f.beats) {
      if (auto ok = check_weave_id(beat_ids, b.id, msg::kKindBeat); !ok) return ok;
    }
    beat_count += f.beats.size();
    if (f.plot_slots) {
      // Tests whether the list is present, not whether it has entries: an empty list on an event
      // is refused too.
      if (!f.parent_id) return refuse(msg::kPlotSlotsOnEvent);
      Ids slot_ids;
      for (const auto& s : *f.plot_slots) {
        if (auto ok = check_weave_id(slot_ids, s.id, msg::kKindPlotSlot); !ok) return ok;
      }
    }
    facts.emplace(f.id, &f);
  }

  // A second pass, since a scene may stand before its parent in the list and the map is complete
  // only now. The parent must have no parent itself, which limits nesting to two levels and also
  // rules out a fact that is its own parent.
  for (const auto& f : doc.facts) {
    if (!f.parent_id) continue;
    auto it = facts.find(*f.parent_id);
    if (it == facts.end() || it->second->parent_id) return refuse(msg::kSceneParent);
  }

  if (!doc.beat_links.empty()) {
    std::unordered_set<std::pair<std::string_view, std::string_view>, PairHash> beat_pairs;
    beat_pairs.reserve(beat_count);
    for (const auto& f : doc.facts)
      for (const auto& b : f.beats) beat_pairs.emplace(f.id, b.id);

    Ids link_ids;
    Ids pending_ids;
    std::unordered_set<std::string> link_pairs;
    link_pairs.reserve(doc.beat_links.size());
    for (const auto& link : doc.beat_links) {
      if (auto ok = check_weave_id(link_ids, link.id, msg::kKindLink); !ok) return ok;
      if (same_endpoint(link.from, link.to)) return refuse(msg::kLinkSelfOrRepeat);
      if (!link_pairs.insert(link_key(link)).second) return refuse(msg::kLinkSelfOrRepeat);
      for (const BeatEndpoint* e : {&link.from, &link.to}) {
        // An end with a scene must name an existing scene, that scene's actual parent event and
        // one of its beats.
        if (e->scene) {
          auto it = facts.find(*e->scene);
          if (it == facts.end() || !it->second->parent_id || *it->second->parent_id != e->event ||
              !beat_pairs.contains({*e->scene, e->beat}))
            return refuse(msg::kLinkEndpoint);
          continue;
        }
        // Only the target may lack a scene. It is then a pending beat, which must sit on a
        // top-level event other than the source's event, and whose id is unique among all pending
        // beats.
        if (e == &link.from) return refuse(msg::kPendingTarget);
        auto it = facts.find(e->event);
        if (e->event == link.from.event || it == facts.end() || it->second->parent_id)
          return refuse(msg::kPendingTarget);
        if (auto ok = check_weave_id(pending_ids, e->beat, msg::kKindPendingBeat); !ok) return ok;
      }
    }
  }

  std::uint32_t total = 0;
  Ids part_ids;
  Ids unit_ids;
  Ids telling_ids;
  for (std::size_t pi = 0; pi < doc.parts.size(); ++pi) {
    const auto& part = doc.parts[pi];
    if (auto ok = check_weave_id(part_ids, part.id, msg::kKindPart); !ok) return ok;
    if (part.chapters) {
      if (*part.chapters < 1) return refuse(msg::kPartChapters);
      // The sum saturates instead of wrapping, because a wrapped total could look small enough to
      // pass the limit. With a total of 5, a part may add at most 4294967290 before the value is
      // pinned at the maximum.
      std::uint32_t room = std::numeric_limits<std::uint32_t>::max() - total;
      total = *part.chapters > room ? std::numeric_limits<std::uint32_t>::max()
                                    : total + *part.chapters;
    }
    if (total > kMaxPlannedChapters) return refuse(msg::total_chapters());

    // Rebuilt for each part, so a telling can refer only to units of its own part, although unit
    // ids are unique across the document.
    std::unordered_map<std::string_view, std::uint32_t> unit_position;
    unit_position.reserve(part.units.size());
    for (std::size_t ui = 0; ui < part.units.size(); ++ui) {
      if (auto ok = check_weave_id(unit_ids, part.units[ui].id, msg::kKindUnit); !ok) return ok;
      unit_position.emplace(part.units[ui].id, static_cast<std::uint32_t>(ui));
    }

    std::uint64_t running_order = 0;
    std::uint64_t earliest = 0;
    const std::uint64_t capacity = part.chapters ? *part.chapters : kMaxPlannedChapters;
    for (const auto& o : part.occurrences) {
      if (auto ok = check_weave_id(telling_ids, o.id, msg::kKindTelling); !ok) return ok;
      if (!facts.contains(o.fact_id)) return refuse(msg::kTellingFact);
      // A telling without a unit sorts after all units. With two units, the orders 0, 0, 1, 2
      // pass, while 2 followed by 1 is refused.
      std::uint64_t order = part.units.size();
      if (o.unit_id) {
        auto it = unit_position.find(*o.unit_id);
        if (it == unit_position.end()) return refuse(msg::kTellingUnit);
        order = it->second;
      }
      if (order < running_order) return refuse(msg::kTellingUnitOrder);
      // Widened before adding, so the sum cannot wrap. Positions count from 0: in a part of 3
      // chapters, from 0 with span 3 ends at 3 and fits, while from 1 with span 3 does not.
      std::uint64_t end = std::uint64_t{o.from} + o.span;
      if (o.span < 1 || end > std::numeric_limits<std::uint32_t>::max() || end > capacity)
        return refuse(msg::kTellingExtent);
      if (part.chapters) {
        if (!script && o.from < earliest) return refuse(msg::kTellingPosition);
        // The next telling may share the last chapter of this one: from 2 with span 3 ends at 5,
        // so the next may start at 4 but not at 3.
        earliest = end - 1;
      } else if (o.from != 0) {
        return refuse(msg::kTellingPlacedInOpenPart);
      }
      Ids beat_ids;
      for (const auto& b : o.beats) {
        if (auto ok = check_weave_id(beat_ids, b.id, msg::kKindBeat); !ok) return ok;
      }
      running_order = order;
    }
  }
  return {};
}

std::expected<void, AppError> check_weave_document(const Document& doc, bool script) {
  if (auto ok = validate_weave_document(doc, script); !ok) return ok;
  return check_scene_overlaps(doc);
}

}  // namespace quillstead::weave
