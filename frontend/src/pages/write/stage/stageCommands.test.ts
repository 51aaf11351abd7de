import { describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../../store/appStore";
import { deferred, installFakeIpc } from "../../../test/fakeIpc";
import { STAGE_TEXT_MOVED, UNSAVED_CONTENT, createStageRunner, sendStageCommand, type StageRunnerDeps } from "./stageCommands";
import type { StageCommand, StageEditResult, StageSnapshot } from "./stageTypes";

const bookPath = "/书/长河.dirad";
const TEXT = "甲𠀀乙\n😀丙";
const answer: StageEditResult = { stages: [], stagesManual: true, stagesRevision: 4, changeStatus: "modified", before: null, after: null };
const snapshot: StageSnapshot = {
  sourceText: TEXT,
  stagesJson: "[]",
  manual: true,
  ignoreGeneration: 0,
  primaryIgnoreGeneration: 0,
  primaryRetry: false,
  moodRetry: false,
  moodBackfill: false,
  moodRefreshPending: false,
};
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

describe("the page's stage command runner", () => {
  function deps(over: Partial<StageRunnerDeps> = {}): StageRunnerDeps {
    return {
      bookPath: () => bookPath,
      openChapterId: () => 7,
      editorText: () => TEXT,
      flush: vi.fn(async () => undefined),
      hasUnsaved: () => false,
      afterFrameMerge: vi.fn(),
      onAnswer: vi.fn(),
      ...over,
    };
  }
  const op: StageCommand = { kind: "save", content: TEXT.replace("\n", "\r\n"), stages };

  it.each<[string, Partial<StageRunnerDeps>, number, string]>([
    ["another chapter is open", { openChapterId: () => 8 }, 7, STAGE_TEXT_MOVED],
    ["the editor is gone", { editorText: () => null }, 7, STAGE_TEXT_MOVED],
    ["the editor text moved on", { editorText: () => TEXT + "丁" }, 7, STAGE_TEXT_MOVED],
    ["something stayed unsaved", { hasUnsaved: () => true }, 7, UNSAVED_CONTENT],
  ])("refuses when %s, sending nothing", async (_name, over, chapter, text) => {
    const send = vi.fn(async () => answer);
    await expect(createStageRunner(deps(over), send)(chapter, op)).rejects.toBe(text);
    expect(send).not.toHaveBeenCalled();
  });

  it("refuses when the chapter closed during the flush", async () => {
    let open = 7;
    const send = vi.fn(async () => answer);
    const run = createStageRunner(deps({ openChapterId: () => open, flush: async () => void (open = 9) }), send);
    await expect(run(7, op)).rejects.toBe(STAGE_TEXT_MOVED);
    expect(send).not.toHaveBeenCalled();
  });

  it("runs one command at a time, flushing first, and hands the answer over", async () => {
    const gate = deferred<StageEditResult>();
    const d = deps();
    const send = vi.fn(() => gate.promise);
    const run = createStageRunner(d, send);
    const merge: StageCommand = { ...op, kind: "save", stages, frameMerge: { into: "f1", from: ["f2"] } } as StageCommand;
    const first = run(7, merge);
    await expect(run(7, op)).rejects.toBe(STAGE_TEXT_MOVED);
    gate.resolve(answer);
    await expect(first).resolves.toBe(answer);
    expect(d.flush).toHaveBeenCalledTimes(1);
    expect(send).toHaveBeenCalledWith(bookPath, 7, merge);
    expect(d.afterFrameMerge).toHaveBeenCalledWith(7);
    expect(d.onAnswer).toHaveBeenCalledWith(7, merge.content, answer);
    // The slot is free again.
    await expect(run(7, op)).resolves.toBe(answer);
  });

  it("drops the answer when the book changed meanwhile", async () => {
    let book = bookPath;
    const d = deps({ bookPath: () => book });
    const run = createStageRunner(d, async () => {
      book = "/书/别的.dirad";
      return answer;
    });
    await run(7, op);
    expect(d.onAnswer).not.toHaveBeenCalled();
  });
});

// The api adds the store's current draft; a screenplay draft id would travel as is.
it("sends the current draft id", async () => {
  useAppStore.setState({ draftId: 3 });
  const ipc = installFakeIpc({ resume_chapter_stages: () => answer });
  await sendStageCommand(bookPath, 7, { kind: "resume", content: TEXT });
  expect(ipc.calls[0].args.activeDraftId).toBe(3);
});
