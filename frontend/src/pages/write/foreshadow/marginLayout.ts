// The chapter margin's geometry and words, kept apart from the DOM: the notes
// made of the located records, where each note stands beside its passage,
// the lane's height, the underline segments, and what each note says.
import type { DueDate } from "../../../bridge/wireForeshadow";
import type { ChapterNumbering, ClueRecord, MarginRecords, RevealEntry, RevealRecord } from "./tracking";

export const NOTE_GAP = 8;
export const NOTE_LIFT = 15;
export const UNMEASURED_NOTE = 64;
export const UNMEASURED_MISSING = 38;

/** One screen line of a passage, in the writing area's coordinates. */
export interface Segment {
  key: string;
  kind: "clue" | "reveal";
  left: number;
  right: number;
  y: number;
}

export interface HitBox {
  key: string;
  left: number;
  right: number;
  top: number;
  bottom: number;
}

export interface ClueNote {
  kind: "clue";
  key: string;
  clueId: number;
  /** The topmost located passage; the note stands beside it. */
  record: ClueRecord;
  passages: ClueRecord[];
  /** The union over the passages; an entry with a located reveal passage wins. */
  reveals: RevealEntry[];
  y: number;
}

export interface RevealNote {
  kind: "reveal";
  key: string;
  record: RevealRecord;
  y: number;
}

export type Note = ClueNote | RevealNote;
export type Placed<N extends Note = Note> = N & { top: number; height: number; connector: boolean };

export const clueKey = (clueId: number) => `clue:${clueId}`;
export const revealKey = (revealId: number) => `reveal:${revealId}`;

/** The measures of one rectangle of a passage's range. */
export interface LineRect {
  top: number;
  bottom: number;
  left: number;
  right: number;
  /** Top of the rectangle's row in its paragraph's line grid, and the row's height. */
  rowTop: number;
  rowHeight: number;
}

export interface AreaMeasures {
  top: number;
  left: number;
  right: number;
  fontSize: number;
  underlineOffset: number;
}

/** The underline segment and hit box of one screen line; null when it lies outside the writing area. */
export function lineSegment(key: string, kind: "clue" | "reveal", rect: LineRect, area: AreaMeasures): { segment: Segment; hit: HitBox } | null {
  const left = Math.max(rect.left, area.left) - area.left;
  const right = Math.min(rect.right, area.right) - area.left;
  if (right <= left || rect.bottom <= rect.top) return null;
  const base = rect.rowTop + 0.93 * rect.rowHeight;
  const F = area.fontSize;
  const y = Math.round(Math.max(base, rect.bottom + area.underlineOffset) - area.top + F / 6 + (kind === "reveal" ? F / 4 : 0));
  const top = rect.top - area.top;
  return { segment: { key, kind, left, right, y }, hit: { key, left, right, top, bottom: Math.max(y + 1, rect.bottom - area.top) } };
}

/** The row of a line grid that a rectangle's top falls in. */
export function rowOf(rectTop: number, paragraphTop: number, lineHeight: number): { rowTop: number; rowHeight: number } {
  const row = lineHeight > 0 ? Math.max(0, Math.floor((rectTop - paragraphTop + 1) / lineHeight)) : 0;
  return { rowTop: paragraphTop + row * lineHeight, rowHeight: lineHeight };
}

/** Segments of one key on one level that touch become one. */
export function mergeSegments(segments: readonly Segment[]): Segment[] {
  const sorted = [...segments].sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : a.y - b.y || a.left - b.left));
  const out: Segment[] = [];
  for (const s of sorted) {
    const last = out.at(-1);
    if (last && last.key === s.key && last.y === s.y && s.left <= last.right + 0.5) last.right = Math.max(last.right, s.right);
    else out.push({ ...s });
  }
  return out;
}

/**
 * The notes of the records: one per reveal passage and one per clue, the
 * clue's at its topmost passage. `levelOf` is a record's smallest segment
 * level, or null when it has no screen line.
 */
