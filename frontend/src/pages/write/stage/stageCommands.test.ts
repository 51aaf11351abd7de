import { describe, expect, it } from "vitest";
import { useAppStore } from "../../../store/appStore";
import { installFakeIpc } from "../../../test/fakeIpc";
import { sendStageCommand } from "./stageCommands";
import type { StageCommand, StageEditResult, StageSnapshot } from "./stageTypes";
import { snapshotOf } from "./testSnapshot";

const bookPath = "/书/长河.dirad";
const TEXT = "甲𠀀乙\n😀丙";
const answer: StageEditResult = { stages: [], stagesManual: true, stagesRevision: 4, changeStatus: "modified", before: null, after: null };
const snapshot: StageSnapshot = snapshotOf(TEXT, "[]");
const stages = [{ title: "起", startOffset: 0, endOffset: 7 }];

describe("what each stage command sends", () => {
  it.each<[string, StageCommand, string, Record<string, unknown>]>([
    ["save", { kind: "save", content: TEXT, stages }, "save_chapter_stages", { bookPath, chapterId: 7, content: TEXT, stages, activeDraftId: 1 }],
    [
      "save with a frame merge",
      { kind: "save", content: TEXT, stages, frameMerge: { into: "f1", from: ["f2"] } },
      "save_chapter_stages",
      { bookPath, chapterId: 7, content: TEXT, stages, frameMerge: { into: "f1", from: ["f2"] }, activeDraftId: 1 },
    ],
    ["resume", { kind: "resume", content: TEXT }, "resume_chapter_stages", { bookPath, chapterId: 7, content: TEXT, activeDraftId: 1 }],
    [
      "restore of the empty state sends both keys",
      { kind: "restore", content: TEXT, expected: snapshot, snapshot: null },
      "restore_chapter_stages",
      { bookPath, chapterId: 7, content: TEXT, expected: snapshot, snapshot: null, activeDraftId: 1 },
    ],
  ])("%s", async (_name, op, cmd, sent) => {
    const ipc = installFakeIpc({ [cmd]: () => answer });
    expect(await sendStageCommand(bookPath, 7, op)).toEqual(answer);
    expect(ipc.calls).toEqual([{ cmd, args: sent }]);
    expect(Object.keys(ipc.calls[0].args)).toEqual(Object.keys(sent));
  });

  it("rejects with the command's text", async () => {
    installFakeIpc({ save_chapter_stages: () => Promise.reject("阶段名称须有 1 至 80 字") });
    await expect(sendStageCommand(bookPath, 7, { kind: "save", content: TEXT, stages })).rejects.toBe("阶段名称须有 1 至 80 字");
  });
});

// The api adds the store's current draft; a screenplay draft id would travel as is.
it("sends the current draft id", async () => {
  useAppStore.setState({ draftId: 3 });
  const ipc = installFakeIpc({ resume_chapter_stages: () => answer });
  await sendStageCommand(bookPath, 7, { kind: "resume", content: TEXT });
  expect(ipc.calls[0].args.activeDraftId).toBe(3);
});
