/*
 * Builds the timeline answer for one draft by loading everything first and writing afterwards. The
 * catalogue gives chapter ordinals, titles and word counts; these feed the card snapshot, whose
 * lanes then receive the setting plans. Only once the arcs are built too does the JSON start, so a
 * failed load leaves no partial text. Cards and lanes are then walked side by side, each lane
 * being settled (ordered and given its stops) just before it is written. The public function wraps
 * all this in one read transaction unless the connection is already in one, and the command
 * handler supplies the arguments and the writer.
 */
#include "commands/facts/facts_timeline.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <vector>

#include "arcs/arc_tree.h"
#include "chapters/catalogue.h"
#include "commands/facts/fact_writers.h"
#include "facts/card_timeline.h"
#include "json/args.h"
#include "json/writer_lists.h"
#include "lore/field_trash.h"
#include "lore/setting_snapshot.h"
#include "relations/wordings.h"
#include "session/book_access.h"

namespace quillstead::commands {
namespace {

using facts::CardTimeline;
using facts::FactSince;
using facts::Origin;
using facts::TimelineLane;
using facts::TimelineSegment;
using json::member;

// Other-draft segments leave, counted; the rest are ordered and each
// single-valued fact stops where the next one starts.
void settle_lane(TimelineLane& lane, std::uint64_t& other_count) {
  auto& segs = lane.segments;
  // The size is taken before the erase, so the difference is the number of segments dropped; it is
  // added to the card's running count, which covers all its lanes.
  const auto before = segs.size();
  std::erase_if(
      segs, [](const TimelineSegment& s) { return s.from.kind == FactSince::Kind::OtherDraft; });
  other_count += before - segs.size();
  // Order is by start, then verified before author, then id. The id makes the order definite for
  // segments that share start and origin, and the position decides which fact ends which in the
  // loop below.
  const auto before_in_time = [](const TimelineSegment& a, const TimelineSegment& b) {
    if (a.start != b.start) return a.start < b.start;
    const bool av = a.origin == Origin::Verified, bv = b.origin == Origin::Verified;
    if (av != bv) return av;
    return a.id < b.id;
  };
  if (!std::ranges::is_sorted(segs, before_in_time)) std::ranges::stable_sort(segs, before_in_time);
  std::optional<std::uint64_t> next_start;
  // Walks from the last segment to the first, so that the start of the following fact is known
  // when a stop is worked out.
  for (auto it = segs.rbegin(); it != segs.rend(); ++it) {
    // Multi-valued, unplaced and moved segments keep just their own until. They also leave
    // next_start alone, so they never cut an earlier fact short: with starts 3, 5 (moved) and 9,
    // the fact from 3 stops at 9.
    if (it->multi || !it->from.placed() || it->row.moved) {
      it->stop = it->until;
      continue;
    }
    // The earlier of the two limits wins: until 12 with a next start of 9 stops at 9, until 7
    // stops at 7. Without an until the next start is taken as it is, and the last fact has none
    // and stays open. Two facts that both start at 5 leave the first with stop 5, equal to its
    // start.
    if (it->until) {
      it->stop = next_start ? std::min(*it->until, *next_start) : *it->until;
    } else {
      it->stop = next_start;
    }
    next_start = it->start;
  }
}

// Smallest sort among the lane's segments. A lane without segments gets the largest possible
// value, so one kept only for its plans or conflicts comes after the lanes with facts.
std::int64_t first_sort(const TimelineLane& lane) {
  std::int64_t least = std::numeric_limits<std::int64_t>::max();
  if (lane.segments.empty()) return least;
  least = lane.segments.front().row.sort;
  for (const auto& s : lane.segments) least = std::min(least, s.row.sort);
  return least;
}

// Call settle_lane on the lane first, since "stop" is filled in there. "relationAffinity" is left
// out altogether when there is none, whereas stop and warning are written as null.
void write_segment(json::TextWriter& w, const TimelineSegment& s) {
  w.begin_object();
  w.key("row");
  facts::write_fact_row(w, s.row);
  member(w, "value", s.value);
  member(w, "start", static_cast<std::int64_t>(s.start));
  json::optional_member(w, "stop", s.stop, json::Absent::Null);
  if (s.relation_affinity) relations::write_affinity(w, "relationAffinity", s.relation_affinity);
  write_origin(w, s.origin);
  write_evidence(w, s.evidence);
  w.key("terminal");
  w.boolean(s.terminal);
  json::optional_member(w, "warning", s.warning, json::Absent::Null);
  w.end_object();
}

// Fails only when the plan records can't be produced. By then the lane's object and the enclosing
// ones are open, so after an error the writer's text is incomplete and has to be thrown away.
db::Result<void> write_lane(json::TextWriter& w, const TimelineLane& lane) {
  w.begin_object();
  member(w, "key", lane.key);
  w.key("multi");
  w.boolean(lane.multi);
  json::array_member(w, "segments", lane.segments, write_segment);
  json::array_member(w, "conflicts", lane.conflicts, [](json::TextWriter& o, const auto& c) {
    o.begin_object();
    member(o, "id", c.id);
    member(o, "chapterId", c.chapter_id);
    member(o, "ordinal", static_cast<std::int64_t>(c.ordinal));
    member(o, "current", c.current);
    member(o, "proposed", c.proposed);
    write_evidence(o, c.evidence);
    o.end_object();
  });
  w.key("plans");
  if (lane.plans.empty()) {
    w.begin_array();
    w.end_array();
  } else {
    auto plans = lore::write_plan_records(lane.plans);
    if (!plans) return std::unexpected(std::move(plans.error()));
    w.raw(*plans);
  }
  w.end_object();
  return {};
}

db::Result<void> write_facts_timeline_read(db::Connection& conn, std::int64_t draft_id,
                                           std::optional<std::span<const std::int64_t>> card_ids,
                                           json::TextWriter& w) {
  auto catalogue = chapters::load_draft_catalogue(conn, draft_id);
  if (!catalogue) return std::unexpected(std::move(catalogue.error()));
  // Reading order across volumes, flattened. The pointers lead into the catalogue, which therefore
  // has to stay alive and unchanged until the chapters are written.
  std::vector<const chapters::CatalogueChapter*> list;
  for (const auto& volume : *catalogue) {
    for (const auto& chapter : volume.chapters) list.push_back(&chapter);
  }
  // The draft's titles are views into the catalogue; only other drafts'
  // are read for the snapshot.
  facts::ChapterOrdinals ordinals;
  ordinals.reserve(list.size());
  facts::LiveTitles titles;
  titles.reserve(list.size());
  std::vector<std::int64_t> words;
  words.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Ordinals start at 1 and run on over volume borders: with volumes of 10 and 8 chapters, the
    // second volume's first chapter is 11.
    ordinals.emplace(list[i]->id, i + 1);
    titles.emplace(list[i]->id, list[i]->title);
    words.push_back(list[i]->word_count);
  }
  const std::uint64_t frontier = facts::frontier_of(words);
  // A deque keeps its strings in place while it grows at the end, so views of earlier titles stay
  // valid. It has to outlive the snapshot call that reads the title map.
  std::deque<std::string> other_titles;
  if (auto others = facts::add_other_draft_titles(conn, draft_id, other_titles, titles); !others)
    return others;

