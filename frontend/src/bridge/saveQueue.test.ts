import { beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, settle, type Deferred } from "../test/fakeIpc";
import { createSaveQueue, type SaveState } from "./saveQueue";

interface Write {
  at: number;
  key: string;
  value: string;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
});

/** A save that records each write and settles when the test says so. */
function manualSave() {
  const writes: (Write & { done: Deferred<string> })[] = [];
  let running = 0;
  let maxRunning = 0;
  const save = async (key: string, value: string) => {
    const done = deferred<string>();
    writes.push({ at: Date.now(), key, value, done });
    running += 1;
    maxRunning = Math.max(maxRunning, running);
    try {
      return await done.promise;
    } finally {
      running -= 1;
    }
  };
  return { save, writes, maxRunning: () => maxRunning, running: () => running };
}

describe("createSaveQueue timing", () => {
  it("writes at least every maxWait while typing goes on, and once more after the quiet delay", async () => {
    const writes: Write[] = [];
    const queue = createSaveQueue<string, string>({
      save: async (key, value) => {
        writes.push({ at: Date.now(), key, value });
      },
    });

    for (let t = 0; t <= 5000; t += 250) {
      queue.change("chapter", "text@" + t);
      if (t < 5000) await vi.advanceTimersByTimeAsync(250);
    }
    await vi.advanceTimersByTimeAsync(10_000);

    expect(writes.map((w) => [w.at, w.value])).toEqual([
      [2000, "text@1750"],
      [4000, "text@3750"],
      [6000, "text@5000"],
    ]);
  });

  it("keeps one quiet timer while typing goes on, and still writes a quiet delay after the last change", async () => {
    const writes: Write[] = [];
    const queue = createSaveQueue<string, string>({
      save: async (key, value) => {
        writes.push({ at: Date.now(), key, value });
      },
      maxWait: 60_000,
    });
    const timers = vi.spyOn(globalThis, "setTimeout");
    // Keys 40 ms apart for 1.6 s: each only moves the deadline of the timer already set.
    for (let t = 0; t < 1600; t += 40) {
      queue.change("chapter", "text@" + t);
      await vi.advanceTimersByTimeAsync(40);
    }
    expect(timers.mock.calls.length).toBeLessThanOrEqual(4);
    expect(writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(writes.map((w) => [w.at, w.value])).toEqual([[2560, "text@1560"]]);
    timers.mockRestore();
  });

  it("holds a write that falls due until released, while an explicit flush still writes", async () => {
    const writes: Write[] = [];
    const queue = createSaveQueue<string, string>({
      save: async (key, value) => {
        writes.push({ at: Date.now(), key, value });
      },
    });
    queue.change("chapter", "before");
    queue.hold(true);
    await vi.advanceTimersByTimeAsync(5000);
    expect(writes).toEqual([]);
    expect(queue.hasUnsaved()).toBe(true);
    queue.hold(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(writes.map((w) => [w.at, w.value])).toEqual([[5000, "before"]]);

    queue.hold(true);
    queue.change("chapter", "flushed");
    await queue.flush();
    expect(writes.map((w) => w.value)).toEqual(["before", "flushed"]);
    // Nothing fell due while held this time: releasing writes nothing more.
    queue.hold(false);
    await vi.advanceTimersByTimeAsync(5000);
    expect(writes).toHaveLength(2);
  });

  it("writes the other key at once when typing moves to a new key", async () => {
    const { save, writes } = manualSave();
    const queue = createSaveQueue<string, string>({ save });

    queue.change("A", "a1");
    await vi.advanceTimersByTimeAsync(300);
    queue.change("B", "b1");
    await settle();
    expect(writes.map((w) => [w.at, w.key, w.value])).toEqual([[300, "A", "a1"]]);
    writes[0].done.resolve("ok");

    await vi.advanceTimersByTimeAsync(999);
    expect(writes).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes.map((w) => [w.at, w.key, w.value])).toEqual([
      [300, "A", "a1"],
      [1300, "B", "b1"],
    ]);
  });

  it("a later change of the same key replaces the pending value", async () => {
    const { save, writes } = manualSave();
    const queue = createSaveQueue<string, string>({ save });
    queue.change("A", "first");
    queue.change("A", "second");
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes.map((w) => w.value)).toEqual(["second"]);
  });
});

