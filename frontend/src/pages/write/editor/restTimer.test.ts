import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RestTimer } from "./restTimer";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("a step that waits for pokes to rest", () => {
  it("runs once the pokes rest, or once the longest wait is up while they go on", async () => {
    let ran = 0;
    const rest = new RestTimer(100, 400, () => (ran += 1));
    for (let i = 0; i < 3; i++) {
      rest.poke();
      await vi.advanceTimersByTimeAsync(60);
    }
    expect(ran).toBe(0);
    await vi.advanceTimersByTimeAsync(40);
    expect(ran).toBe(1);
    expect(rest.pending).toBe(false);
    // Steady pokes: the step runs at the longest wait, then again once they rest.
    for (let i = 0; i < 10; i++) {
      rest.poke();
      await vi.advanceTimersByTimeAsync(50);
    }
    expect(ran).toBe(2);
    await vi.advanceTimersByTimeAsync(100);
    expect(ran).toBe(3);
    // A flush runs a waiting step at once, and a cancelled one never runs.
    rest.poke();
    rest.flush();
    expect(ran).toBe(4);
    rest.poke();
    rest.cancel();
    await vi.advanceTimersByTimeAsync(500);
    expect(ran).toBe(4);
  });
});
