// The band's operations on a stage list, measured in editor rows. Each gives
// the whole new list (what save_chapter_stages takes) or null when it does
// not apply. Spans the author draws or cuts carry `manual`: an untitled stage
// keeps only such spans, so dropping a title drops the analysis spans with it.
import { withMoods } from "./stageText";
import type { ChapterMoodSpan, ChapterStage, ReaderMood } from "./stageTypes";

/** The row steps of the editor at one moment (a subset of EditorRows). */
export interface RowSteps {
  /** The start of the row that holds `offset`. */
  rowStart(offset: number): number;
  next(offset: number): number | null;
  previous(offset: number): number | null;
  last(): number;
}

export type Rating = { mood: ReaderMood; intensity: number } | null;

const moodsOf = (s: ChapterStage) => s.moods ?? [];
export const allSpans = (stages: ChapterStage[]) => stages.flatMap(moodsOf);
const blank = (s: ChapterStage) => s.title.trim() === "";

/** Refits `spans` into the stages, each stage keeping what overlaps it (algorithm C). */
export function fitMoods(stages: ChapterStage[], spans: ChapterMoodSpan[], keepAutomaticInUntitled = false): ChapterStage[] {
  const sorted = [...spans].sort((a, b) => a.startOffset - b.startOffset || a.endOffset - b.endOffset);
  return stages.map((s) => {
    let cursor = s.startOffset;
    const out: ChapterMoodSpan[] = [];
    for (const m of sorted) {
      if (m.endOffset <= s.startOffset || m.startOffset >= s.endOffset) continue;
      if (blank(s) && m.manual !== true && !keepAutomaticInUntitled) continue;
      const start = Math.max(m.startOffset, cursor);
      const end = Math.min(m.endOffset, s.endOffset);
      if (start >= end) continue;
      out.push({ ...m, startOffset: start, endOffset: end });
      cursor = end;
    }
    return withMoods(s, out);
  });
}

/** Stage i runs from boundary i to i + 1 of [0, ...inner, length]; then the spans are refitted. */
export function rebuildStages(stages: ChapterStage[], inner: number[], length: number, spans = allSpans(stages)): ChapterStage[] {
  const bounds = [0, ...inner, length];
  const next = stages.map((s, i) => ({ ...s, startOffset: bounds[i], endOffset: bounds[i + 1] }));
  return fitMoods(next, spans, next.length === 1 && blank(next[0]));
}

/** Joins runs of untitled stages without a frame; nothing titled, framed or rated left means no structure. */
export function tidyStages(stages: ChapterStage[], spans: ChapterMoodSpan[]): ChapterStage[] {
  const out: ChapterStage[] = [];
  for (const s of stages) {
    const prev = out[out.length - 1];
    if (prev && s.title === "" && s.frameId === undefined && prev.title === "" && prev.frameId === undefined) {
      out[out.length - 1] = { ...prev, endOffset: s.endOffset };
    } else {
      out.push(s);
    }
  }
  const fitted = fitMoods(out, spans);
  return fitted.some((s) => !blank(s) || s.frameId !== undefined || moodsOf(s).length > 0) ? fitted : [];
}

/** The list the band lays out: the stages, or one untitled stage over the whole text (never stored). */
export function shownStages(stages: ChapterStage[], length: number): ChapterStage[] {
  return stages.length > 0 ? stages : [{ title: "", startOffset: 0, endOffset: length }];
}