export function buildNotes(records: MarginRecords, levelOf: (key: string, start: number) => number | null): Note[] {
  const notes: Note[] = [];
  const byClue = new Map<number, { passages: ClueRecord[]; levels: number[] }>();
  for (const r of records.clues) {
    const y = levelOf(clueKey(r.clueId), r.start);
    if (y === null) continue;
    const group = byClue.get(r.clueId) ?? { passages: [], levels: [] };
    group.passages.push(r);
    group.levels.push(y);
    byClue.set(r.clueId, group);
  }
  for (const [clueId, { passages, levels }] of byClue) {
    let top = 0;
    for (let i = 1; i < passages.length; i++) {
      if (levels[i] < levels[top] || (levels[i] === levels[top] && passages[i].start < passages[top].start)) top = i;
    }
    const reveals: RevealEntry[] = [];
    for (const p of passages) {
      for (const entry of p.reveals) {
        const at = reveals.findIndex((e) => e.story.id === entry.story.id);
        if (at < 0) reveals.push(entry);
        else if (!reveals[at].source && entry.source) reveals[at] = entry;
      }
    }
    notes.push({ kind: "clue", key: clueKey(clueId), clueId, record: passages[top], passages, reveals, y: levels[top] });
  }
  for (const r of records.reveals) {
    const y = levelOf(revealKey(r.story.id), r.start);
    if (y !== null) notes.push({ kind: "reveal", key: revealKey(r.story.id), record: r, y });
  }
  return notes;
}

/** Tops in order of level, then passage start: each at least 8 below the one before, the first not above 0. */
export function placeNotes<N extends Note>(notes: readonly N[], heightOf: (key: string) => number | undefined): Placed<N>[] {
  const sorted = [...notes].sort((a, b) => a.y - b.y || a.record.start - b.record.start);
  const placed: Placed<N>[] = [];
  for (const note of sorted) {
    const height = heightOf(note.key) ?? UNMEASURED_NOTE;
    const prev = placed.at(-1);
    const wanted = Math.round(note.y - NOTE_LIFT);
    const top = prev ? Math.max(wanted, prev.top + prev.height + NOTE_GAP) : Math.max(wanted, 0);
    placed.push({ ...note, top, height, connector: top + NOTE_LIFT > note.y + NOTE_GAP });
  }
  return placed;
}

/** The lane's height and the top of the missing box. */
export function laneHeight(
  placed: readonly Placed[],
  missing: boolean,
  missingHeight: number | undefined,
  openBottom: number | null,
): { height: number; missingTop: number } {
  const last = placed.at(-1);
  let height = last ? Math.max(last.y, last.top + last.height) + NOTE_GAP : 0;
  const missingTop = height;
  if (missing) height += (missingHeight ?? UNMEASURED_MISSING) + NOTE_GAP;
  if (openBottom !== null) height = Math.max(height, openBottom + NOTE_GAP);
  return { height, missingTop };
}

/** The keys under a point of the text: every hit box that holds it. */
export function keysAt(hits: readonly HitBox[], x: number, y: number): string[] {
  const keys: string[] = [];
  for (const h of hits) if (x >= h.left && x <= h.right && y >= h.top && y <= h.bottom && !keys.includes(h.key)) keys.push(h.key);
  return keys;
}

/**
 * Parts of the plain segments that a highlighted segment on the same level
 * does not cover; the highlighted ones are drawn on top of them.
 */
export function cutUnderHighlight(segments: readonly Segment[], highlighted: ReadonlySet<string>): Segment[] {
  const hot = segments.filter((s) => highlighted.has(s.key));
  const out: Segment[] = [];
  for (const s of segments) {
    if (highlighted.has(s.key)) continue;
    let pieces = [{ left: s.left, right: s.right }];
    for (const h of hot) {
      if (h.y !== s.y) continue;
      pieces = pieces.flatMap((p) => {
        if (h.right <= p.left || h.left >= p.right) return [p];
        return [
          { left: p.left, right: h.left },
          { left: h.right, right: p.right },
        ].filter((q) => q.right > q.left);
      });
    }
    for (const p of pieces) out.push({ ...s, ...p });
  }
  return [...out, ...hot];
}

// Words of the notes.

export type DueFinding = { kind: "overdue"; by: number } | { kind: "due" } | { kind: "approaching"; within: number } | { kind: "dormant"; since: number };

/** How far ahead the approaching reminder looks, as the schedule counts it. */
export const APPROACH_WITHIN = 2;

/** The due position of a date: its chapter's number, else its ordinal; null when it has none. */
export function duePosition(date: DueDate, numbering: ChapterNumbering): number | null {
  if (date.chapterId !== null) return numbering.get(date.chapterId)?.number ?? null;
  return date.ordinal;
}

/** Whether the date names a chapter that is no longer in the draft. */
export const dueChapterDeleted = (date: DueDate, numbering: ChapterNumbering) => date.chapterId !== null && !numbering.has(date.chapterId);

