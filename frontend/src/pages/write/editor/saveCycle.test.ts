import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { StageEdit } from "../../../bridge/api";
import type { TabSaveState } from "../../../store/appStore";
import { deferred, installFakeIpc, settle, type Deferred, type FakeIpc } from "../../../test/fakeIpc";
import { SaveCycle, STAGE_MOVED_TEXT, UNSAVED_TEXT, type UnsavableText } from "./saveCycle";

const bookPath = "/w/书.dirad";
const answer = (revision?: number) => ({
  wordCount: 3,
  changeStatus: "modified",
  stats: { bookWords: 10, todayWords: 2 },
  stagesManual: false,
  ...(revision === undefined ? {} : { stagesRevision: revision }),
});

let ipc: FakeIpc;
let results: (() => unknown)[];
let states: TabSaveState[];
let lost: UnsavableText[];
let saved: unknown[];
let moved: unknown[];
let cycle: SaveCycle;

/** Each save takes the next scripted result; without one it succeeds. */
function start() {
  results = [];
  states = [];
  lost = [];
  saved = [];
  moved = [];
  ipc = installFakeIpc({ save_chapter: () => (results.shift() ?? (() => answer()))() });
  cycle = new SaveCycle({
    bookPath,
    onSaved: (id, a, payload) => saved.push([id, a.wordCount, payload]),
    onStateChange: (s) => states.push(s),
    onUnsavable: (gone) => lost.push(gone),
    storedHash: () => "h0",
    onTextMoved: (chapterId, text) => moved.push([chapterId, text]),
  });
}
const saves = () => ipc.calls.filter((c) => c.cmd === "save_chapter").map((c) => c.args);
const failWith = (text: string) => () => Promise.reject(text);
const advance = async (ms: number) => {
  await vi.advanceTimersByTimeAsync(ms);
  await settle();
};

beforeEach(() => {
  vi.useFakeTimers();
  start();
});
afterEach(() => {
  cycle.dispose();
  vi.useRealTimers();
});

