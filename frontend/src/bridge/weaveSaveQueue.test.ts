import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createWeaveSaveQueue, isWeaveRefusal, WEAVE_CONFLICT, WEAVE_SAVE_FAILED, type WeaveStatus } from "./weaveSaveQueue";
import type { WeaveSaveOutcome } from "./wireStoryWeave";

interface Doc {
  title: string;
}

/** A queue over a scripted book: each save takes the next answer (a function may throw). */
function setup(answers: ((expected: number, doc: Doc) => WeaveSaveOutcome | Promise<WeaveSaveOutcome>)[] = []) {
  const saves: { expected: number; doc: Doc }[] = [];
  const statuses: WeaveStatus[] = [];
  let revision = 3;
  const queue = createWeaveSaveQueue<Doc>({
    initial: { document: { title: "读出" }, revision },
    save: async (expected, doc) => {
      saves.push({ expected, doc: structuredClone(doc) });
      const answer = answers.shift();
      if (answer) return answer(expected, doc);
      revision = expected + 1;
      return { status: "saved", revision };
    },
    onStatus: (s) => statuses.push(s),
  });
  const last = () => statuses[statuses.length - 1];
  return { queue, saves, statuses, last };
}

const doc = (title: string) => ({ title });
const throwing = (failure: unknown) => () => {
  throw failure;
};
const conflictAt = (revision: number) => (): WeaveSaveOutcome => ({ status: "conflict", revision });

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("when a snapshot is saved", () => {
  it.each([
    // [snapshot times in ms, when the save goes out]
    ["one change waits 450 ms of quiet", [0], 450],
    ["a change within the quiet time moves it on", [0, 300], 750],
    ["typing that never pauses is saved 1800 ms after the first change", [0, 400, 800, 1200, 1600], 1800],
  ])("%s", async (_name, times, saveAt) => {
    const { queue, saves } = setup();
    let now = 0;
    const until = async (t: number) => {
      await vi.advanceTimersByTimeAsync(t - now);
      now = t;
    };
    for (const [i, t] of times.entries()) {
      await until(t);
      queue.update({ state: doc("改" + (i + 1)), clientVersion: i + 1 });
    }
    await until(saveAt - 1);
    expect(saves).toHaveLength(0);
    await until(saveAt);
    expect(saves).toEqual([{ expected: 3, doc: doc("改" + times.length) }]);
  });

  it("keeps only newer snapshots, also after a save", async () => {
    const { queue, saves, last } = setup();
    expect(queue.update({ state: doc("二"), clientVersion: 2 })).toBe(true);
    expect(queue.update({ state: doc("二又"), clientVersion: 2 })).toBe(false);
    expect(queue.update({ state: doc("一"), clientVersion: 1 })).toBe(false);
    await queue.flush();
    expect(queue.update({ state: doc("二再"), clientVersion: 2 })).toBe(false);
    expect(saves.map((s) => s.doc.title)).toEqual(["二"]);
    expect(last()).toEqual({ status: "saved", revision: 4, clientVersion: 2, error: null });
    expect(queue.current()).toEqual({ state: doc("二"), clientVersion: 2, revision: 4 });
    expect(queue.hasUnsaved()).toBe(false);
  });

  it("copies the snapshot it takes", async () => {
    const { queue, saves } = setup();
    const state = doc("原样");
    queue.update({ state, clientVersion: 1 });
    state.title = "后改";
    await queue.flush();
    expect(saves[0].doc.title).toBe("原样");
  });

  it("saves a change that came during a save right after it, under the new revision", async () => {
    let release!: () => void;
    const { queue, saves, last } = setup([
      async (expected) => {
        await new Promise<void>((resolve) => (release = resolve));
        return { status: "saved", revision: expected + 1 };
      },
    ]);
    queue.update({ state: doc("一"), clientVersion: 1 });
    const flushed = queue.flush();
    await vi.advanceTimersByTimeAsync(0);
    queue.update({ state: doc("二"), clientVersion: 2 });
    expect(queue.flush()).toBe(flushed);
    release();
    await flushed;
    expect(saves).toEqual([
      { expected: 3, doc: doc("一") },
      { expected: 4, doc: doc("二") },
    ]);
    expect(last().status).toBe("saved");
  });

  it("flushes at once without waiting for the timers, and resolves when nothing is unsaved", async () => {
    const { queue, saves } = setup();
    await queue.flush();
    expect(saves).toHaveLength(0);
    queue.update({ state: doc("一"), clientVersion: 1 });
    await queue.flush();
    expect(saves).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(saves).toHaveLength(1);
  });
});