/** The reminder of a due date seen from the chapter being written. */
export function dueFinding(date: DueDate, numbering: ChapterNumbering, chapterId: number): DueFinding | null {
  const p = duePosition(date, numbering);
  const here = numbering.get(chapterId)?.number;
  if (p === null || here === undefined) return null;
  if (p < here) return { kind: "overdue", by: here - p };
  if (p === here) return { kind: "due" };
  if (p - here <= APPROACH_WITHIN) return { kind: "approaching", within: p - here };
  return null;
}

export function findingText(f: DueFinding, unit: string): string {
  switch (f.kind) {
    case "overdue":
      return `逾期 ${f.by} ${unit}`;
    case "due":
      return `本${unit}到期`;
    case "approaching":
      return `还有 ${f.within} ${unit}`;
    case "dormant":
      return `久未提及`;
  }
}

/** The summary line of a due date, as the due control writes it. */
export function dueLabel(date: DueDate, numbering: ChapterNumbering, unit: string, finding: DueFinding | null): string {
  if (finding?.kind === "overdue") return `逾期 ${finding.by} ${unit}`;
  if (finding?.kind === "due") return `到期`;
  if (finding?.kind === "approaching") return `临近 · 还有 ${finding.within} ${unit}`;
  if (finding?.kind === "dormant") return `久未提及 ${finding.since} ${unit}`;
  const p = duePosition(date, numbering);
  if (p !== null) return `预计第 ${p} ${unit}揭示`;
  // A stored date that gives no place: its chapter is gone, or only its source was kept.
  if (date.chapterId !== null || date.ordinal !== null || date.source !== null) return `预计${unit}已删除，请重新选择`;
  return `预计揭示${unit}`;
}

const located = (e: RevealEntry) => e.source !== null;
const needsCheck = (e: RevealEntry) => !located(e) && e.state !== null;

/** The reveal a clue note is titled by: the first located, else the first needing a check, else the first. */
export function mainReveal(reveals: readonly RevealEntry[]): RevealEntry | null {
  return reveals.find(located) ?? reveals.find(needsCheck) ?? reveals[0] ?? null;
}

export interface ClueStatus {
  text: string;
  warn: boolean;
  /** For a reveal passage that is not located: the line under the head, with "去核对". */
  check: string | null;
  /** Whether the due reminder (and with it the due control) applies. */
  reminder: boolean;
}

/** The head status of a clue note. `finding` is the chapter's reminder for the clue, if any. */
export function clueStatus(reveals: readonly RevealEntry[], finding: DueFinding | null, hasDate: boolean, dueDeleted: boolean, unit: string): ClueStatus {
  if (reveals.length > 1) {
    const revealed = reveals.filter(located).length;
    const reminder = revealed === 0 && (finding !== null || hasDate);
    return { text: `揭示 ${revealed}/${reveals.length}`, warn: false, check: null, reminder };
  }
  const only = reveals[0];
  if (only && located(only)) return { text: "已揭示", warn: false, check: null, reminder: false };
  if (only && needsCheck(only)) {
    const check = only.state === "deleted" ? "揭示原文已删除" : only.state === "changed" ? "揭示原文已改动，位置待确认" : "揭示原文待核对";
    return { text: "需核对", warn: true, check, reminder: false };
  }
  const waiting = !!only;
  if (finding && (waiting || hasDate)) return { text: findingText(finding, unit), warn: finding.kind !== "approaching", check: null, reminder: true };
  // A planned reveal still waiting can be given its due chapter from the note.
  return { text: waiting ? "待揭示" : "待安排", warn: dueDeleted, check: null, reminder: waiting || hasDate };
}

/** "第 3、5 章伏笔": the chapters of a reveal's clue passages, each once, ascending. */
export function revealClueChapters(record: RevealRecord, numbering: ChapterNumbering, unit: string): string | null {
  const numbers = [...new Set(record.clues.map((c) => numbering.get(c.chapterId)?.number).filter((n): n is number => n !== undefined))].sort((a, b) => a - b);
  return numbers.length ? `第 ${numbers.join("、")} ${unit}伏笔` : null;
}

/** Where the clue's main reveal is written: "第 7 章揭示" and the chapter's title. */
export function revealPlace(entry: RevealEntry | null, numbering: ChapterNumbering, unit: string): { text: string; title: string } | null {
  if (!entry?.source || entry.chapterId === null) return null;
  const at = numbering.get(entry.chapterId);
  return at ? { text: `第 ${at.number} ${unit}揭示`, title: at.title } : null;
}
