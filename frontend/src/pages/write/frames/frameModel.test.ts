import { describe, expect, it } from "vitest";
import type { FrameNote } from "../../../bridge/wireFrames";
import type { ChapterStage } from "../stage/stageTypes";
import { addedFrame, allowedNoteText, deriveFrames, detachedSummary, freshNote, NOTE_LIMIT } from "./frameModel";
import { planLine, targetOf } from "./frameLength";

const stage = (title: string, startOffset: number, endOffset: number, frameId?: string): ChapterStage => ({
  title,
  startOffset,
  endOffset,
  ...(frameId ? { frameId } : {}),
});
const note = (frameId: string, extra: Partial<FrameNote> = {}): FrameNote => ({ ...freshNote(frameId, frameId, null, null), ...extra });

describe("frames of a chapter", () => {
  it("gives each titled stage its frame, plans the positioned notes and lists the lost ones worth keeping", () => {
    const stages = [stage("起", 0, 5, "a"), stage("", 5, 9), stage("合", 9, 12)];
    const notes = [
      note("a", { noteText: "开头" }),
      note("later", { position: 3 }),
      note("soon", { position: 1 }),
      note("gone", { noteText: "孤儿" }),
      note("sized", { targetChars: 300 }),
      note("empty"),
    ];
    const { stageFrames, planned, detached } = deriveFrames(stages, notes);
    expect(stageFrames.map((f) => [f.frameId, f.noteText, f.stageIndex])).toEqual([
      ["a", "开头", 0],
      ["legacy:2:9:12:合", "", 2],
    ]);
    expect(planned.map((f) => f.frameId)).toEqual(["soon", "later"]);
    expect(detached.map((f) => f.frameId)).toEqual(["gone", "sized"]);
    expect(detachedSummary(detached[1])).toBe("总长约 300 字");
  });

  it.each([
    ["an empty chapter", 0, false, [], 0, "第 1 段"],
    ["text and four untitled stages", 4, true, [], 4, "第 1 段"],
    ["a planned frame further on", 1, true, [6], 7, "第 2 段"],
  ])("adds a frame to %s", (_case, stageCount, hasText, positions, position, title) => {
    const frames = { stageFrames: [], planned: positions.map((p, i) => note(`p${i}`, { position: p })), detached: [] };
    expect(addedFrame(stageCount, hasText, frames, "new")).toMatchObject({ frameId: "new", position, title, noteOpen: true, slotKey: null });
  });

  it("refuses typing past 600 characters but lets a longer stored note shrink", () => {
    const full = "字".repeat(NOTE_LIMIT);
    expect(allowedNoteText(full, full + "多")).toBe(full);
    const long = "字".repeat(700);
    expect(allowedNoteText(long, long.slice(1))).toBe(long.slice(1));
    expect(allowedNoteText(long.slice(1), long.slice(1) + "多")).toBe(long.slice(1));
    expect(allowedNoteText("", "😀".repeat(NOTE_LIMIT))).toBe("😀".repeat(NOTE_LIMIT));
  });

  it("plans the next request from the reserved rows", () => {
    const rows = { perLine: 30, indent: 2, rowHeight: 24 };
    expect(targetOf(100, 10, rows)).toBe(398);
    expect(planLine(100, 398)).toBe("已有 100 字，将续写约 298 字");
    expect(planLine(100, 5000)).toBe("已有 100 字，将续写约 2000 字（单次最多 2000 字）");
    expect(planLine(400, 300)).toBe("已有 400 字，重写约 400 字");
  });
});
