import { useMemo } from "react";
import { type PlanRecord, type RelationPairState, type RelationsRead } from "../../../bridge/wireRelations";
import { clampView, evidenceEvents, pairStateAt, type ViewRange } from "../../facts/relationEvents";
import { courseRuns, pairArcs, pairTrack, readingAnswer } from "../pair/pairReadings";
import { chapterAxis, keyframeOrdinal, planAreaEnd, pairCourse } from "../relationModel";

/** One pair's course along the chapters, as the pair chart draws it. */
export function usePairCourse(
  read: RelationsRead | null,
  pairKey: string | null,
  axis: ReturnType<typeof chapterAxis>,
  plans: PlanRecord[],
  chartView: ViewRange | null,
  cursor: number | null,
) {
  const pairShown = useMemo((): RelationPairState | null => {
    const pair = read?.pairs.find((p) => p.key === pairKey);
    if (pair) return pair;
    const planned = read?.plannedPairs.find((p) => p.key === pairKey);
    return planned ? { ...planned, changes: [], authorEdits: [] } : null;
  }, [read, pairKey]);
  const points = useMemo(() => (pairShown ? pairCourse(pairShown, axis.byId, plans, axis.limit) : []), [pairShown, axis, plans]);
  const authoredOrdinals = useMemo(
    () =>
      (pairShown?.authorEdits ?? [])
        .map((e) => (e.chapterId === null ? ((e.links?.length ?? 0) > 0 ? 1 : null) : keyframeOrdinal(e, axis.byId)))
        .filter((n): n is number => n !== null),
    [pairShown, axis],
  );
  const chapterAt = (n: number) => axis.axis.find((c) => c.ordinal === n) ?? null;
  const track = useMemo(() => (pairShown ? pairTrack(pairShown) : null), [pairShown]);
  const answer = useMemo(() => (read ? readingAnswer(read) : null), [read]);
  const events = useMemo(() => (track && answer ? evidenceEvents(track, answer) : []), [track, answer]);
  const runs = useMemo(() => (track && answer ? courseRuns(track, answer) : []), [track, answer]);
  const arcs = useMemo(() => (read ? pairArcs(read) : []), [read]);
  const chartEnd = Math.max(planAreaEnd(axis.limit, plans), 2);
  // The range as the chart draws it: a stored one may reach past a chart that has since grown shorter.
  const shownRange = chartView ? clampView(chartView, chartEnd) : { from: 1, to: chartEnd };
  const at = cursor ?? axis.limit;
  const cursorChapter = at >= 1 && at <= axis.limit ? chapterAt(at) : null;
  const pairState = useMemo(() => (track && answer && cursorChapter ? pairStateAt(track, answer, cursorChapter.id) : null), [track, answer, cursorChapter]);
  return { pairShown, points, authoredOrdinals, chapterAt, events, runs, arcs, chartEnd, shownRange, at, pairState };
}

export type PairCourse = ReturnType<typeof usePairCourse>;
