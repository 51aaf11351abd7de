import { describe, expect, it } from "vitest";
import { deferred, settle, type Deferred } from "../../../test/fakeIpc";
import { StepQueue, type QueueView } from "./stepQueue";

/** A queue whose steps record when they were worked out and hold their save until the test answers it. */
function heldQueue() {
  const views: QueueView[] = [];
  const queue = new StepQueue(String, (v) => views.push(v));
  const log: string[] = [];
  const saves: Deferred<void>[] = [];
  const push = (name: string, sends = true) =>
    queue.push(() => {
      log.push(`made ${name}`);
      if (!sends) return null;
      return () => {
        log.push(`sent ${name}`);
        const save = deferred();
        saves.push(save);
        return save.promise.then(() => void log.push(`saved ${name}`));
      };
    });
  return { queue, views, log, saves, push };
}

describe("the step queue", () => {
  it("works out a step made during a save only after that save answered, and sends steps in the order made", async () => {
    const { queue, log, saves, push } = heldQueue();
    push("a");
    push("b");
    push("c");
    expect(log).toEqual(["made a", "sent a"]);
    expect(queue.view).toMatchObject({ saving: true, waiting: 2 });
    saves[0].resolve();
    await settle();
    expect(log).toEqual(["made a", "sent a", "saved a", "made b", "sent b"]);
    saves[1].resolve();
    await settle();
    saves[2].resolve();
    await settle();
    expect(log.filter((l) => l.startsWith("saved"))).toEqual(["saved a", "saved b", "saved c"]);
    expect(queue.view).toEqual({ saving: false, waiting: 0, failed: null });
  });

  it("passes over a step that has nothing to send", async () => {
    const { queue, log, saves, push } = heldQueue();
    push("a");
    push("refused", false);
    push("b");
    saves[0].resolve();
    await settle();
    expect(log).toEqual(["made a", "sent a", "saved a", "made refused", "made b", "sent b"]);
    saves[1].resolve();
    await settle();
    expect(queue.view.saving).toBe(false);
  });

  it("holds the steps after a failed save, resends the same edit on retry, then goes on", async () => {
    const { queue, log, saves, push } = heldQueue();
    push("a");
    push("b");
    saves[0].reject("磁盘满了");
    await settle();
    push("c");
    expect(queue.view).toMatchObject({ saving: false, waiting: 2, failed: { text: "磁盘满了" } });
    expect(log).toEqual(["made a", "sent a"]);
    queue.view.failed!.retry();
    expect(log).toEqual(["made a", "sent a", "sent a"]);
    expect(queue.view).toMatchObject({ saving: true, failed: null });
    saves[1].resolve();
    await settle();
    saves[2].resolve();
    await settle();
    saves[3].resolve();
    await settle();
    expect(log.filter((l) => l.startsWith("saved"))).toEqual(["saved a", "saved b", "saved c"]);
  });

  it("drops what waits when cleared, and a save still out then no longer starts the next step", async () => {
    const { queue, views, log, saves, push } = heldQueue();
    push("a");
    push("b");
    queue.clear();
    expect(views.at(-1)).toEqual({ saving: false, waiting: 0, failed: null });
    saves[0].resolve();
    await settle();
    expect(log).toEqual(["made a", "sent a", "saved a"]);
    push("c");
    expect(log.at(-1)).toBe("sent c");
  });

  it("ignores a retry once the board was read anew", async () => {
    const { queue, log, saves, push } = heldQueue();
    push("a");
    saves[0].reject("断了");
    await settle();
    const stale = queue.view.failed!;
    queue.clear();
    stale.retry();
    expect(log).toEqual(["made a", "sent a"]);
    expect(queue.view.saving).toBe(false);
  });
});
