// The cards of a book laid along one draft's chapters: per card and key a
// lane, per field or link row a segment placed on chapter ordinals, and the
// pending AI changes as the lane's conflicts. Four statements whatever the
// size of the book; reads only, on whatever the caller holds.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "facts/dated_facts.h"
#include "lore/field_trash.h"

namespace quillstead::facts {

struct TimelineSegment {
  FactRow row;
  std::string value;                  // what the page shows
  std::uint64_t start = 0;            // from's ordinal when in this draft, else 0
  std::optional<std::uint64_t> stop;  // the snapshot sets it to `until`
  std::optional<Affinity> relation_affinity;
  Origin origin = Origin::Author;
  std::optional<FactEvidence> evidence;  // no offset here
  bool terminal = false;
  std::optional<std::string> warning;
  std::optional<std::uint64_t> until;  // until's ordinal when in this draft
  FactSince from;
  std::int64_t id = 0;  // the row id in its table
  bool multi = false;   // one of several targets of a link key
};

// A pending AI change of a card and key.
struct TimelineConflict {
  std::int64_t id = 0;
  std::int64_t chapter_id = 0;
  std::uint64_t ordinal = 0;
  std::string current;
  std::string proposed;
  std::optional<FactEvidence> evidence;  // no offset here
};

struct TimelineLane {
  std::string key;
  bool multi = false;
  std::vector<TimelineSegment> segments;    // row sort, then row id
  std::vector<TimelineConflict> conflicts;  // change id
  std::vector<lore::Plan> plans;            // left empty by the snapshot
  bool has_empty_entry = false;             // the card holds the key with a blank value
};

struct TimelineEntity {
  std::int64_t id = 0;
  std::string name;
  std::string kind;
  std::uint64_t other_count = 0;
};

// Keys compare byte by byte, a proper prefix first.
using LaneKey = std::pair<std::int64_t, std::string>;
struct LaneKeyLess {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    if (a.first != b.first) return a.first < b.first;
    return std::string_view(a.second) < std::string_view(b.second);
  }
};

struct CardTimeline {
  std::map<std::int64_t, TimelineEntity> entities;
  std::map<LaneKey, TimelineLane, LaneKeyLess> lanes;
  std::size_t segment_count = 0;  // across every lane
};

// Whether the text of a chapter of `ordinals`, line ends made LF, holds the
// quote.
using QuoteHeld = std::function<db::Result<bool>(std::int64_t chapter_id, std::string_view quote)>;

// `ordinals` are the draft's; `card_ids` restricts every read (an empty
// list matches no card). An affinity column holding another word fails.
// `quote_held`, when given, checks the quotes of accepted changes in place
// of SQLite, for a caller that has the chapter text at hand.
db::Result<CardTimeline> card_timeline_snapshot(
    db::Connection& conn, std::int64_t draft_id, const ChapterOrdinals& ordinals,
    std::optional<std::span<const std::int64_t>> card_ids, const QuoteHeld& quote_held = {});

// The title of every live chapter of the book, whatever its draft; the
// texts are the caller's and outlive the snapshot.
using LiveTitles = std::unordered_map<std::int64_t, std::string_view>;

// Adds the titles of the live chapters outside the draft, kept in `held`:
// with the draft's own, which the caller has read already, they are the
// live titles of the book. The draft's chapter texts are not walked.
db::Result<void> add_other_draft_titles(db::Connection& conn, std::int64_t draft_id,
                                        std::deque<std::string>& held, LiveTitles& titles);

// The same with the live titles the caller has read already.
db::Result<CardTimeline> card_timeline_snapshot(
    db::Connection& conn, std::int64_t draft_id, const ChapterOrdinals& ordinals,
    std::optional<std::span<const std::int64_t>> card_ids, const LiveTitles& titles,
    const QuoteHeld& quote_held = {});

// The lane for (card, key), made empty when missing.
TimelineLane& timeline_lane_entry(CardTimeline& timeline, std::int64_t card_id,
                                  std::string_view key);

// What a snapshot for every card reads, as four bare statements: cards, live
// chapter titles, AI changes, and the field and link rows in the order the
// snapshot leaves its lanes, by card, sort and id (?2 the draft).
std::array<std::string_view, 4> card_timeline_statements();

// The ids as a JSON array text, "[3,8,15]".
std::string card_ids_json(std::span<const std::int64_t> ids);

}  // namespace quillstead::facts
