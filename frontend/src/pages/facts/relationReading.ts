import type {
  Affinity,
  FactRow,
  FactsRelations,
  RelationAuthorEdit,
  RelationChange,
  RelationChapter,
  RelationEvidence,
  RelationTrack,
} from "../../bridge/wireFacts";
import { KINDS, LEVEL_NAMES, levelOfLabel, normalised } from "./relationKinds";
import { analysed, changesAsOf, countingReadings, passagesByChapter, type Passage, type Reading } from "./relationPassages";
import { bareTitle } from "./timelineModel";

export { COOPERATION, FIGHT, LEVELS, LEVEL_NAMES, insincere, levelOfLabel, normalised } from "./relationKinds";
export {
  analysed,
  anchored,
  changesAsOf,
  countingReadings,
  hasContent,
  oneSided,
  passagesByChapter,
  readPassage,
  type ChangeAsOf,
  type Passage,
  type Reading,
} from "./relationPassages";

/**
 * Reads a pair's relation history into state frames (the author's keyframes
 * and the states read from quoted passages) and those into the state bars the
 * timeline draws.
 */

/** An alliance or truce read from a change's first passage always starts a new state. */
function milestoneOf(change: RelationChange, e: RelationEvidence): "alliance" | "truce" | null {
  if (change.evidence[0]?.id !== e.id) return null;
  const n = normalised(change.label);
  for (const key of ["alliance", "truce"] as const) {
    const kind = KINDS.find((k) => k.key === key);
    if (kind && kind.namePattern.test(n) && (kind.proof.test(e.quote) || change.source === "author")) return key;
  }
  return null;
}

export interface Mark {
  at: number;
  stop: number | null;
  label: string;
  stateLabel: string;
  affinity: Affinity | null;
  chapterId: number | null;
  edit: RelationAuthorEdit | null;
  planned: boolean;
  stateSegment: boolean;
  planId?: number | null;
  note?: string;
  /** The card's own relation note a mark of its summary row was read from. */
  row?: FactRow;
}

export interface Frame {
  source: "ai" | "author";
  at: number;
  chapterId: number | null;
  level: Affinity | null;
  label: string;
  stateLabel: string;
  until: number | null;
  edit: RelationAuthorEdit | null;
  inferred: boolean;
  hasLinks: boolean;
  milestone: "alliance" | "truce" | null;
  /** The passage an AI frame is read from. */
  evidenceId: number | null;
}

/** The AI frame of a chapter: its last anchored passage that tells a level. */
function aiFrame(chapter: RelationChapter, passages: readonly { change: RelationChange; e: Passage }[]): Frame | null {
  const counting = countingReadings(passages);
  const last = [...passages].reverse().find(({ e }) => counting.has(e.id));
  if (!last) return null;
  const { change, e } = last;
  const reading = counting.get(e.id) as Reading;
  const level = reading.level as Affinity;
  const inferred = reading.inferred;
  const own = levelOfLabel(reading.label, change.relationKey);
  return {
    source: "ai",
    at: chapter.ordinal,
    chapterId: chapter.id,
    level,
    label: inferred || own === level ? reading.label : LEVEL_NAMES[level],
    stateLabel: inferred ? change.label : LEVEL_NAMES[level],
    until: null,
    edit: null,
    inferred,
    hasLinks: false,
    milestone: milestoneOf(change, e),
    evidenceId: e.id,
  };
}