/** A new stage named `title` over [start, end), the rows the menu was opened on. */
export function addStage(stages: ChapterStage[], text: string, start: number, end: number, title: string): ChapterStage[] {
  const list = shownStages(stages, text.length);
  const before = list.filter((s) => s.startOffset < start).map((s) => ({ ...s, endOffset: Math.min(s.endOffset, start) }));
  const after = list
    .filter((s) => s.endOffset > end || (s.startOffset === end && end > start))
    .map((s) => ({ ...s, startOffset: Math.max(s.startOffset, end) }));
  if (end === text.length && text.endsWith("\n") && after.length === 0) {
    after.push({ ...list[list.length - 1], startOffset: end, endOffset: end });
  }
  const added: ChapterStage = { title: title.trim(), startOffset: start, endOffset: end };
  const exact = list.filter((s) => s.startOffset === start && s.endOffset === end);
  if (exact.length === 1) {
    if (exact[0].frameId !== undefined) added.frameId = exact[0].frameId;
    if (exact[0].slotKey !== undefined) added.slotKey = exact[0].slotKey;
  }
  const cover = list.filter((s) => s.startOffset <= start && s.endOffset >= end);
  if (cover.length === 1) {
    if (cover[0].emotion !== undefined) added.emotion = cover[0].emotion;
    if (cover[0].intensity !== undefined) added.intensity = cover[0].intensity;
  }
  const kept = new Set(before.flatMap((s) => (s.frameId !== undefined ? [s.frameId] : [])));
  const later = after.map((s) => {
    if (s.frameId === undefined || !kept.has(s.frameId)) return s;
    const { frameId: _f, slotKey: _k, ...rest } = s;
    return rest;
  });
  return tidyStages([...before, added, ...later], allSpans(list));
}

/** "删除结构": the stage loses its title; a folded one goes, or loses its frame too. */
export function unnameStage(stages: ChapterStage[], index: number): ChapterStage[] | null {
  const s = stages[index];
  if (!s || blank(s)) return null;
  let next: ChapterStage[];
  if (s.collapsed === true) {
    const { frameId: _f, slotKey: _k, collapsed: _c, ...rest } = s;
    next = s.startOffset === s.endOffset ? stages.filter((_, i) => i !== index) : stages.map((x, i) => (i === index ? { ...rest, title: "" } : x));
  } else {
    next = stages.map((x, i) => (i === index ? { ...x, title: "" } : x));
  }
  return tidyStages(next, allSpans(stages));
}

/** What a merge of the selected stages takes in besides them (for the dialog's warning). */
export function mergeRunExtras(stages: ChapterStage[], selected: number[]): { unselected: number; untitled: number } {
  const picked = [...new Set(selected)].sort((a, b) => a - b);
  let unselected = 0;
  let untitled = 0;
  for (let i = picked[0]; i <= picked[picked.length - 1]; i++) {
    if (picked.includes(i)) continue;
    if (blank(stages[i])) untitled++;
    else unselected++;
  }
  return { unselected, untitled };
}

/** A mood block: touching spans of one rating, across stages too. */
export interface MoodBlock {
  startOffset: number;
  endOffset: number;
  mood: ReaderMood;
  intensity: number;
}

export function moodBlocks(stages: ChapterStage[]): MoodBlock[] {
  const out: MoodBlock[] = [];
  for (const m of allSpans(stages)) {
    const prev = out[out.length - 1];
    if (prev && prev.endOffset === m.startOffset && prev.mood === m.mood && prev.intensity === m.intensity) prev.endOffset = m.endOffset;
    else out.push({ startOffset: m.startOffset, endOffset: m.endOffset, mood: m.mood, intensity: m.intensity });
  }
  return out;
}

/** Rates [start, end) inside stage i: spans there keep only their parts outside it. */
export function rateMoodRange(stages: ChapterStage[], index: number, start: number, end: number, rating: Rating): ChapterStage[] {
  const s = stages[index];
  if (!s) return stages;
  const a = Math.max(start, s.startOffset);
  const b = Math.min(end, s.endOffset);
  if (a >= b) return stages;
  const moods: ChapterMoodSpan[] = [];
  for (const m of moodsOf(s)) {
    if (m.endOffset <= a || m.startOffset >= b) {
      moods.push(m);
      continue;
    }
    if (m.startOffset < a) moods.push({ ...m, endOffset: a, manual: true });
    if (m.endOffset > b) moods.push({ ...m, startOffset: b, manual: true });
  }
  if (rating) moods.push({ startOffset: a, endOffset: b, mood: rating.mood, intensity: rating.intensity, manual: true });
  moods.sort((x, y) => x.startOffset - y.startOffset);
  return stages.map((x, i) => (i === index ? withMoods(x, moods) : x));
}

