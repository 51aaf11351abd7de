import { describe, expect, it } from "vitest";
import type { FrameNote } from "../../../bridge/wireFrames";
import type { ChapterStage } from "../stage/stageTypes";
import type { SlotSource } from "../direction/directionModel";
import { addedFrame, allowedNoteText, deriveFrames, detachedSummary, freshNote, NOTE_LIMIT, slotKeyOf, slotStates } from "./frameModel";
import { defaultRows, targetOf } from "./frameLength";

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

  describe("plot slots of the placed telling", () => {
    const key = (id: string) => slotKeyOf("t", id);
    const source = (ids: string[], anchor: SlotSource["anchor"] = null): SlotSource => ({
      tellingId: "t",
      slots: ids.map((id) => ({ id, title: `槽${id}` })),
      anchor,
    });
    const keyed = (title: string, start: number, end: number, slotKey: string, extra: Partial<ChapterStage> = {}) => ({
      ...stage(title, start, end),
      slotKey,
      ...extra,
    });
    const planOf = (stages: ChapterStage[], src: SlotSource, notes: FrameNote[] = [], text = "一二三四五六七八九十", count = stages.length) =>
      deriveFrames(stages, notes, slotStates(src, stages, text), count).planned.map((f) => [f.frameId, f.title, f.position]);

    it.each([
      [
        "wait before the stage of the next slot that has one, else after the stages",
        [keyed("乙", 0, 5, key("b"))],
        source(["a", "b", "c"]),
        [],
        1,
        [
          [`slot:${key("a")}`, "槽a", 0],
          [`slot:${key("c")}`, "槽c", 3],
        ],
      ],
      [
        "count no stages in a chapter with neither text nor a named stage",
        [stage("", 0, 0)],
        source(["a", "b"]),
        [],
        0,
        [
          [`slot:${key("a")}`, "槽a", 0],
          [`slot:${key("b")}`, "槽b", 1],
        ],
      ],
      [
        "leave out the slots marked done",
        [],
        source(["a", "b"], { occurrenceId: "t", slotId: null, author: true, doneSlots: [key("a")] }),
        [],
        0,
        [[`slot:${key("b")}`, "槽b", 1]],
      ],
      [
        "give way to a planned note of the slot, which moves before the next stage",
        [stage("", 0, 2), keyed("乙", 2, 5, key("b"))],
        source(["a", "b"]),
        [note("mine", { slotKey: key("a"), position: 9 })],
        2,
        [["mine", "mine", 1]],
      ],
    ])("slots without a stage %s", (_case, stages, src, notes, count, want) => {
      expect(planOf(stages, src, notes, "一二三四五六七八九十", count)).toEqual(want);
    });

    it("hands a slot the next titled stage without a key and names that frame by the slot", () => {
      const stages = [stage("起", 0, 3, "f1"), keyed("承", 3, 6, key("z")), stage("转", 6, 9, "f3")];
      const src = source(["a", "b", "c"]);
      const frames = deriveFrames(stages, [], slotStates(src, stages, "x".repeat(9)));
      expect(frames.stageFrames.map((f) => f.slotKey)).toEqual([key("a"), key("z"), key("b")]);
      expect(frames.planned.map((f) => f.frameId)).toEqual([`slot:${key("c")}`]);
    });

    it("counts a slot written only when its stage has visible text, unless the anchor says otherwise", () => {
      const text = "正文  \n\n";
      const stages = [stage("起", 0, 2), { ...stage("承", 2, 6), collapsed: true }, stage("转", 6, 6)];
      const done = (anchor: SlotSource["anchor"]) => slotStates(source(["a", "b", "c"], anchor), stages, text).map((s) => s.done);
      expect(done(null)).toEqual([true, false, false]);
      expect(done({ occurrenceId: "t", slotId: null, author: true, undoneSlots: [key("a")], doneSlots: [key("c")] })).toEqual([false, false, true]);
    });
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

  it("plans the next request from the reserved rows, a new frame from the default reserve", () => {
    const rows = { perLine: 30, indent: 2, rowHeight: 24 };
    expect(targetOf(100, 10, rows)).toBe(398);
    expect(defaultRows(rows)).toBe(17);
    // The default never asks for more than one request writes.
    expect(defaultRows({ perLine: 10, indent: 2 })).toBe(51);
  });
});