describe("save cycle", () => {
  it("sends only the latest text after the quiet time, with exactly the save's arguments", async () => {
    cycle.textChanged({ chapterId: 4, text: "甲" });
    cycle.textChanged({ chapterId: 4, text: "甲乙" });
    await advance(999);
    expect(saves()).toEqual([]);
    await advance(1);
    expect(saves()).toEqual([{ bookPath, chapterId: 4, content: "甲乙", expectedHash: "h0", activeDraftId: expect.any(Number) }]);
    expect(states).toEqual(["pending", "saving", "saved"]);
    expect(saved).toEqual([[4, 3, "甲乙"]]);
  });

  it("keeps a failed text pending, shows the error and retries it 3000 ms later", async () => {
    results.push(failWith("读写书籍文件时出错：disk I/O error"));
    cycle.textChanged({ chapterId: 4, text: "甲" });
    await advance(1000);
    expect(states.at(-1)).toBe("error");
    expect(cycle.queue.hasUnsaved()).toBe(true);
    await advance(2999);
    expect(saves()).toHaveLength(1);
    await advance(1);
    expect(saves().map((a) => a.content)).toEqual(["甲", "甲"]);
    expect(states.at(-1)).toBe("saved");
    expect(cycle.queue.hasUnsaved()).toBe(false);
  });

  it("stops retrying after five failures in a row; the next edit tries again", async () => {
    for (let i = 0; i < 6; i++) results.push(failWith("读写书籍文件时出错：database is locked"));
    cycle.textChanged({ chapterId: 4, text: "甲" });
    await advance(1000);
    for (let i = 0; i < 4; i++) await advance(3000);
    expect(saves()).toHaveLength(5);
    await advance(60_000);
    expect(saves()).toHaveLength(5);
    expect(states.at(-1)).toBe("error");
    await expect(cycle.flushAll()).rejects.toBe(UNSAVED_TEXT);
    expect(saves()).toHaveLength(6);
    cycle.textChanged({ chapterId: 4, text: "甲乙" });
    await advance(1000);
    expect(
      saves()
        .map((a) => a.content)
        .at(-1),
    ).toBe("甲乙");
    expect(states.at(-1)).toBe("saved");
  });

  it("does not lose an edit made while a save is in flight, even when that save fails", async () => {
    const first: Deferred<unknown> = deferred();
    results.push(() => first.promise);
    cycle.textChanged({ chapterId: 4, text: "甲" });
    await advance(1000);
    cycle.textChanged({ chapterId: 4, text: "甲乙" });
    first.reject("读写书籍文件时出错：disk I/O error");
    // The newer text waits at most the queue's longest wait, not the retry delay.
    await advance(2000);
    expect(saves().map((a) => a.content)).toEqual(["甲", "甲乙"]);
    expect(cycle.queue.hasUnsaved()).toBe(false);
  });

  it("flush-all waits for the save in flight and for running operations", async () => {
    const inFlight: Deferred<unknown> = deferred();
    results.push(() => inFlight.promise);
    const rename: Deferred<string> = deferred();
    cycle.track(rename.promise);
    cycle.textChanged({ chapterId: 4, text: "甲" });
    let done = false;
    const flushed = cycle.flushAll().then(() => (done = true));
    await settle();
    expect(saves()).toHaveLength(1);
    inFlight.resolve(answer());
    await settle();
    expect(done).toBe(false);
    rename.resolve("新名字");
    await flushed;
    expect(done).toBe(true);
  });

  it.each([
    ["a deleted chapter", "找不到这一章，它可能已被删除"],
    ["a switched book or draft", "当前打开的作品或稿件已经切换，这次操作已取消"],
  ])("gives up on text for %s, hands it over for copying and lets navigation go on", async (_name, failure) => {
    results.push(failWith(failure));
    cycle.textChanged({ chapterId: 4, text: "没能存下的一段" });
    await advance(1000);
    expect(lost).toEqual([{ chapterId: 4, text: "没能存下的一段", reason: failure }]);
    expect(cycle.queue.hasUnsaved()).toBe(false);
    await expect(cycle.flushAll()).resolves.toBeUndefined();
    await advance(10_000);
    expect(saves()).toHaveLength(1);
  });

  it("sends a stage edit at once, raised to the revision an earlier save answered, and cleared anchors only when there are any", async () => {
    results.push(() => answer(7));
    cycle.textChanged({ chapterId: 4, text: "甲", cleared: [] });
    await advance(1000);
    const edit: StageEdit = { content: "甲乙", stages: [{ start: 0 }], manual: true, expectedRevision: 2 };
    cycle.textChanged({ chapterId: 4, text: "甲乙", stageEdit: edit, cleared: [{ id: 9, start: 0, quote: "甲" }] }, 3);
    await settle();
    const sent = saves();
    expect(sent[0]).not.toHaveProperty("clearedForeshadow");
    expect(sent[0]).not.toHaveProperty("stageEdit");
    expect(sent[1]).toEqual({
      bookPath,
      chapterId: 4,
      content: "甲乙",
      expectedHash: "h0",
      stageEdit: { ...edit, expectedRevision: 7 },
      clearedForeshadow: [{ id: 9, start: 0, quote: "甲" }],
      activeDraftId: expect.any(Number),
    });
    expect(sent.some((a) => "scriptLines" in a)).toBe(false);
    await settle();
    expect(cycle.pendingStageEdits.has(4)).toBe(false);
  });

  it("a stage edit from deleting text waits for the quiet time and stays pending until a save carries it", async () => {
    results.push(failWith("读写书籍文件时出错：disk I/O error"));
    const edit: StageEdit = { content: "甲", stages: [], manual: true, expectedRevision: 0 };
    cycle.textChanged({ chapterId: 4, text: "甲", stageEdit: edit, fromDeletion: true });
    await settle();
    expect(saves()).toHaveLength(0);
    await advance(1000);
    expect(cycle.pendingStageEdits.get(4)).toEqual(edit);
    cycle.textChanged({ chapterId: 4, text: "甲乙" });
    await advance(1000);
    expect(saves()[1]).toMatchObject({ content: "甲乙", stageEdit: edit });
    expect(cycle.pendingStageEdits.has(4)).toBe(false);
  });

  it("holds text typed during a stage operation and saves it right after", async () => {
    const operation: Deferred<string> = deferred();
    const running = cycle.runStageOperation(
      4,
      true,
      () => true,
      () => operation.promise,
    );
    await settle();
    cycle.textChanged({ chapterId: 4, text: "运行中打的字" });
    expect(states.at(-1)).toBe("pending");
    await advance(5000);
    expect(saves()).toHaveLength(0);
    await expect(
      cycle.runStageOperation(
        4,
        true,
        () => true,
        async () => "x",
      ),
    ).rejects.toBe(STAGE_MOVED_TEXT);
    const flushed = cycle.flushAll();
    operation.resolve("done");
    await expect(running).resolves.toBe("done");
    await expect(flushed).resolves.toBeUndefined();
    expect(saves().map((a) => a.content)).toEqual(["运行中打的字"]);
  });

  it("refuses a stage operation on moved text and fails it while text cannot be saved", async () => {
    await expect(
      cycle.runStageOperation(
        4,
        false,
        () => true,
        async () => "x",
      ),
    ).rejects.toBe(STAGE_MOVED_TEXT);
    for (let i = 0; i < 2; i++) results.push(failWith("读写书籍文件时出错：disk I/O error"));
    cycle.textChanged({ chapterId: 4, text: "甲" });
    const run = vi.fn(async () => "x");
    await expect(cycle.runStageOperation(4, true, () => true, run)).rejects.toBe(UNSAVED_TEXT);
    expect(run).not.toHaveBeenCalled();
  });

  it.each<[string, () => boolean, boolean]>([
    ["another chapter is open", () => false, true],
    ["the text moved on", () => true, false],
  ])("refuses before anything is flushed or run when %s", async (_name, isOpen, onText) => {
    cycle.textChanged({ chapterId: 4, text: "甲" });
    const run = vi.fn(async () => "x");
    await expect(cycle.runStageOperation(4, onText, isOpen, run)).rejects.toBe(STAGE_MOVED_TEXT);
    expect(run).not.toHaveBeenCalled();
    expect(saves()).toHaveLength(0);
  });

  it("refuses when the chapter closed while pending text was written, and frees the slot", async () => {
    cycle.textChanged({ chapterId: 4, text: "甲" });
    let open = true;
    results.push(() => {
      open = false;
      return answer();
    });
    const run = vi.fn(async () => "x");
    await expect(cycle.runStageOperation(4, true, () => open, run)).rejects.toBe(STAGE_MOVED_TEXT);
    expect(run).not.toHaveBeenCalled();
    expect(saves().map((a) => a.content)).toEqual(["甲"]);
    await expect(cycle.runStageOperation(4, true, () => true, run)).resolves.toBe("x");
  });
});