export function applyMoodRatings(stages: ChapterStage[], ratings: { start: number; end: number; rating: Rating }[]): ChapterStage[] {
  let out = stages;
  for (const { start, end, rating } of ratings) {
    out.forEach((s, i) => {
      if (s.startOffset < end && s.endOffset > start) out = rateMoodRange(out, i, start, end, rating);
    });
  }
  return out;
}

/** Each cleared block takes the rating of the nearest kept block before it (else the first kept one). */
export function clearMoodBlocks(stages: ChapterStage[], starts: number[]): ChapterStage[] | null {
  const blocks = moodBlocks(stages);
  const cleared = new Set(starts);
  if (!blocks.some((b) => cleared.has(b.startOffset))) return null;
  const kept = blocks.filter((b) => !cleared.has(b.startOffset));
  const ratings = blocks
    .filter((b) => cleared.has(b.startOffset))
    .map((b) => {
      const before = kept.filter((k) => k.endOffset <= b.startOffset).pop();
      const from = before ?? kept[0];
      return { start: b.startOffset, end: b.endOffset, rating: from ? { mood: from.mood, intensity: from.intensity } : null };
    });
  return applyMoodRatings(stages, ratings);
}

/** One rating over the range from the first to the last selected block. */
export function mergeMoodBlocks(stages: ChapterStage[], starts: number[], rating: Rating): ChapterStage[] | null {
  const blocks = moodBlocks(stages);
  const picked = [...new Set(starts)].map((s) => blocks.find((b) => b.startOffset === s));
  if (picked.length < 2 || picked.some((b) => !b)) return null;
  const start = Math.min(...picked.map((b) => b!.startOffset));
  const end = Math.max(...picked.map((b) => b!.endOffset));
  return applyMoodRatings(stages, [{ start, end, rating }]);
}

/** What a mood merge covers besides the selected blocks (for the dialog's warning). */
export function moodMergeExtras(stages: ChapterStage[], starts: number[]): { unselected: number; unmarked: number } {
  const blocks = moodBlocks(stages);
  const start = Math.min(...starts);
  const end = Math.max(...starts.map((s) => blocks.find((b) => b.startOffset === s)?.endOffset ?? s));
  const inside = blocks.filter((b) => b.startOffset >= start && b.endOffset <= end);
  let unmarked = 0;
  for (let i = 1; i < inside.length; i++) if (inside[i].startOffset > inside[i - 1].endOffset) unmarked++;
  return { unselected: inside.filter((b) => !starts.includes(b.startOffset)).length, unmarked };
}

/** A stage that shows only its marker: titled, folded, and without visible text. */
export function isFolded(stage: ChapterStage, text: string): boolean {
  return stage.collapsed === true && stage.title !== "" && text.slice(stage.startOffset, stage.endOffset).trim() === "";
}

/**
 * Moves the boundary before stage t to the row start `target`, inside the run
 * of unfolded stages around it; every stage of the run keeps at least one row,
 * so boundaries it reaches are pushed a row further each.
 */
export function moveStageBoundary(stages: ChapterStage[], text: string, t: number, target: number, rows: RowSteps): ChapterStage[] | null {
  if (t < 1 || t >= stages.length || isFolded(stages[t - 1], text) || isFolded(stages[t], text)) return null;
  let a = t - 1;
  while (a > 0 && !isFolded(stages[a - 1], text)) a--;
  let o = t;
  while (o + 1 < stages.length && !isFolded(stages[o + 1], text)) o++;
  const step = (from: number | null, n: number, dir: "next" | "previous"): number | null => {
    let at = from;
    for (let i = 0; i < n && at !== null; i++) at = rows[dir](at);
    return at;
  };
  const low = step(rows.rowStart(stages[a].startOffset), t - a, "next");
  const top = o === stages.length - 1 ? rows.last() : rows.previous(stages[o].endOffset);
  const high = step(top, o - t, "previous");
  if (low === null || high === null || low > high) return null;
  const bounds = stages.map((s) => s.startOffset);
  bounds[t] = Math.min(high, Math.max(low, rows.rowStart(target)));
  for (let k = t + 1; k <= o; k++) if (bounds[k] <= bounds[k - 1]) bounds[k] = rows.next(bounds[k - 1]) ?? bounds[k - 1];
  for (let k = t - 1; k > a; k--) if (bounds[k] >= bounds[k + 1]) bounds[k] = rows.previous(bounds[k + 1]) ?? bounds[k + 1];
  const moved = rebuildStages(stages, bounds.slice(1), text.length);
  return moved;
}

