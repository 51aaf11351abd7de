/*
 * Builds one track of marks for each pair of people in a draft and writes the result as JSON. The
 * pairs of the relation state come first, with their detected changes and author edits, then
 * undated relations, then planned turns; the later two join an existing track or open a new one
 * under the pair's key. That order matters, because an undated relation is weighed against the
 * marks already present. The marks are sorted only once all sources are in.
 */
#include "commands/relations/relation_tracks.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "relations/plans.h"
#include "relations/roster.h"
#include "relations/state_json.h"
#include "relations/storage/scan_chapters.h"
#include "relations/wordings.h"
#include "work/drafts.h"

namespace quillstead::commands::continuity {

namespace {

// Any relation data at all: without it nothing else is read.
constexpr std::string_view kGate =
    "SELECT EXISTS(SELECT 1 FROM relation_edits) OR EXISTS(SELECT 1 FROM relation_observations) "
    "OR EXISTS(SELECT 1 FROM relation_plans WHERE draft_id=?1) "
    "OR EXISTS(SELECT 1 FROM entity_links WHERE field IN ('关系','角色关系'))";

TrackMark change_mark(const relations::PairChange& change, std::int64_t ordinal) {
  TrackMark mark;
  mark.at = ordinal;
  mark.label = change.label;
  mark.affinity = change.affinity;
  // A change without an affinity of its own takes the first one in its evidence, but only from
  // evidence of the same chapter, so the mark does not borrow an affinity found elsewhere.
  if (!mark.affinity)
    for (const auto& e : change.evidence)
      if (e.chapter_id == change.chapter_id && e.affinity) {
        mark.affinity = e.affinity;
        break;
      }
  mark.chapter_id = change.chapter_id;
  return mark;
}

bool has_undated_mark(const RelationTrack& track) {
  return std::any_of(track.marks.begin(), track.marks.end(),
                     [](const TrackMark& m) { return m.at == 0; });
}

void write_mark(json::TextWriter& w, const TrackMark& m) {
  w.begin_object();
  w.key("at");
  w.integer(m.at);
  w.key("label");
  w.string(m.label);
  w.key("planned");
  w.boolean(m.planned);
  if (!m.note.empty()) {
    w.key("note");
    w.string(m.note);
  }
  relations::write_affinity(w, "affinity", m.affinity);
  for (auto [name, value] : {std::pair{"chapterId", m.chapter_id}, {"planId", m.plan_id}}) {
    w.key(name);
    if (value)
      w.integer(*value);
    else
      w.null();
  }
  w.key("edit");
  if (m.edit)
    relations::write_author_edit(w, *m.edit);
  else
    w.null();
  w.end_object();
}

}  // namespace

void write_relation_tracks(json::TextWriter& w, const RelationTracks& t) {
  w.begin_object();
  relations::write_chapter_ref(w, t.chapters);
  w.key("lastWrittenOrdinal");
  if (t.last_written_ordinal)
    w.integer(*t.last_written_ordinal);
  else
    w.null();
  w.key("tracks");
  w.begin_array();
  for (const auto& track : t.tracks) {
    w.begin_object();
    w.key("pair");
    relations::write_pair_key(w, track.pair);
    w.key("marks");
    w.begin_array();
    for (const auto& m : track.marks) write_mark(w, m);
    w.end_array();
    // Absent for a pair known only from an undated relation or a plan; the key is then left out,
    // not written as null.
    if (track.history) {
      w.key("history");
      relations::write_relation_pair_state(w, *track.history);
    }
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

db::Result<RelationTracks> build_relation_tracks(db::Connection& conn, std::int64_t draft_id) {
  if (auto draft = work::draft_is_script(conn, draft_id); !draft)
    return std::unexpected(std::move(draft.error()));
  RelationTracks out;
  auto any = db::query_value<bool>(conn, kGate, draft_id);
  if (!any) return std::unexpected(std::move(any.error()));
  if (!any->value_or(false)) return out;

  auto chapters = relations::load_scan_chapters(conn, draft_id);
  if (!chapters) return std::unexpected(std::move(chapters.error()));
  auto state =
      relations::relation_state_as_of(conn, std::move(*chapters), std::nullopt, true, draft_id);
  if (!state) return std::unexpected(std::move(state.error()));

  std::unordered_map<std::int64_t, std::int64_t> ordinals;
  for (const auto& c : state->chapters) ordinals.emplace(c.id, c.ordinal);

  std::map<std::string, RelationTrack> tracks;
  for (auto& pair_state : state->pairs) {
    // Chapters where the author's word stands in place of detected changes. An edit at chapter id
    // 12 that replaces chapter id 9 suppresses the changes of both, while one at chapter id 15
    // still gets its mark.
    std::unordered_set<std::int64_t> edited;
    for (const auto& e : pair_state.author_edits) {
      if (e.chapter_id) edited.insert(*e.chapter_id);
      if (e.replaces_chapter_id) edited.insert(*e.replaces_chapter_id);
    }
    RelationTrack track;
    for (const auto& change : pair_state.changes) {
      if (edited.contains(change.chapter_id)) continue;
      auto at = ordinals.find(change.chapter_id);
      if (at == ordinals.end()) continue;
      track.marks.push_back(change_mark(change, at->second));
    }
    for (const auto& e : pair_state.author_edits) {
      TrackMark mark;
      // An edit without a chapter, or with one the state does not list, keeps `at` 0 and is still
      // shown. A detected change in an unlisted chapter is dropped above.
      if (e.chapter_id)
        if (auto at = ordinals.find(*e.chapter_id); at != ordinals.end()) mark.at = at->second;
      mark.label = e.label;
      mark.affinity = e.affinity;
      mark.chapter_id = e.chapter_id;
      mark.edit = e;
      track.marks.push_back(std::move(mark));
    }
    track.pair = pair_state.pair;
    // The pair and its key are copied before the state is moved into `history`; after that move
    // `pair_state` must not be read.
    std::string key = pair_state.pair.key;
    track.history = std::move(pair_state);
    tracks.insert_or_assign(std::move(key), std::move(track));
  }

  auto track_of = [&](const relations::RelationPair& pair) -> RelationTrack& {
    auto it = tracks.find(pair.key);
    if (it == tracks.end()) it = tracks.emplace(pair.key, RelationTrack{pair, {}, {}}).first;
    return it->second;
  };
  for (const auto& undated : state->undated) {
    if (!undated.to) continue;
    auto& track = track_of(relations::make_relation_pair(undated.from, *undated.to));
    // Any mark at 0 blocks the undated one, including an author edit that found no chapter, so of
    // several undated relations of a pair the first wins. Marks at later chapters do not block it.
    if (has_undated_mark(track)) continue;
    TrackMark mark;
    mark.label = undated.label;
    mark.affinity = undated.affinity;
    track.marks.push_back(std::move(mark));
  }

  auto roster = relations::load_person_roster(conn, false);
  if (!roster) return std::unexpected(std::move(roster.error()));
  auto plans = relations::load_relation_plans(conn, draft_id);
  if (!plans) return std::unexpected(std::move(plans.error()));
  for (const auto& plan : *plans) {
    if (!plan.target_ordinal || *plan.target_ordinal < 0) continue;
    auto lenient = relations::resolve_actor_pair_lenient(plan.actors, **roster);
    auto& track = track_of(lenient.pair);
    TrackMark mark;
    mark.at = *plan.target_ordinal;
    mark.label = plan.label;
    mark.planned = true;
    mark.note = plan.trigger;
    mark.affinity = plan.affinity;
    mark.plan_id = plan.id;
    track.marks.push_back(std::move(mark));
  }

  out.chapters = std::move(state->chapters);
  out.last_written_ordinal = state->last_written_ordinal;
  out.tracks.reserve(tracks.size());
  for (auto& [key, track] : tracks) {
    // At the same chapter what already holds comes before what is planned: a plan at 7, a change
    // at 7 and a change at 3 become 3, 7, then the plan. Other ties keep the order of insertion,
    // which is why the sort is stable.
    std::stable_sort(track.marks.begin(), track.marks.end(),
                     [](const TrackMark& a, const TrackMark& b) {
                       return a.at != b.at ? a.at < b.at : (!a.planned && b.planned);
                     });
    out.tracks.push_back(std::move(track));
  }
  return out;
}

}  // namespace quillstead::commands::continuity
