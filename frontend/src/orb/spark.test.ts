import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { recordingContext } from "../test/sparkCanvas";
import { createSparkController, quietHourActive, QUIET_KEY, type SparkDeps, type SparkFeedback } from "./spark";

interface Harness {
  deps: SparkDeps;
  changes: SparkFeedback[];
  sent: Uint8Array[];
  frames: ((now: number) => void)[];
  /** Runs the animation frames asked for so far. */
  frame(): Promise<void>;
  clock: { now: number };
  answers: ((v: unknown) => void)[];
  motion: { reduced: boolean; changed: (() => void) | null };
}

function harness(opts: { area?: unknown; answer?: "true" | "false" | "hold" | "fail"; canvas?: boolean } = {}): Harness {
  const clock = { now: 1000 };
  const changes: SparkFeedback[] = [];
  const sent: Uint8Array[] = [];
  let frames: ((now: number) => void)[] = [];
  const answers: ((v: unknown) => void)[] = [];
  const motion = { reduced: false, changed: null as (() => void) | null };
  const area = "area" in opts ? opts.area : [224, 200, 200, 200, 200];
  const h: Harness = {
    changes,
    sent,
    clock,
    answers,
    motion,
    get frames() {
      return frames;
    },
    async frame() {
      const due = frames;
      frames = [];
      due.forEach((f) => f(clock.now));
      await vi.advanceTimersByTimeAsync(0);
    },
    deps: {
      sparkArea: () => Promise.resolve(area),
      sendFrame(bytes) {
        sent.push(bytes.slice());
        if (bytes.length === 1) return Promise.resolve(true);
        if (opts.answer === "hold") return new Promise((resolve) => answers.push(resolve));
        if (opts.answer === "fail") return Promise.reject("宿主拒绝了请求（500）");
        return Promise.resolve(opts.answer !== "false");
      },
      requestFrame: (step) => frames.push(step),
      cancelFrame: () => {
        frames = [];
      },
      now: () => clock.now,
      reducedMotion: () => motion.reduced,
      watchReducedMotion(changed) {
        motion.changed = changed;
        return () => {
          motion.changed = null;
        };
      },
      makeCanvas: () => {
        if (opts.canvas === false) return null;
        const { ctx } = recordingContext();
        return { width: 0, height: 0, getContext: () => ctx };
      },
      colours: () => ({ deep: "#302418", band: "#d9a441", shine: "#ffe9a8", glow: "#ffc24d" }),
      panel: () => null,
      ball: () => ({ offset: 0, radius: 28 }),
      onChange: (f) => changes.push(f),
    },
  };
  return h;
}

const lengths = (sent: Uint8Array[]) => sent.map((b) => b.length);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("spark feedback", () => {
  it("sends one frame after another until the effect is over, then the end byte", async () => {
    const h = harness();
    const c = createSparkController(h.deps);
    c.celebrate();
    expect(c.feedback()).toBe("spark");
    await h.frame();
    await h.frame(); // two frames before the area is asked for
    expect(h.sent).toEqual([]);
    for (const t of [0, 16, 600]) {
      h.clock.now = 1000 + t;
      await h.frame();
    }
    expect(lengths(h.sent)).toEqual([224 * 224 * 4, 224 * 224 * 4, 224 * 224 * 4]);
    h.clock.now = 1000 + 1160;
    await h.frame();
    expect(c.feedback()).toBe("idle");
    expect(h.sent.at(-1)).toEqual(new Uint8Array([0]));
    expect(h.sent).toHaveLength(4);
    expect(h.changes).toEqual(["spark", "idle"]);
  });

  it.each(["false", "fail"] as const)("shows the check mark when a frame answers %s", async (answer) => {
    const h = harness({ answer });
    const c = createSparkController(h.deps);
    c.celebrate();
    await h.frame();
    await h.frame();
    await h.frame();
    expect(c.feedback()).toBe("static");
    expect(lengths(h.sent)).toEqual([224 * 224 * 4, 1]);
    await vi.advanceTimersByTimeAsync(1099);
    expect(c.feedback()).toBe("static");
    await vi.advanceTimersByTimeAsync(1);
    expect(h.changes).toEqual(["spark", "static", "idle"]);
  });

  it.each([
    ["no area", null],
    ["a size over 896", [897, 200, 200, 200, 200]],
    ["a size below 1", [0, 200, 200, 200, 200]],
    ["a malformed answer", { size: 224 }],
  ])("falls back to the check mark on %s and sends nothing", async (_name, area) => {
    const h = harness({ area });
    const c = createSparkController(h.deps);
    c.celebrate();
    await h.frame();
    await h.frame();
    expect(c.feedback()).toBe("static");
    await h.frame();
    expect(h.sent).toEqual([]);
  });

  it("stays quiet when asked, under reduced motion, or without a canvas", () => {
    const quiet = harness();
    createSparkController(quiet.deps).celebrate(true);
    const reduced = harness();
    reduced.motion.reduced = true;
    createSparkController(reduced.deps).celebrate();
    const blind = harness({ canvas: false });
    createSparkController(blind.deps).celebrate();
    for (const h of [quiet, reduced, blind]) {
      expect(h.changes).toEqual(["static"]);
      expect(h.frames).toEqual([]);
    }
  });

  it("ends by the safety timer, and sends the end byte only once the frame in flight has settled", async () => {
    const h = harness({ answer: "hold" });
    const c = createSparkController(h.deps);
    c.celebrate();
    await h.frame();
    await h.frame();
    await h.frame();
    expect(lengths(h.sent)).toEqual([224 * 224 * 4]);
    await vi.advanceTimersByTimeAsync(1510);
    expect(c.feedback()).toBe("idle");
    expect(h.sent).toHaveLength(1);
    h.answers[0](true);
    await vi.advanceTimersByTimeAsync(0);
    expect(lengths(h.sent)).toEqual([224 * 224 * 4, 1]);
    expect(h.frames).toEqual([]); // the late answer starts no frame
  });

  it("switches to the check mark when reduced motion is asked for during the spark", async () => {
    const h = harness();
    const c = createSparkController(h.deps);
    c.celebrate();
    await h.frame();
    await h.frame();
    await h.frame();
    h.motion.reduced = true;
    h.motion.changed?.();
    await vi.advanceTimersByTimeAsync(0);
    expect(c.feedback()).toBe("static");
    expect(h.sent.at(-1)).toEqual(new Uint8Array([0]));
    expect(h.motion.changed).toBeNull();
  });

  it("ignores a celebration while one is shown", async () => {
    const h = harness();
    const c = createSparkController(h.deps);
    c.celebrate(true);
    c.celebrate();
    expect(h.changes).toEqual(["static"]);
  });
});

describe("quietHourActive", () => {
  it.each([
    [null, false],
    ["abc", false],
    [String(5000), true],
    [String(4000), false],
  ])("reads %s", (stored, active) => {
    if (stored !== null) localStorage.setItem(QUIET_KEY, stored);
    expect(quietHourActive(4000)).toBe(active);
  });
});