/** A part of the mood track around a junction: a stretch with its rating, or none. */
interface MoodPart {
  start: number;
  end: number;
  rating: Rating;
}

/** The parts of one stage: its spans and the unmarked stretches between them. */
function stageParts(s: ChapterStage): MoodPart[] {
  const parts: MoodPart[] = [];
  let at = s.startOffset;
  for (const m of moodsOf(s)) {
    if (m.startOffset > at) parts.push({ start: at, end: m.startOffset, rating: null });
    parts.push({ start: m.startOffset, end: m.endOffset, rating: { mood: m.mood, intensity: m.intensity } });
    at = m.endOffset;
  }
  if (s.endOffset > at) parts.push({ start: at, end: s.endOffset, rating: null });
  return parts;
}

/**
 * The parts that take part in moving the mood junction at `offset`, and how
 * far it may go: inside one stage its parts; across a stage boundary the two
 * blocks that meet there. Every part keeps at least one row.
 */
export function moodJunction(
  stages: ChapterStage[],
  text: string,
  offset: number,
  rows: RowSteps,
): { parts: MoodPart[]; j: number; low: number; high: number } | null {
  const inside = stages.find((s) => s.startOffset < offset && offset < s.endOffset);
  let parts: MoodPart[];
  if (inside) {
    parts = stageParts(inside);
  } else {
    const blocks = moodBlocks(stages);
    const before = blocks.find((b) => b.endOffset === offset);
    const after = blocks.find((b) => b.startOffset === offset);
    if (!before || !after) return null;
    parts = [before, after].map((b) => ({ start: b.startOffset, end: b.endOffset, rating: { mood: b.mood, intensity: b.intensity } }));
  }
  const j = parts.findIndex((p) => p.start === offset);
  if (j < 1) return null;
  let low: number | null = rows.rowStart(parts[0].start);
  for (let i = 0; i < j && low !== null; i++) low = rows.next(low);
  const end = parts[parts.length - 1].end;
  let high: number | null = end === text.length ? rows.last() : rows.rowStart(end) === end ? rows.previous(end) : rows.rowStart(end);
  for (let i = j + 1; i < parts.length && high !== null; i++) high = rows.previous(high);
  if (low === null || high === null || low > high) return null;
  return { parts, j, low, high };
}

/** Moves the mood junction at `offset` to the row start `target`; the parts whose range changed are rated again. */
export function moveMoodBoundary(stages: ChapterStage[], text: string, offset: number, target: number, rows: RowSteps): ChapterStage[] | null {
  const at = moodJunction(stages, text, offset, rows);
  if (!at) return null;
  const { parts, j, low, high } = at;
  const bounds = [...parts.map((p) => p.start), parts[parts.length - 1].end];
  bounds[j] = Math.min(high, Math.max(low, rows.rowStart(target)));
  for (let k = j + 1; k < parts.length; k++) if (bounds[k] <= bounds[k - 1]) bounds[k] = rows.next(bounds[k - 1]) ?? bounds[k - 1];
  for (let k = j - 1; k > 0; k--) if (bounds[k] >= bounds[k + 1]) bounds[k] = rows.previous(bounds[k + 1]) ?? bounds[k + 1];
  const changed = parts.flatMap((p, k) =>
    bounds[k] !== p.start || bounds[k + 1] !== p.end ? [{ start: bounds[k], end: bounds[k + 1], rating: p.rating }] : [],
  );
  return changed.length ? applyMoodRatings(stages, changed) : null;
}
