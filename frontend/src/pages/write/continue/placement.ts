// Where a frame's text goes: the frame's stage among the chapter's stages,
// the range a run writes, and the stages once the text is in.
import type { ChapterStage } from "../stage/stageTypes";

/** The frame a run writes, as the note panel and the candidate know it. */
export interface FrameRef {
  frameId: string;
  title: string;
  slotKey: string | null;
  /** Where a planned frame goes among the stages; null for a stage's frame. */
  position: number | null;
}

/** The index of the frame's stage: by frame id, else by slot key; -1 when it has none. */
export function locateFrame(stages: readonly ChapterStage[], frame: Pick<FrameRef, "frameId" | "slotKey">): number {
  const byId = stages.findIndex((s) => s.frameId === frame.frameId);
  if (byId >= 0 || frame.slotKey === null) return byId;
  return stages.findIndex((s) => s.slotKey === frame.slotKey);
}

/** The range the text replaces: the frame's end for a continuation, its passage for a rewrite, a planned frame's place. */
export function writeRange(stages: readonly ChapterStage[], index: number, rewrite: boolean, position: number | null, textLength: number) {
  const stage = stages[index];
  if (stage) return rewrite ? { from: stage.startOffset, to: stage.endOffset } : { from: stage.endOffset, to: stage.endOffset };
  const at = position === null ? textLength : (stages[position]?.startOffset ?? textLength);
  return { from: at, to: at };
}

/** The text a rewrite's card stands before and its adoption replaces: where it ends, its paragraphs and characters. */
export interface Replaced {
  to: number;
  paragraphs: number;
  chars: number;
}

export function replacedOf(text: string, from: number, to: number): Replaced {
  const lines = text
    .slice(from, to)
    .split("\n")
    .filter((l) => l.trim() !== "");
  return { to, paragraphs: lines.length, chars: lines.reduce((n, l) => n + [...l.replace(/\s/gu, "")].length, 0) };
}

/** The inserted text as paragraphs of their own between the text around it. */
export function asParagraphs(text: string, from: number, to: number, inserted: string): string {
  const before = from > 0 && text[from - 1] !== "\n" ? "\n" : "";
  const after = to < text.length && text[to] !== "\n" ? "\n" : "";
  return before + inserted + after;
}

const shifted = (s: ChapterStage, by: number): ChapterStage => ({
  ...s,
  startOffset: s.startOffset + by,
  endOffset: s.endOffset + by,
  ...(s.moods ? { moods: s.moods.map((m) => ({ ...m, startOffset: m.startOffset + by, endOffset: m.endOffset + by })) } : {}),
});

/**
 * The stages after `from`..`to` of `text` became `inserted`: the frame's
 * stage spans the new text (a planned frame gets a stage of its own), the
 * stages after it move; the slot key goes on the frame's stage only when
 * `markSlot`. Stages tile the text, so an empty list gets untitled stages
 * around the frame.
 */
export function stagesAfterWrite(
  stages: readonly ChapterStage[],
  textLength: number,
  index: number,
  from: number,
  to: number,
  inserted: number,
  frame: FrameRef,
  markSlot: boolean,
): ChapterStage[] {
  const by = inserted - (to - from);
  const slot = markSlot && frame.slotKey !== null ? { slotKey: frame.slotKey } : {};
  if (index >= 0) {
    return stages.map((s, i) => {
      if (i < index) return s;
      if (i > index) return shifted(s, by);
      const moods = (s.moods ?? []).filter((m) => m.endOffset <= from);
      // Written now, the stage is no longer kept empty.
      const { moods: _moods, collapsed: _collapsed, ...rest } = s;
      void _moods;
      void _collapsed;
      return { ...rest, ...(s.slotKey ? {} : slot), endOffset: s.endOffset + by, ...(moods.length ? { moods } : {}) };
    });
  }
  const own: ChapterStage = { ...slot, frameId: frame.frameId, title: frame.title, startOffset: from, endOffset: from + inserted };
  if (stages.length === 0) {
    const around: ChapterStage[] = [];
    if (from > 0) around.push({ title: "", startOffset: 0, endOffset: from });
    around.push(own);
    if (from < textLength) around.push({ title: "", startOffset: from + inserted, endOffset: textLength + inserted });
    return around;
  }
  const split = stages.findIndex((s) => s.startOffset >= from && s.endOffset > s.startOffset);
  const at = split < 0 ? stages.length : split;
  return [...stages.slice(0, at), own, ...stages.slice(at).map((s) => shifted(s, inserted))];
}
