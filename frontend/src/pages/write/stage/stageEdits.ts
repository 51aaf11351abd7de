// The author's edits of a stage list. Each takes the band's copy of the
// list on the (newline-normalised) editor text and gives the whole new list,
// which is what save_chapter_stages takes; null means the edit does not
// apply here. Spans the author draws or cuts carry `manual`, because an
// untitled stage among several may only hold such spans.
import { isBoundary, lineAt, snapBack, stepChar, withMoods } from "./stageText";
import type { ChapterMoodSpan, ChapterStage, FrameMerge, ReaderMood } from "./stageTypes";

const moodsOf = (s: ChapterStage) => s.moods ?? [];
const authored = (m: ChapterMoodSpan): ChapterMoodSpan => ({ ...m, manual: true });

/** The spans of `moods` clipped to [start, end), empty pieces dropped. */
function clip(moods: ChapterMoodSpan[], start: number, end: number, mark: boolean): ChapterMoodSpan[] {
  const out: ChapterMoodSpan[] = [];
  for (const m of moods) {
    const s = Math.max(m.startOffset, start);
    const e = Math.min(m.endOffset, end);
    if (s >= e) continue;
    const cut = s !== m.startOffset || e !== m.endOffset;
    const span = { ...m, startOffset: s, endOffset: e };
    out.push(cut || mark ? authored(span) : span);
  }
  return out;
}

/** Keeps an untitled stage among several from holding analysis spans it may not hold. */
function settle(stages: ChapterStage[]): ChapterStage[] {
  if (stages.length < 2) return stages;
  return stages.map((s) => (s.title === "" && moodsOf(s).some((m) => m.manual !== true) ? withMoods(s, moodsOf(s).map(authored)) : s));
}

export function stageAt(stages: ChapterStage[], offset: number): number {
  const i = stages.findIndex((s) => offset >= s.startOffset && offset < s.endOffset);
  return i >= 0 ? i : stages.length - 1;
}

export function renameStage(stages: ChapterStage[], index: number, title: string): ChapterStage[] | null {
  if (!stages[index]) return null;
  return stages.map((s, i) => (i === index ? { ...s, title: title.trim() } : s));
}

/**
 * Starts a new stage named `title` at the line holding `offset`; on a text
 * without stages the text before it becomes an untitled stage.
 */
export function addStageAt(text: string, stages: ChapterStage[], offset: number, title: string): ChapterStage[] | null {
  const at = lineAt(text, snapBack(text, offset)).start;
  const name = title.trim();
  if (stages.length === 0) {
    const added: ChapterStage = { title: name, startOffset: at, endOffset: text.length };
    return at === 0 ? [added] : [{ title: "", startOffset: 0, endOffset: at }, added];
  }
  const i = stageAt(stages, at);
  const host = stages[i];
  if (at <= host.startOffset || at >= host.endOffset) return null;
  const first = withMoods({ ...host, endOffset: at }, clip(moodsOf(host), host.startOffset, at, false));
  const second = withMoods({ title: name, startOffset: at, endOffset: host.endOffset }, clip(moodsOf(host), at, host.endOffset, false));
  return settle([...stages.slice(0, i), first, second, ...stages.slice(i + 1)]);
}

/** Removes a stage; its range and spans go to the stage before it (the next one for the first). */
export function deleteStage(stages: ChapterStage[], index: number): ChapterStage[] | null {
  const gone = stages[index];
  if (!gone) return null;
  if (stages.length === 1) return [];
  const into = index > 0 ? index - 1 : 1;
  const host = stages[into];
  const moods = into < index ? [...moodsOf(host), ...moodsOf(gone)] : [...moodsOf(gone), ...moodsOf(host)];
  const merged = withMoods({ ...host, startOffset: Math.min(host.startOffset, gone.startOffset), endOffset: Math.max(host.endOffset, gone.endOffset) }, moods);
  const out = stages.filter((_, i) => i !== index);
  out[into < index ? into : 0] = merged;
  return settle(out);
}

/**
 * Merges the run from the first to the last selected stage into one named
 * `title` that keeps the first stage's frame and slot; the later frames of
 * the run travel as the frame merge so their notes are kept.
 */
