// The frames a chapter shows beside its text, derived from its stages and
// its stored notes on every change: one per titled stage, the planned frames
// waiting to be written, and the notes whose frame is gone.
import type { FrameNote } from "../../../bridge/wireFrames";
import type { SlotSource } from "../direction/directionModel";
import type { ChapterStage } from "../stage/stageTypes";
import { visibleChars } from "./frameLength";

/** The longest note the panel lets the author type, in code points. */
export const NOTE_LIMIT = 600;

export interface ChapterFrames {
  /** One per stage with a title, in stage order, with the index of its stage. */
  stageFrames: (FrameNote & { stageIndex: number })[];
  /** Notes of frames not written yet, by position. */
  planned: FrameNote[];
  /** Notes whose stage is gone, with something worth keeping. */
  detached: FrameNote[];
}

const blank = (text: string) => text.trim() === "";

/** A frame's id as the editor forms it; a stage cut before stages had ids gets one from its place and title. */
export function frameIdOf(stage: ChapterStage, index: number): string {
  return stage.frameId ?? `legacy:${index}:${stage.startOffset}:${stage.endOffset}:${stage.title}`;
}

export function freshNote(frameId: string, title: string, slotKey: string | null, position: number | null): FrameNote {
  return { frameId, title, slotKey, position, targetChars: null, reserveRows: null, noteScope: "partial", noteText: "", noteOpen: false };
}

/** A plot slot of the placed telling, with the titled stage that writes it. */
export interface SlotState {
  key: string;
  title: string;
  stageIndex: number | null;
  done: boolean;
}

/** The compact JSON text of [telling id, slot id]. */
export const slotKeyOf = (tellingId: string, slotId: string) => JSON.stringify([tellingId, slotId]);

/**
 * Each slot gets the titled stage holding its key, else the next titled stage
 * without a key; it is done when the anchor says so, or when its stage has
 * visible text and the anchor does not say otherwise.
 */
export function slotStates(source: SlotSource | null, stages: readonly ChapterStage[], text: string): SlotState[] {
  if (!source) return [];
  const titled = stages.flatMap((stage, index) => (blank(stage.title) ? [] : [{ stage, index }]));
  const byKey = new Map(titled.flatMap((t) => (t.stage.slotKey == null ? [] : [[t.stage.slotKey, t] as const])));
  const handed = new Set<number>();
  const { anchor } = source;
  return source.slots.map((slot) => {
    const key = slotKeyOf(source.tellingId, slot.id);
    let at = byKey.get(key);
    if (!at) {
      at = titled.find((t) => t.stage.slotKey == null && !handed.has(t.index));
      if (at) handed.add(at.index);
    }
    const s = at?.stage;
    const written = !!s && s.startOffset < s.endOffset && (!s.collapsed || visibleChars(text.slice(s.startOffset, s.endOffset)) > 0);
    const done = !anchor ? written : !anchor.undoneSlots?.includes(key) && (written || !!anchor.doneSlots?.includes(key));
    return { key, title: slot.title, stageIndex: at?.index ?? null, done };
  });
}

/**
 * `stageCount` is the number of stages, 0 for a chapter with neither text
 * nor a named stage; slots without a stage that are not done wait as planned
 * frames before the stage of the next slot that has one.
 */
export function deriveFrames(
  stages: readonly ChapterStage[],
  notes: readonly FrameNote[],
  slots: readonly SlotState[] = [],
  stageCount = stages.length,
): ChapterFrames {
  const byId = new Map(notes.map((n) => [n.frameId, n]));
  const stageFrames: ChapterFrames["stageFrames"] = [];
  stages.forEach((stage, stageIndex) => {
    if (blank(stage.title)) return;
    const frameId = frameIdOf(stage, stageIndex);
    const base = byId.get(frameId) ?? freshNote(frameId, stage.title, null, null);
    const slotKey = stage.slotKey ?? slots.find((s) => s.stageIndex === stageIndex)?.key ?? null;
    stageFrames.push({ ...base, title: stage.title, slotKey, position: null, stageIndex });
  });
  const stageIds = new Set(stageFrames.map((f) => f.frameId));
  const stageSlots = new Set(stageFrames.flatMap((f) => (f.slotKey === null ? [] : [f.slotKey])));
  const laterStage = (i: number) => slots.slice(i + 1).find((s) => s.stageIndex !== null)?.stageIndex ?? null;
  const listed = notes
    .filter((n) => n.position !== null && !stageIds.has(n.frameId) && (n.slotKey === null || !stageSlots.has(n.slotKey)))
    .map((n) => {
      const i = slots.findIndex((s) => s.key === n.slotKey);
      const later = i < 0 ? null : laterStage(i);
      return later === null ? n : { ...n, position: later };
    });
  const fromSlots = slots.flatMap((slot, i) => {
    if (slot.stageIndex !== null || slot.done || listed.some((n) => n.slotKey === slot.key)) return [];
    const frameId = `slot:${slot.key}`;
    const position = laterStage(i) ?? stageCount + i;
    return [{ ...(byId.get(frameId) ?? freshNote(frameId, slot.title, slot.key, position)), title: slot.title, slotKey: slot.key, position }];
  });
  const planned = [...listed, ...fromSlots].sort((a, b) => (a.position ?? 0) - (b.position ?? 0));
  const plannedIds = new Set(planned.map((n) => n.frameId));
  const detached = notes.filter(
    (n) => n.position === null && !stageIds.has(n.frameId) && !plannedIds.has(n.frameId) && (!blank(n.noteText) || n.targetChars !== null),
  );
  return { stageFrames, planned, detached };
}

/**
 * The frame "＋ 加一个框架" adds: after the last stage and every planned frame;
 * a chapter with neither text nor a named stage counts no stages.
 */
export function addedFrame(stageCount: number, hasTextOrNamedStage: boolean, frames: ChapterFrames, id: string): FrameNote {
  const stagesBefore = (hasTextOrNamedStage ? stageCount : 0) - 1;
  const position = Math.max(stagesBefore, ...frames.planned.map((p) => p.position ?? 0)) + 1;
  const number = frames.stageFrames.length + frames.planned.length + 1;
  return { ...freshNote(id, `第 ${number} 段`, null, position), noteOpen: true };
}

export const codePoints = (text: string) => [...text].length;

/**
 * The note text an edit leaves: refused (the text before) when it would go
 * past the limit, or past the current length when that is already more.
 */
export function allowedNoteText(before: string, after: string): string {
  const next = codePoints(after);
  return next > Math.max(NOTE_LIMIT, codePoints(before)) ? before : after;
}

/** What a detached note shows as its text. */
export function detachedSummary(note: FrameNote): string {
  return blank(note.noteText) ? `总长约 ${note.targetChars} 字` : note.noteText;
}
