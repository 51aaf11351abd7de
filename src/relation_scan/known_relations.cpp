/*
 * For each pair, a map from chapter ordinal to a single Entry is filled in two passes, first by
 * add_evidence and then from the author's edits, which overwrite. The map's ordering lets one
 * forward walk find where the last run opened. That run's first entry supplies the label and
 * affinity reported.
 */
#include "relation_scan/known_relations.h"

#include <map>
#include <unordered_set>

#include "relations/storage/scan_support.h"

namespace quillstead::ai::relations {

namespace {

namespace rel = quillstead::relations;

struct Entry {
  std::optional<std::uint64_t> start;
  std::int64_t evidence_id = 0;  // 0 for a keyframe
  std::string label;
  std::optional<std::string> relation_key;
  bool author = false;
  bool pin = false;
  std::optional<rel::Affinity> affinity;
};

// Whether `next` lies later in the chapter than `old`.
bool lies_later(const Entry& next, const Entry& old) {
  // A known start beats an unknown one. With equal starts, or none on either side, the higher
  // evidence id wins: at start 40, id 9 replaces id 7.
  if (next.start && !old.start) return true;
  if (next.start && old.start && *next.start != *old.start) return *next.start > *old.start;
  if (next.start.has_value() != old.start.has_value()) return false;
  return next.evidence_id > old.evidence_id;
}

void add_evidence(std::map<std::int64_t, Entry>& timeline, const rel::PairChange& change,
                  const std::unordered_map<std::int64_t, std::int64_t>& ordinals,
                  const std::unordered_set<std::int64_t>& ready,
                  const std::unordered_set<std::int64_t>& replaced) {
  for (const auto& evidence : change.evidence) {
    if (!ready.contains(evidence.chapter_id) || replaced.contains(evidence.chapter_id)) continue;
    // The evidence's own time kind takes precedence; the change's applies only when the evidence
    // has none.
    const auto time_kind = evidence.time_kind ? evidence.time_kind : change.time_kind;
    if (time_kind == rel::TimeKind::Recalled) continue;
    if (evidence.revised_by || evidence.revelation_kind) continue;
    if (evidence.overview != rel::EvidenceBasis::State &&
        evidence.overview != rel::EvidenceBasis::Inferred)
      continue;
    const auto at = ordinals.find(evidence.chapter_id);
    if (at == ordinals.end()) continue;
    const std::int64_t o = at->second;
    Entry entry;
    entry.label = change.label;
    entry.relation_key = change.relation_key;
    // Finds the label in force at the evidence's chapter. With history at ordinals 2, 5 and 9 and
    // evidence at 6, the walk from the back passes 9 and takes 5. If nothing fits, the change's
    // own label stays.
    for (auto it = change.label_history.rbegin(); it != change.label_history.rend(); ++it) {
      const auto when = ordinals.find(it->chapter_id);
      if (when == ordinals.end() || when->second > o) continue;
      entry.label = it->label;
      entry.relation_key = it->relation_key;
      break;
    }
    entry.affinity = evidence.affinity;
    // Inferred evidence of an Ai change needs an explicit affinity; other evidence may take its
    // grade from the label, and is dropped when the label has none.
    if (!entry.affinity) {
      if (evidence.overview == rel::EvidenceBasis::Inferred &&
          change.source == rel::ChangeSource::Ai)
        continue;
      entry.affinity = rel::label_affinity_grade(entry.label);
      if (!entry.affinity) continue;
    }
    entry.pin = evidence.id == change.id &&
                (entry.relation_key == "truce" || entry.relation_key == "alliance");
    entry.start = evidence.start;
    entry.evidence_id = evidence.id;
    // try_emplace copies `entry`, so it is still whole for the comparison and the move that
    // follow.
    auto [slot, fresh] = timeline.try_emplace(o, entry);
    if (!fresh && lies_later(entry, slot->second)) slot->second = std::move(entry);
  }
}

}  // namespace

std::vector<KnownRelation> collect_known_relations(const rel::RelationState& state) {
  const auto ordinals = rel::chapter_ordinal_map(state.chapters);
  const auto ready = rel::ready_chapter_set(state.chapters);
  std::vector<KnownRelation> out;
  for (const auto& pair : state.pairs) {
    // Gathered before any evidence is laid down, because add_evidence must already know which
    // chapters an author edit replaces for this pair.
    std::unordered_set<std::int64_t> replaced;
    for (const auto& k : pair.author_edits)
      if (k.replaces_chapter_id) replaced.insert(*k.replaces_chapter_id);
    std::map<std::int64_t, Entry> timeline;
    for (const auto& change : pair.changes)
      if (change.kind == rel::RelationKind::Interaction)
        add_evidence(timeline, change, ordinals, ready, replaced);
    for (const auto& k : pair.author_edits) {
      if (!k.chapter_id) continue;
      const auto at = ordinals.find(*k.chapter_id);
      if (at == ordinals.end()) continue;
      Entry entry;
      entry.label = k.label;
      entry.author = true;
      entry.affinity = k.affinity ? k.affinity : rel::label_affinity_grade(k.label);
      // Assignment, not try_emplace: the author's entry displaces evidence of the same chapter,
      // and of two edits on one chapter the later in the list stays.
      timeline[at->second] = std::move(entry);
    }
    if (timeline.empty()) continue;
    auto run = timeline.begin();
    for (auto it = std::next(timeline.begin()); it != timeline.end(); ++it) {
      const Entry& e = it->second;
      const Entry& r = run->second;
      // Each entry is compared with the one that opened the run. After an author entry only a
      // changed affinity opens a new run, so a differing label at the same affinity leaves the
      // author's label standing. A pinned entry opens a run even when nothing differs: a pinned
      // truce at 5 and again at 8 is reported from 8.
      bool opens = e.author || e.pin;
      if (!opens && r.author) opens = e.affinity != r.affinity;
      if (!opens && !r.author)
        opens = e.affinity != r.affinity || e.relation_key != r.relation_key || e.label != r.label;
      if (opens) run = it;
    }
    out.push_back(
        {pair.pair.a.name, pair.pair.b.name, run->second.label, run->first, run->second.affinity});
  }
  return out;
}

}  // namespace quillstead::ai::relations