export function mergeStages(stages: ChapterStage[], selected: number[], title: string): { stages: ChapterStage[]; frameMerge?: FrameMerge } | null {
  const picked = [...new Set(selected)].sort((a, b) => a - b);
  if (picked.length < 2 || picked.some((i) => !stages[i] || stages[i].title === "")) return null;
  const from = picked[0];
  const to = picked[picked.length - 1];
  const run = stages.slice(from, to + 1);
  const first = run[0];
  const merged: ChapterStage = withMoods(
    {
      ...(first.slotKey !== undefined ? { slotKey: first.slotKey } : {}),
      ...(first.frameId !== undefined ? { frameId: first.frameId } : {}),
      title: title.trim(),
      startOffset: first.startOffset,
      endOffset: run[run.length - 1].endOffset,
      ...(first.emotion !== undefined ? { emotion: first.emotion } : {}),
      ...(first.intensity !== undefined ? { intensity: first.intensity } : {}),
    },
    run.flatMap(moodsOf),
  );
  const out = [...stages.slice(0, from), merged, ...stages.slice(to + 1)];
  const later = run.slice(1).flatMap((s) => (s.frameId !== undefined ? [s.frameId] : []));
  if (first.frameId !== undefined && later.length > 0) return { stages: out, frameMerge: { into: first.frameId, from: later } };
  return { stages: out };
}

/** Moves the boundary after stage `index` to `offset` (kept within the two stages it separates). */
export function moveBoundary(text: string, stages: ChapterStage[], index: number, offset: number): ChapterStage[] | null {
  const left = stages[index];
  const right = stages[index + 1];
  if (!left || !right) return null;
  const at = snapBack(text, Math.max(left.startOffset, Math.min(right.endOffset, offset)));
  if (at === left.endOffset || !isBoundary(text, at)) return null;
  const out = [...stages];
  out[index] = withMoods({ ...left, endOffset: at }, clip(moodsOf(left), left.startOffset, at, false));
  out[index + 1] = withMoods({ ...right, startOffset: at }, clip(moodsOf(right), at, right.endOffset, false));
  return settle(out);
}

export type BoundaryKey = "ArrowLeft" | "ArrowRight" | "ArrowUp" | "ArrowDown" | "Home" | "End";

/** The boundary move a key asks for: one character, or to the far end of either stage. */
export function boundaryKeyTarget(text: string, stages: ChapterStage[], index: number, key: BoundaryKey): number | null {
  const left = stages[index];
  const right = stages[index + 1];
  if (!left || !right) return null;
  const at = left.endOffset;
  switch (key) {
    case "ArrowLeft":
    case "ArrowUp":
      return stepChar(text, at, -1);
    case "ArrowRight":
    case "ArrowDown":
      return stepChar(text, at, 1);
    case "Home":
      return left.startOffset;
    case "End":
      return right.endOffset;
  }
}

/** Draws a span over the line at `offset`, inside its stage and between the spans already there. */
export function addMoodAtLine(text: string, stages: ChapterStage[], offset: number, mood: ReaderMood, intensity: number): ChapterStage[] | null {
  const line = lineAt(text, snapBack(text, offset));
  const i = stageAt(stages, line.start);
  const stage = stages[i];
  if (!stage) return null;
  let start = Math.max(line.start, stage.startOffset);
  let end = Math.min(line.end, stage.endOffset);
  for (const m of moodsOf(stage)) {
    if (m.endOffset <= start || m.startOffset >= end) continue;
    if (m.startOffset <= start) start = m.endOffset;
    else end = m.startOffset;
  }
  if (start >= end) return null;
  const span: ChapterMoodSpan = { startOffset: start, endOffset: end, mood, intensity, manual: true };
  const moods = [...moodsOf(stage), span].sort((a, b) => a.startOffset - b.startOffset);
  return stages.map((s, k) => (k === i ? withMoods(s, moods) : s));
}