  auto snapshot = facts::card_timeline_snapshot(conn, draft_id, ordinals, card_ids, titles);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  CardTimeline& timeline = *snapshot;

  auto plans = lore::load_setting_plans(conn, draft_id);
  if (!plans) return std::unexpected(std::move(plans.error()));
  std::uint64_t total = list.size();
  for (auto& plan : *plans) {
    // A plan may lie beyond the last existing chapter: 40 chapters and a plan at 55 give a total
    // of 55. This comes before the card filter, so plans of cards not in the answer raise the
    // total as well.
    if (plan.ordinal) total = std::max<std::uint64_t>(total, *plan.ordinal);
    if (!timeline.entities.contains(plan.entity_id)) continue;
    // Plans join their lanes before the writing pass, which keeps a lane that has nothing but a
    // plan.
    facts::timeline_lane_entry(timeline, plan.entity_id, plan.key).plans.push_back(std::move(plan));
  }

  const std::size_t segments = timeline.segment_count;
  // About what a segment and a chapter entry take as text, so that the
  // answer grows once.
  w.reserve(w.size() + segments * 400 + list.size() * 120 + timeline.entities.size() * 80);

  // The last step that can fail before the object is opened; keep new loads above that point too.
  auto arcs = arcs::build_arc_tree(conn, *catalogue);
  if (!arcs) return std::unexpected(std::move(arcs.error()));