describe("createSaveQueue failures", () => {
  it("stops retrying after five failures in a row, and a new change tries again after the quiet delay", async () => {
    const attempts: Write[] = [];
    const states: SaveState[] = [];
    const queue = createSaveQueue<string, string>({
      save: async (key, value) => {
        attempts.push({ at: Date.now(), key, value });
        throw "磁盘已满";
      },
      onStateChange: (s) => states.push(s),
    });

    queue.change("A", "draft");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(attempts.map((a) => a.at)).toEqual([1000, 4000, 7000, 10000, 13000]);
    expect(states.at(-1)).toBe("error");
    expect(queue.hasUnsaved()).toBe(true);

    queue.change("A", "draft, revised");
    await vi.advanceTimersByTimeAsync(999);
    expect(attempts).toHaveLength(5);
    await vi.advanceTimersByTimeAsync(1);
    expect(attempts.map((a) => a.value).slice(5)).toEqual(["draft, revised"]);
  });

  it("moves through saving and error back to saved when a retry succeeds", async () => {
    const states: SaveState[] = [];
    const saved: unknown[][] = [];
    let calls = 0;
    const queue = createSaveQueue<string, string, number>({
      save: async () => {
        calls += 1;
        if (calls === 1) throw new Error("暂时写不进去");
        return 42;
      },
      onStateChange: (s) => states.push(s),
      onSaved: (...args) => saved.push(args),
    });

    queue.change("A", "text");
    await vi.advanceTimersByTimeAsync(1000);
    expect(states).toEqual(["pending", "saving", "error"]);
    await vi.advanceTimersByTimeAsync(3000);
    expect(states).toEqual(["pending", "saving", "error", "saving", "saved"]);
    expect(saved).toEqual([["A", 42, "text"]]);
    expect(queue.hasUnsaved()).toBe(false);
  });

  it.each([
    { name: "the newer value is still waiting", queueNewer: false },
    { name: "the newer value is already queued", queueNewer: true },
  ])("a failed older write never comes back over a newer one ($name)", async ({ queueNewer }) => {
    const { save, writes } = manualSave();
    const queue = createSaveQueue<string, string>({ save });

    queue.change("A", "old");
    await vi.advanceTimersByTimeAsync(1000);
    queue.change("A", "new");
    if (queueNewer) void queue.flush();
    writes[0].done.reject("写入失败");
    await settle();

    for (let i = 0; i < 10 && writes.length < 2; i++) await vi.advanceTimersByTimeAsync(1000);
    writes[1]?.done.resolve("ok");
    await vi.advanceTimersByTimeAsync(30_000);

    expect(writes.map((w) => w.value)).toEqual(["old", "new"]);
    expect(queue.hasUnsaved()).toBe(false);
  });

  it("drops a value whose target is gone, without retrying", async () => {
    const states: SaveState[] = [];
    const save = vi.fn(async () => {
      throw { code: "gone" };
    });
    const queue = createSaveQueue<string, string>({
      save,
      isGone: (failure) => (failure as { code?: string }).code === "gone",
      onStateChange: (s) => states.push(s),
    });

    queue.change("deleted-chapter", "text");
    await vi.advanceTimersByTimeAsync(30_000);
    expect(save).toHaveBeenCalledTimes(1);
    expect(states.at(-1)).toBe("saved");
    expect(queue.hasUnsaved()).toBe(false);
  });
});

describe("createSaveQueue ordering", () => {
  it("never runs two saves at once, keeps hand-over order, and flush waits for all chained saves", async () => {
    const { save, writes, maxRunning, running } = manualSave();
    const queue = createSaveQueue<string, string>({ save });

    queue.change("A", "a");
    queue.change("B", "b"); // hands A over
    queue.change("C", "c"); // hands B over
    let flushed = false;
    void queue.flush().then(() => (flushed = true)); // hands C over
    expect(queue.hasUnsaved()).toBe(true);

    for (const expected of ["A", "B", "C"]) {
      await settle();
      expect(running()).toBe(1);
      expect(writes.at(-1)?.key).toBe(expected);
      expect(flushed).toBe(false);
      writes.at(-1)?.done.resolve("ok");
    }
    await settle();
    expect(flushed).toBe(true);
    expect(writes.map((w) => w.key)).toEqual(["A", "B", "C"]);
    expect(maxRunning()).toBe(1);
    expect(queue.hasUnsaved()).toBe(false);
  });

  it("after dispose writes nothing by itself, but flush still writes", async () => {
    const { save, writes } = manualSave();
    const queue = createSaveQueue<string, string>({ save });
    queue.change("A", "text");
    queue.dispose();
    queue.change("A", "more text");
    await vi.advanceTimersByTimeAsync(30_000);
    expect(writes).toHaveLength(0);
    expect(queue.hasUnsaved()).toBe(true);

    const done = queue.flush();
    await settle();
    writes[0].done.resolve("ok");
    await done;
    expect(writes.map((w) => w.value)).toEqual(["more text"]);
  });
});
