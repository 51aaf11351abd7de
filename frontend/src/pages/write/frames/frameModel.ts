// The frames a chapter shows beside its text, derived from its stages and
// its stored notes on every change: one per titled stage, the planned frames
// waiting to be written, and the notes whose frame is gone.
import type { FrameNote } from "../../../bridge/wireFrames";
import type { ChapterStage } from "../stage/stageTypes";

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

export function deriveFrames(stages: readonly ChapterStage[], notes: readonly FrameNote[]): ChapterFrames {
  const byId = new Map(notes.map((n) => [n.frameId, n]));
  const stageFrames: ChapterFrames["stageFrames"] = [];
  stages.forEach((stage, stageIndex) => {
    if (blank(stage.title)) return;
    const frameId = frameIdOf(stage, stageIndex);
    const base = byId.get(frameId) ?? freshNote(frameId, stage.title, null, null);
    stageFrames.push({ ...base, title: stage.title, slotKey: stage.slotKey ?? null, position: null, stageIndex });
  });
  const stageIds = new Set(stageFrames.map((f) => f.frameId));
  const stageSlots = new Set(stageFrames.flatMap((f) => (f.slotKey === null ? [] : [f.slotKey])));
  const planned = notes
    .filter((n) => n.position !== null && !stageIds.has(n.frameId) && (n.slotKey === null || !stageSlots.has(n.slotKey)))
    .sort((a, b) => (a.position ?? 0) - (b.position ?? 0));
  const detached = notes.filter((n) => n.position === null && !stageIds.has(n.frameId) && (!blank(n.noteText) || n.targetChars !== null));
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
