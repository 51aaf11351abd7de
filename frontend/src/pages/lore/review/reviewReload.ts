// What a reload of the review keeps: the author's decisions on rows still
// there, the default ticks of rows new since, and how many decisions went.
import type { ArcProposalGroup, ChangeReview, PendingCandidate } from "../../../bridge/api";
import { defaultPicks, type ReviewState } from "./reviewState";

const arcKey = (p: ArcProposalGroup) => p.ids.join(",");

/** The entries of `map` whose key `keep` answers true for. */
function keptMap<K, V>(map: ReadonlyMap<K, V>, keep: (key: K, value: V) => boolean): Map<K, V> {
  return new Map([...map].filter(([k, v]) => keep(k, v)));
}

/** The rows read again, with the decisions of `s` carried onto them; `dropped` counts those on rows gone. */
export function carriedDecisions(
  s: ReviewState,
  candidates: PendingCandidate[],
  changes: ChangeReview[],
  arcs: ArcProposalGroup[] | null,
): { change: Partial<ReviewState>; dropped: number } {
  const was = new Set(s.candidates.map((c) => c.id));
  const here = new Set(candidates.map((c) => c.id));
  const changesWere = new Set(s.changes.map((c) => c.id));
  const changesHere = new Set(changes.map((c) => c.id));
  const nextArcs = arcs ?? s.arcs;
  const arcsHere = new Set(nextArcs.map(arcKey));
  const pickedArcKeys = new Set(
    [...s.pickedArcs]
      .map((i) => s.arcs[i])
      .filter((p) => p !== undefined)
      .map(arcKey),
  );

  // Every gone row the author had a say on counts once.
  const decided = new Set<number>([
    ...s.picked,
    ...s.merges.keys(),
    ...s.merges.values(),
    ...s.attachments.keys(),
    ...s.overrides.keys(),
    ...s.conflicts.keys(),
  ]);
  let dropped = [...decided].filter((id) => was.has(id) && !here.has(id)).length;
  dropped += [...s.pickedChanges].filter((id) => changesWere.has(id) && !changesHere.has(id)).length;
  dropped += [...pickedArcKeys].filter((k) => !arcsHere.has(k)).length;

  const fresh = defaultPicks(
    candidates.filter((c) => !was.has(c.id)),
    changes.filter((c) => !changesWere.has(c.id)),
  );
  const picked = new Set([...s.picked].filter((id) => here.has(id)));
  for (const id of fresh.picked) picked.add(id);
  const pickedChanges = new Set([...s.pickedChanges].filter((id) => changesHere.has(id)));
  for (const id of fresh.pickedChanges) pickedChanges.add(id);
  const pickedArcs = new Set(nextArcs.flatMap((p, i) => (pickedArcKeys.has(arcKey(p)) ? [i] : [])));

  return {
    change: {
      candidates,
      changes,
      arcs: nextArcs,
      picked,
      pickedChanges,
      pickedArcs,
      merges: keptMap(s.merges, (m, into) => here.has(m) && here.has(into)),
      attachments: keptMap(s.attachments, (id) => here.has(id)),
      overrides: keptMap(s.overrides, (id) => here.has(id)),
      conflicts: keptMap(s.conflicts, (id) => here.has(id)),
      picking: s.picking !== null && here.has(s.picking) ? s.picking : null,
    },
    dropped,
  };
}