  w.begin_object();
  w.key("chapters");
  {
    std::string text;
    text.reserve(list.size() * 120 + 2);
    text.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i) text.push_back(',');
      chapters::append_chapter_entry(text, *list[i]);
    }
    text.push_back(']');
    w.raw(text);
  }
  member(w, "frontier", static_cast<std::int64_t>(frontier));
  member(w, "totalChapters", static_cast<std::int64_t>(total));
  w.key("arcs");
  w.raw(arcs::arc_list_json(arcs->nodes()).dump());
  w.key("entities");
  w.begin_array();
  // The lanes sit in the map by card, so each card's are settled and
  // written in one pass while they are at hand, none moved.
  auto lanes = timeline.lanes.begin();
  std::vector<std::pair<std::int64_t, const TimelineLane*>> order;
  // Both maps are walked once in step, which relies on the entities coming in ascending id like
  // the lanes. Lanes of cards that aren't in the entity map are passed over.
  for (auto& [id, entity] : timeline.entities) {
    order.clear();
    while (lanes != timeline.lanes.end() && lanes->first.first < id) ++lanes;
    for (; lanes != timeline.lanes.end() && lanes->first.first == id; ++lanes) {
      TimelineLane& lane = lanes->second;
      // Settling has to precede the emptiness test, because it may remove the lane's last segment,
      // and precede "otherCount", which is written after the lanes.
      settle_lane(lane, entity.other_count);
      if (lane.segments.empty() && !lane.has_empty_entry && lane.conflicts.empty() &&
          lane.plans.empty())
        continue;
      order.emplace_back(first_sort(lane), &lane);
    }
    const auto by_sort = &std::pair<std::int64_t, const TimelineLane*>::first;
    // The stable sort leaves lanes with equal sort values in the map's order.
    if (!std::ranges::is_sorted(order, {}, by_sort)) std::ranges::stable_sort(order, {}, by_sort);
    w.begin_object();
    member(w, "id", entity.id);
    member(w, "name", entity.name);
    member(w, "kind", entity.kind);
    w.key("lanes");
    w.begin_array();
    for (const auto& [sort, lane] : order) {
      if (auto written = write_lane(w, *lane); !written) return written;
    }
    w.end_array();
    member(w, "otherCount", static_cast<std::int64_t>(entity.other_count));
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return {};
}

}  // namespace

db::Result<void> write_facts_timeline(db::Connection& conn, std::int64_t draft_id,
                                      std::optional<std::span<const std::int64_t>> card_ids,
                                      json::TextWriter& w) {
  // SQLite refuses a BEGIN inside an open transaction, so a caller's own one is used and left for
  // the caller to end.
  if (conn.in_transaction()) return write_facts_timeline_read(conn, draft_id, card_ids, w);
  // One snapshot for the whole answer, and the file lock taken once rather
  // than around each of its statements.
  auto read = db::Transaction::begin_deferred(conn, db::Deferred::ReadOnly);
  if (!read) return std::unexpected(std::move(read.error()));
  if (auto written = write_facts_timeline_read(conn, draft_id, card_ids, w); !written)
    return written;
  return read->commit();
}

namespace {

lib::CommandResult facts_timeline(lib::CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto draft = json::required_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft) return lib::fail_text(draft.error());
  auto ids = json::optional_arg<std::vector<std::int64_t>>(ctx.args, ctx.name, "entityIds");
  if (!ids) return lib::fail_text(ids.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> lib::CommandResult {
    json::TextWriter w;
    // Without "entityIds" the span stays unset and no filter applies; an empty list is passed on
    // as a list with no cards. The span only views the vector in ids, which outlives the call.
    std::optional<std::span<const std::int64_t>> list;
    if (*ids) list = **ids;
    // The writer is local, so text left unfinished by a failure is dropped with it and never
    // reaches the answer.
    if (auto written = write_facts_timeline(book.conn, *draft, list, w); !written)
      return lib::fail(written.error());
    return lib::Answer(std::move(w).finish());
  });
}

}  // namespace

void register_facts_timeline_command(lib::CommandTable& table) {
  table.add("facts_timeline", &facts_timeline);
}

}  // namespace quillstead::commands