describe("when a save fails", () => {
  const diskFull = "读写书籍文件时出错：磁盘已满";

  it("tries again after 750 and 1500 ms, then waits for the author", async () => {
    const { queue, saves, last } = setup([throwing(diskFull), throwing(diskFull), throwing(diskFull)]);
    queue.update({ state: doc("一"), clientVersion: 1 });
    await expect(queue.flush()).rejects.toThrow(WEAVE_SAVE_FAILED + diskFull);
    expect(last()).toEqual({ status: "error", revision: 3, clientVersion: 1, error: WEAVE_SAVE_FAILED + diskFull });
    await vi.advanceTimersByTimeAsync(749);
    expect(saves).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1499);
    expect(saves).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(saves).toHaveLength(3);
    await queue.retry();
    expect(saves).toHaveLength(4);
    expect(last().status).toBe("saved");
  });

  it.each([
    ["the book changed", "当前打开的作品或稿件已经切换，这次操作已取消"],
    ["the back end's check refused the document", "故事线的编号重复了。"],
  ])("does not send the same snapshot again when %s", async (_name, refusal) => {
    const { queue, saves, last } = setup([throwing(refusal)]);
    queue.update({ state: doc("一"), clientVersion: 1 });
    await expect(queue.flush()).rejects.toThrow(WEAVE_SAVE_FAILED + refusal);
    expect(last()).toMatchObject({ status: "error", refused: true });
    await vi.advanceTimersByTimeAsync(60_000);
    await expect(queue.flush()).rejects.toThrow(WEAVE_SAVE_FAILED + refusal);
    expect(saves).toHaveLength(1);
    expect(queue.hasUnsaved()).toBe(true);
    expect(queue.current().state).toEqual(doc("一"));
    // Copied and given up: leaving no longer waits for it.
    queue.discard();
    await queue.flush();
    expect(queue.hasUnsaved()).toBe(false);
    expect(saves).toHaveLength(1);
    // A newer document is the author's work again, and is tried.
    queue.update({ state: doc("二"), clientVersion: 2 });
    expect(queue.hasUnsaved()).toBe(true);
    await queue.flush();
    expect(saves.map((s) => s.doc.title)).toEqual(["一", "二"]);
  });

  it.each([
    ["a file error", "读写书籍文件时出错：磁盘已满", false],
    ["an error of the system's files", "读写文件时出错：权限不够", false],
    ["a broken connection", new Error("network down"), false],
    ["the book changed", "当前打开的作品或稿件已经切换，这次操作已取消", true],
    ["no book open", "还没有打开任何书", true],
    ["the weave's own refusal", "当前打开的书变了，请重新打开故事脉络。", true],
  ])("counts %s as a refusal: %s", (_name, failure, refusal) => {
    expect(isWeaveRefusal(failure)).toBe(refusal);
  });
});

describe("when the book has a newer weave", () => {
  it("saves nothing until the author replaces the book's version", async () => {
    const { queue, saves, last } = setup([conflictAt(9)]);
    queue.update({ state: doc("一"), clientVersion: 1 });
    await expect(queue.flush()).rejects.toThrow(WEAVE_CONFLICT);
    expect(last()).toEqual({ status: "conflict", revision: 9, clientVersion: 1, error: WEAVE_CONFLICT });
    expect(queue.update({ state: doc("二"), clientVersion: 2 })).toBe(true);
    // The newer snapshot is told of the conflict too, never that it is saving.
    expect(last()).toEqual({ status: "conflict", revision: 9, clientVersion: 2, error: WEAVE_CONFLICT });
    await vi.advanceTimersByTimeAsync(10_000);
    await expect(queue.flush()).rejects.toThrow(WEAVE_CONFLICT);
    await expect(queue.retry()).rejects.toThrow(WEAVE_CONFLICT);
    expect(saves).toHaveLength(1);
    await queue.replaceSavedVersion();
    expect(saves[1]).toEqual({ expected: 9, doc: doc("二") });
    expect(last()).toMatchObject({ status: "saved", revision: 10, clientVersion: 2 });
  });
});

describe("after disposal", () => {
  it("takes no snapshot and drops a late answer", async () => {
    let release!: () => void;
    const { queue, statuses } = setup([
      async () => {
        await new Promise<void>((resolve) => (release = resolve));
        return { status: "saved", revision: 4 };
      },
    ]);
    queue.update({ state: doc("一"), clientVersion: 1 });
    const flushed = queue.flush();
    await vi.advanceTimersByTimeAsync(0);
    const before = statuses.length;
    queue.dispose();
    expect(queue.update({ state: doc("二"), clientVersion: 2 })).toBe(false);
    release();
    await flushed;
    expect(statuses).toHaveLength(before);
    expect(queue.current()).toEqual({ state: doc("一"), clientVersion: 1, revision: 3 });
  });
});
