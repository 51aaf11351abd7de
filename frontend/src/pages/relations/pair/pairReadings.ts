// The pair view's readings of a pair's history: the read's records handed
// to the relation history reading the fact timeline shares, and the few
// words the pair view puts on what comes back.
import type { FactsRelations, RelationAuthorEdit as FactEdit, RelationChange as FactChange, RelationTrack } from "../../../bridge/wireFacts";
import type { RelationPairState, RelationsRead } from "../../../bridge/wireRelations";
import { activityClass, arcRanges, clampView, type Activity, type ArcRange, type ViewRange } from "../../facts/relationEvents";
import { relationFrames, runsAndGaps, spans, type Run } from "../../facts/relationReading";

/** The read's chapters and written limit, in the form the history reading takes. */
export function readingAnswer(read: Pick<RelationsRead, "chapters" | "lastWrittenOrdinal">): FactsRelations {
  return { chapters: read.chapters, lastWrittenOrdinal: read.lastWrittenOrdinal, tracks: [] };
}

const change = (c: RelationPairState["changes"][number]): FactChange => ({
  ...c,
  previousLabel: c.previousLabel ?? null,
  relationKey: c.relationKey ?? null,
  evidence: c.evidence.map((e) => ({ ...e, start: e.start ?? null, end: e.end ?? null })),
  labelHistory: c.labelHistory?.map((h) => ({ ...h, relationKey: h.relationKey ?? null })),
});

const edit = (x: RelationPairState["authorEdits"][number]): FactEdit => ({
  ...x,
  links: x.links?.map((l) => ({ ...l })),
});

/** One pair of the read as a track with its history. */
export function pairTrack(pair: RelationPairState): RelationTrack {
  const ref = (p: RelationPairState["a"]) => ({ key: p.key, entityId: p.entityId, name: p.name });
  const head = { key: pair.key, a: ref(pair.a), b: ref(pair.b) };
  return { pair: head, marks: [], history: { ...head, changes: pair.changes.map(change), authorEdits: pair.authorEdits.map(edit) } };
}

/** The written course of a pair: its runs of read levels, the stretches between them left as gaps. */
export function courseRuns(track: RelationTrack, answer: FactsRelations): Run[] {
  const end = answer.lastWrittenOrdinal ?? 0;
  return runsAndGaps(spans(relationFrames(track, answer), end), end).runs;
}

/** A run as a line in chart units: level to level through its steps, held to the run's end. */
export function runPath(run: Run, x: (ordinal: number) => number, y: (level: Run["steps"][number]["level"]) => number): string {
  const parts = run.steps.map((s, i) => `${i === 0 ? "M" : "L"}${x(Math.max(1, s.ordinal))} ${y(s.level)}`);
  const last = run.steps[run.steps.length - 1];
  if (run.to - 0.5 > last.ordinal) parts.push(`L${x(run.to - 0.5)} ${y(last.level)}`);
  return parts.join(" ");
}

/** The arcs of the chapters up to the written limit, titled as the read names them. */
export function pairArcs(read: Pick<RelationsRead, "chapters" | "lastWrittenOrdinal">): ArcRange[] {
  const titles = new Map<number, string>();
  for (const c of read.chapters) if (c.arcId !== null && !titles.has(c.arcId)) titles.set(c.arcId, c.arcTitle ?? "");
  return arcRanges(
    read.chapters,
    [...titles].map(([id, title]) => ({ id, title })),
    read.lastWrittenOrdinal ?? 0,
  );
}

export const ACTIVITY_WORDS: Record<Activity, string> = { clash: "交锋", counterplay: "主动反制", appeal: "求援", aid: "协助", pressure: "施压" };

/** What an interaction passage tells the two did, in a word, or null. */
export function activityWord(c: RelationPairState["changes"][number], e: RelationPairState["changes"][number]["evidence"][number]): string | null {
  const cls = activityClass(change(c), { ...e, start: e.start ?? null, end: e.end ?? null });
  return cls ? ACTIVITY_WORDS[cls] : null;
}

/** The whole axis as a view: ordinal 1 at the left edge, the axis end at the right. */
export const wholeView = (length: number): ViewRange => ({ from: 1, to: Math.max(2, length) });

/** A view range the location carries, read strictly: null when it is not two finite numbers in order. */
export function readChartRange(raw: unknown, length: number): ViewRange | null {
  if (!raw || typeof raw !== "object") return null;
  const { from, to } = raw as { from?: unknown; to?: unknown };
  if (typeof from !== "number" || typeof to !== "number" || !Number.isFinite(from) || !Number.isFinite(to) || to <= from) return null;
  return clampView({ from, to }, length);
}

/** Whether an ordinal lies inside the visible range. */
export const inView = (view: ViewRange, ordinal: number) => ordinal >= view.from && ordinal <= view.to;

/** The view that brings an ordinal into sight: the same width, the ordinal in the middle, kept on the axis. */
export function locateView(view: ViewRange, ordinal: number, length: number): ViewRange {
  const width = view.to - view.from;
  return clampView({ from: ordinal - width / 2, to: ordinal + width / 2 }, length);
}

/**
 * Written chapters to label under the visible range: its first and last
 * written ordinal and the round steps between them, at most eight in all.
 * The plan area past the written limit shows no chapter numbers of its own.
 */
export function viewTicks(view: ViewRange, limit: number): number[] {
  const lo = Math.max(1, Math.ceil(view.from));
  const hi = Math.min(Math.floor(view.to), limit);
  if (hi < lo) return [];
  let step = 1;
  for (let scale = 1; Math.floor((hi - lo) / step) + 1 > 8;) {
    const next = [1, 2, 5].map((m) => m * scale).find((s) => s > step);
    if (next === undefined) scale *= 10;
    else step = next;
  }
  const ticks = [lo];
  for (let n = Math.ceil((lo + 1) / step) * step; n < hi; n += step) if (n - lo >= step * 0.75 && hi - n >= step * 0.75) ticks.push(n);
  if (hi > lo) ticks.push(hi);
  return ticks;
}
