// Text positions of the stage band. Every offset is a UTF-16 unit of the
// newline-normalised text and must never split a surrogate pair, since the
// back end refuses such a list outright.
import type { ChapterMoodSpan, ChapterStage } from "./stageTypes";

export function normalizeNewlines(text: string): string {
  return text.includes("\r") ? text.replace(/\r\n?/g, "\n") : text;
}

export function sameText(a: string, b: string): boolean {
  return normalizeNewlines(a) === normalizeNewlines(b);
}

const isHigh = (u: number) => u >= 0xd800 && u <= 0xdbff;
const isLow = (u: number) => u >= 0xdc00 && u <= 0xdfff;

export function isBoundary(text: string, offset: number): boolean {
  if (!Number.isInteger(offset) || offset < 0 || offset > text.length) return false;
  if (offset === 0 || offset === text.length) return true;
  return !(isHigh(text.charCodeAt(offset - 1)) && isLow(text.charCodeAt(offset)));
}

/** The nearest boundary at or before `offset`, clamped into the text. */
export function snapBack(text: string, offset: number): number {
  const o = Math.max(0, Math.min(text.length, Math.floor(offset)));
  return isBoundary(text, o) ? o : o - 1;
}

/** One character further (dir 1) or back (dir -1), clamped. */
export function stepChar(text: string, offset: number, dir: 1 | -1): number {
  const next = offset + dir;
  if (next <= 0) return 0;
  if (next >= text.length) return text.length;
  return isBoundary(text, next) ? next : next + dir;
}

/** The paragraph holding `offset`, without its line feed. */
export function lineAt(text: string, offset: number): { start: number; end: number } {
  const start = text.lastIndexOf("\n", offset - 1) + 1;
  const lf = text.indexOf("\n", offset);
  return { start, end: lf < 0 ? text.length : lf };
}

/** Mirrors the back end's consistency rules, so the band never sends a list it would refuse. */
export function stagesConsistent(text: string, stages: ChapterStage[]): boolean {
  if (stages.length === 0) return true;
  let at = 0;
  const loneUntitled = stages.length === 1 && stages[0].title === "" && stages[0].endOffset !== 0;
  for (const s of stages) {
    if (s.startOffset !== at || s.endOffset < s.startOffset || !isBoundary(text, s.endOffset)) return false;
    let spanAt = s.startOffset;
    for (const m of s.moods ?? []) {
      if (m.startOffset < spanAt || m.startOffset >= m.endOffset || m.endOffset > s.endOffset) return false;
      if (!isBoundary(text, m.startOffset) || !isBoundary(text, m.endOffset)) return false;
      if (!Number.isInteger(m.intensity) || m.intensity < 1 || m.intensity > 5) return false;
      if (m.manual === false) return false;
      if (m.manual === undefined && s.title === "" && !loneUntitled) return false;
      spanAt = m.endOffset;
    }
    at = s.endOffset;
  }
  return at === text.length;
}

const CHUNK = 256;

/**
 * The one region in which two normalised texts differ: `start` to `oldEnd`
 * in `a` became `start` to `newEnd` in `b`. Both ends lie on character
 * boundaries of both texts.
 */
export function changedRegion(a: string, b: string): { start: number; oldEnd: number; newEnd: number } {
  const limit = Math.min(a.length, b.length);
  // Whole chunks are compared by the engine, which is far quicker than unit by
  // unit in script; the units of the first differing chunk are walked after.
  let prefix = 0;
  while (prefix + CHUNK <= limit && a.slice(prefix, prefix + CHUNK) === b.slice(prefix, prefix + CHUNK)) prefix += CHUNK;
  while (prefix < limit && a.charCodeAt(prefix) === b.charCodeAt(prefix)) prefix++;
  let suffix = 0;
  while (suffix + CHUNK <= limit - prefix && a.slice(a.length - suffix - CHUNK, a.length - suffix) === b.slice(b.length - suffix - CHUNK, b.length - suffix)) {
    suffix += CHUNK;
  }
  while (suffix < limit - prefix && a.charCodeAt(a.length - 1 - suffix) === b.charCodeAt(b.length - 1 - suffix)) suffix++;
  prefix = snapBack(b, prefix);
  while (suffix > 0 && (!isBoundary(a, a.length - suffix) || !isBoundary(b, b.length - suffix))) suffix--;
  return { start: prefix, oldEnd: a.length - suffix, newEnd: b.length - suffix };
}

/**
 * Carries stages from the text they were cut on onto the editor text through
 * the one changed region between the two (common prefix and suffix). Offsets
 * before it stay, offsets after it shift, offsets inside it move to the
 * region's start. None when the result does not fit the new text.
 */
export function carryStages(oldText: string, newText: string, stages: ChapterStage[]): ChapterStage[] | null {
  // No stages fit any text; most chapters have none, and the band asks on every keystroke.
  if (stages.length === 0) return stages;
  const a = normalizeNewlines(oldText);
  const b = normalizeNewlines(newText);
  if (a === b) return stagesConsistent(b, stages) ? stages : null;
  const { start: prefix, oldEnd } = changedRegion(a, b);
  const shift = b.length - a.length;
  // Stages mostly start at a paragraph, so text typed at a boundary joins
  // the stage after it; the end of the text stays the end.
  const map = (p: number) => {
    if (p === a.length) return b.length;
    if (p <= prefix) return p;
    if (p >= oldEnd) return p + shift;
    return prefix;
  };
  const carried: ChapterStage[] = stages.map((s) => {
    const moods: ChapterMoodSpan[] = [];
    for (const m of s.moods ?? []) {
      const span = { ...m, startOffset: map(m.startOffset), endOffset: map(m.endOffset) };
      if (span.startOffset < span.endOffset) moods.push(span);
    }
    return withMoods({ ...s, startOffset: map(s.startOffset), endOffset: map(s.endOffset) }, moods);
  });
  return stagesConsistent(b, carried) ? carried : null;
}

/** The stage with its span list, leaving the key out when empty as the stored form does. */
export function withMoods(stage: ChapterStage, moods: ChapterMoodSpan[]): ChapterStage {
  const { moods: _old, ...rest } = stage;
  void _old;
  return moods.length ? { ...rest, moods } : rest;
}