/** The state frames of a track with history, in chapter order, up to the last written chapter. */
export function relationFrames(track: RelationTrack, answer: FactsRelations): Frame[] {
  const history = track.history;
  if (!history) return [];
  const end = answer.lastWrittenOrdinal ?? 0;
  const byId = new Map(answer.chapters.map((c) => [c.id, c]));
  const edits = history.authorEdits ?? [];
  const replaced = new Set(edits.filter((e) => e.chapterId !== null && e.replacesChapterId !== undefined).map((e) => e.replacesChapterId));
  const frames = new Map<number, Frame>();
  const passages = passagesByChapter(changesAsOf(history.changes, answer.chapters, end), answer.chapters, end);
  for (const chapter of answer.chapters) {
    if (chapter.ordinal > end || replaced.has(chapter.id) || !analysed(chapter)) continue;
    const frame = aiFrame(chapter, passages.get(chapter.id) ?? []);
    if (frame) frames.set(chapter.ordinal, frame);
  }
  const first = answer.chapters.find((c) => c.ordinal === 1);
  for (const edit of edits) {
    const chapter = edit.chapterId !== null ? byId.get(edit.chapterId) : edit.links?.length ? first : undefined;
    if (!chapter || chapter.ordinal > end) continue;
    if (edit.chapterId === null && frames.get(chapter.ordinal)?.source === "author") continue;
    const links = edit.links ?? [];
    const untils = links.map((l) => (typeof l.untilChapter === "number" ? byId.get(l.untilChapter)?.ordinal : undefined));
    const until = links.length > 0 && untils.every((u) => u !== undefined) ? Math.max(chapter.ordinal, ...(untils as number[])) : null;
    frames.set(chapter.ordinal, {
      source: "author",
      at: chapter.ordinal,
      chapterId: edit.chapterId,
      level: edit.affinity ?? levelOfLabel(edit.label),
      label: edit.label,
      stateLabel: edit.label,
      until,
      edit,
      inferred: false,
      hasLinks: links.length > 0,
      milestone: null,
      evidenceId: null,
    });
  }
  const kept: Frame[] = [];
  for (const f of [...frames.values()].sort((a, b) => a.at - b.at)) {
    const prev = kept[kept.length - 1];
    if (f.source === "ai" && f.milestone === null && prev && prev.level === f.level) {
      if (prev.source === "author" && (prev.until === null || prev.until >= f.at)) continue;
      if (prev.source === "ai" && prev.label === f.label && prev.inferred === f.inferred) continue;
    }
    kept.push(f);
  }
  return kept;
}

export interface Span {
  frame: Frame;
  from: number;
  to: number;
  /** The first author frame also covers the chapters before it. */
  extended: boolean;
}

/** The stretch of chapters each frame holds over, up to the last written chapter `end`; empty ones are left out. */
export function spans(frames: readonly Frame[], end: number): Span[] {
  const out: Span[] = [];
  frames.forEach((frame, i) => {
    const extended = i === 0 && frame.source === "author" && !frame.hasLinks && frame.at > 1;
    const from = extended ? 0.5 : frame.at;
    let to = frames[i + 1]?.at ?? end + 0.5;
    if (frame.source === "author" && frame.until !== null) to = Math.min(to, frame.until + 0.5);
    if (to > from) out.push({ frame, from, to, extended });
  });
  return out;
}

/** The frame that holds at position n: the last one at or before it unless it ended, else a leading author frame without links. */
export function frameInForce(frames: readonly Frame[], n: number): Frame | null {
  if (n < 1) return null;
  const before = frames.filter((f) => f.at <= n);
  const last = before[before.length - 1];
  if (last) return last.source === "author" && last.until !== null && last.until < n ? null : last;
  const first = frames[0];
  return first && first.source === "author" && !first.hasLinks ? first : null;
}

export interface Run {
  steps: { ordinal: number; level: Affinity }[];
  /** Where the run ends: the end of its last span. */
  to: number;
}

/**
 * Consecutive spans with a level make a run, a new step at each change of
 * level; the stretches no span with a level covers, from 0.5 to end + 0.5, are gaps.
 */