/** Cuts the span that runs over the start of the line at `offset` into two there. */
export function splitMoodAtLine(text: string, stages: ChapterStage[], offset: number): ChapterStage[] | null {
  const at = lineAt(text, snapBack(text, offset)).start;
  for (let i = 0; i < stages.length; i++) {
    const moods = moodsOf(stages[i]);
    const k = moods.findIndex((m) => m.startOffset < at && at < m.endOffset);
    if (k < 0) continue;
    const m = moods[k];
    const parts = [authored({ ...m, endOffset: at }), authored({ ...m, startOffset: at })];
    const next = [...moods.slice(0, k), ...parts, ...moods.slice(k + 1)];
    return stages.map((s, j) => (j === i ? withMoods(s, next) : s));
  }
  return null;
}

export function editMood(
  stages: ChapterStage[],
  stageIndex: number,
  spanIndex: number,
  change: { mood?: ReaderMood; intensity?: number },
): ChapterStage[] | null {
  const span = stages[stageIndex]?.moods?.[spanIndex];
  if (!span) return null;
  const moods = moodsOf(stages[stageIndex]).map((m, k) => (k === spanIndex ? authored({ ...m, ...change }) : m));
  return stages.map((s, j) => (j === stageIndex ? withMoods(s, moods) : s));
}

export function clearMood(stages: ChapterStage[], stageIndex: number, spanIndex: number): ChapterStage[] | null {
  if (!stages[stageIndex]?.moods?.[spanIndex]) return null;
  const moods = moodsOf(stages[stageIndex]).filter((_, k) => k !== spanIndex);
  return stages.map((s, j) => (j === stageIndex ? withMoods(s, moods) : s));
}

/** Joins the selected spans of one stage (two or more) into one span with the first span's mood. */
export function mergeMoods(stages: ChapterStage[], stageIndex: number, spans: number[]): ChapterStage[] | null {
  const moods = stages[stageIndex]?.moods ?? [];
  const picked = [...new Set(spans)].sort((a, b) => a - b);
  if (picked.length < 2 || picked.some((k) => !moods[k])) return null;
  const first = moods[picked[0]];
  const last = moods[picked[picked.length - 1]];
  const joined = authored({ ...first, endOffset: last.endOffset, intensity: Math.max(...picked.map((k) => moods[k].intensity)) });
  const next = [...moods.slice(0, picked[0]), joined, ...moods.slice(picked[picked.length - 1] + 1)];
  return stages.map((s, j) => (j === stageIndex ? withMoods(s, next) : s));
}

/** Opens a folded stage for writing; this travels with the next chapter save. */
export function openCollapsed(stages: ChapterStage[], index: number): ChapterStage[] | null {
  if (stages[index]?.collapsed !== true) return null;
  return stages.map((s, i) => (i === index ? { ...s, collapsed: false } : s));
}

/** The frame id the back end gives a titled stage without one, so notes pair up before the answer. */
export function legacyFrameId(stages: ChapterStage[], index: number): string | undefined {
  const s = stages[index];
  if (!s || s.frameId !== undefined) return s?.frameId;
  if (s.title === "") return undefined;
  return `legacy:${index}:${s.startOffset}:${s.endOffset}:${s.title}`;
}

/** Field by field, as the band decides whether an edit changed anything. */
export function sameStageList(a: ChapterStage[], b: ChapterStage[]): boolean {
  if (a.length !== b.length) return false;
  return a.every((s, i) => {
    const t = b[i];
    const ma = moodsOf(s);
    const mb = moodsOf(t);
    return (
      s.title === t.title &&
      s.startOffset === t.startOffset &&
      s.endOffset === t.endOffset &&
      s.frameId === t.frameId &&
      s.slotKey === t.slotKey &&
      s.collapsed === t.collapsed &&
      s.emotion === t.emotion &&
      s.intensity === t.intensity &&
      ma.length === mb.length &&
      ma.every(
        (m, k) =>
          m.startOffset === mb[k].startOffset &&
          m.endOffset === mb[k].endOffset &&
          m.mood === mb[k].mood &&
          m.intensity === mb[k].intensity &&
          m.manual === mb[k].manual &&
          m.reactionVersion === mb[k].reactionVersion,
      )
    );
  });
}