export function runsAndGaps(all: readonly Span[], end: number): { runs: Run[]; gaps: { from: number; to: number }[] } {
  const runs: Run[] = [];
  const gaps: { from: number; to: number }[] = [];
  let run: Run | null = null;
  let covered = 0.5;
  let last: Span | null = null;
  for (const span of all) {
    const level = span.frame.level;
    if (level === null) {
      run = null;
      last = span;
      continue;
    }
    if (span.from > covered) gaps.push({ from: covered, to: span.from });
    covered = Math.max(covered, span.to);
    // The extended beginning covers its chapters but starts no run.
    const start = span.extended ? span.frame.at : span.from;
    if (run && last && last.to === span.from) {
      if (run.steps[run.steps.length - 1].level !== level) run.steps.push({ ordinal: start, level });
      run.to = span.to;
    } else {
      run = { steps: [{ ordinal: start, level }], to: span.to };
      runs.push(run);
    }
    last = span;
  }
  if (covered < end + 0.5) gaps.push({ from: covered, to: end + 0.5 });
  return { runs, gaps };
}

/** The marks of a track: state bars from its history with its planned marks, or its own marks. */
export function trackMarks(track: RelationTrack, answer: FactsRelations): Mark[] {
  const own = (m: RelationTrack["marks"][number]): Mark => ({
    at: m.at,
    stop: null,
    label: m.label,
    stateLabel: m.label,
    affinity: m.affinity,
    chapterId: m.chapterId,
    edit: m.edit,
    planned: m.planned,
    stateSegment: false,
    planId: m.planId,
    note: m.note,
  });
  if (!track.history) return track.marks.map(own).sort(byPlace);
  const end = (answer.lastWrittenOrdinal ?? 0) + 0.5;
  const frames = relationFrames(track, answer);
  const out: Mark[] = spans(frames, answer.lastWrittenOrdinal ?? 0).map(({ frame: f, from, to, extended }) => ({
    at: extended || (f.source === "author" && f.chapterId === null) ? 0 : Math.ceil(from),
    stop: to < end ? Math.ceil(to) : f.source === "author" && f.until !== null ? f.until + 1 : null,
    label: f.label,
    stateLabel: f.stateLabel,
    affinity: f.level,
    chapterId: f.chapterId,
    edit: f.edit,
    planned: false,
    stateSegment: true,
  }));
  for (const m of track.marks) if (m.planned || (frames.length === 0 && m.at === 0)) out.push(own(m));
  return out.sort(byPlace);
}

const byPlace = (a: Mark, b: Mark) => a.at - b.at || Number(a.planned) - Number(b.planned);

/** A one-sided change in words, read from a to b or mirrored; identities say who is what to whom. */
export function oneSidedWording(change: Pick<RelationChange, "kind" | "direction" | "label">, a: string, b: string): string {
  const [from, to] = change.direction === "bToA" ? [b, a] : [a, b];
  return change.kind === "identity" ? `${to}是${from}的${change.label}` : `${from} → ${to} · ${change.label}`;
}

/** A chapter in words, or what stands in for one that is gone. */
export function chapterWording(chapter: Pick<RelationChapter, "ordinal" | "title"> | undefined, unit: string, script: boolean): string {
  if (!chapter) return script ? "剧集已移除" : "章节已移除";
  const title = bareTitle(chapter.title);
  return title ? `第 ${chapter.ordinal} ${unit} · ${title}` : `第 ${chapter.ordinal} ${unit}`;
}

/** Where a passage lies in a chapter's text: its stored range while the text there is still the quote, else the quote's only occurrence. */
export function anchorPassage(text: string, e: Pick<RelationEvidence, "quote" | "start" | "end">): [number, number] | null {
  const t = text.replace(/\r\n?/g, "\n");
  if (!e.quote) return null;
  if (e.start !== null && e.end !== null && e.start >= 0 && t.slice(e.start, e.end) === e.quote) return [e.start, e.end];
  const first = t.indexOf(e.quote);
  if (first < 0 || t.indexOf(e.quote, first + 1) >= 0) return null;
  return [first, first + e.quote.length];
}
