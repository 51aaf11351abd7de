import { afterEach, describe, expect, it, vi } from "vitest";
import { fact, MAIN_LINE, mountZones, SIDE_LINE } from "../test/zoneFixture";

const DAY = 1440;

/** Two story lines with an event each; the second lane lies below the scroller's view. */
function mounted() {
  mountZones(["world"], {
    tracks: [MAIN_LINE, SIDE_LINE],
    facts: [fact("a", { title: "甲", start: 5 * DAY, end: 7 * DAY }), fact("b", { title: "乙", track: "t2", start: 5 * DAY, end: 7 * DAY })],
  });
  const root = document.getElementById("weave-world")!;
  let secondTop = 200;
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    const lane = this.closest(".sw-lane") as HTMLElement | null;
    const top = this.matches('[data-world="scroller"]') ? 0 : lane?.dataset.track === "t2" ? secondTop : 0;
    const height = this.matches('[data-world="scroller"]') ? 100 : 60;
    return { left: 0, right: 900, top, bottom: top + height, width: 900, height, x: 0, y: top, toJSON: () => ({}) };
  });
  const layerEl = (track: string) => root.querySelector<HTMLElement>(`.sw-lane[data-track="${track}"] .sw-lane-bars`)!;
  // How far a lane's bars' layer is moved back, in pixels.
  const layer = (track: string) => -parseFloat(/translateX\((-?[\d.e-]+)px\)/.exec(layerEl(track).style.transform)?.[1] ?? "0");
  const bar = (id: string) => root.querySelector<HTMLElement>(`.sw-bar[data-fact="${id}"]`)!;
  const scroller = root.querySelector<HTMLElement>('[data-world="scroller"]')!;
  const pan = (deltaX: number) => scroller.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaX, deltaMode: 0 }));
  return { root, layer, bar, scroller, pan, scrollSecondInto: () => (secondTop = 40) };
}

afterEach(async () => {
  if (vi.isFakeTimers()) {
    vi.runOnlyPendingTimers();
    vi.useRealTimers();
  }
  vi.restoreAllMocks();
  await new Promise((resolve) => setTimeout(resolve, 0));
});

describe("panning the time axis", () => {
  it("moves the bars' layer of lanes in view, keeps their bar elements, and draws a lane out of view once it scrolls in", () => {
    // A pan is kept in the page's history once it rests: that wait runs here, not after the page is gone.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { layer, bar, scroller, pan, scrollSecondInto } = mounted();
    const shown = bar("a");
    const hidden = bar("b");
    pan(40);
    expect(bar("a")).toBe(shown);
    expect(layer("t1")).toBeCloseTo(40, 6);
    // The lane out of view keeps its older drawing.
    expect(layer("t2")).toBeCloseTo(0, 6);
    scrollSecondInto();
    scroller.dispatchEvent(new Event("scroll"));
    expect(layer("t2")).toBeCloseTo(40, 6);
    expect(bar("b")).toBe(hidden);
  });
});

describe("opening the page", () => {
  it("draws the time axis in the task after the init when the page is laid out, its lane in sight with its bars", async () => {
    // A laid-out page: the scroller has a height and the lanes sit inside its view.
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      const height = this.matches('[data-world="scroller"]') ? 300 : 60;
      return { left: 0, right: 900, top: 0, bottom: height, width: 900, height, x: 0, y: 0, toJSON: () => ({}) };
    });
    mountZones(["world", "reading"], { facts: [fact("a", { title: "甲", start: 5 * DAY, end: 7 * DAY })] });
    const root = document.getElementById("weave-world")!;
    // The reading zone was written in the task that opened the page; the lanes wait.
    expect(document.querySelector("#weave-reading .rd-head")).not.toBeNull();
    expect(root.querySelector(".sw-lane")).toBeNull();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(root.querySelector('.sw-lane[data-track="t1"] .sw-bar[data-fact="a"]')).not.toBeNull();
  });
});

describe("filling a big lane", () => {
  const ids = (root: HTMLElement) => [...root.querySelectorAll<HTMLElement>(".sw-bar[data-fact]")].map((b) => b.dataset.fact!);

  it("puts its bars in over several tasks, and a redraw meanwhile ends with every bar once", async () => {
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      const height = this.matches('[data-world="scroller"]') ? 600 : 60;
      return { left: 0, right: 900, top: 0, bottom: height, width: 900, height, x: 0, y: 0, toJSON: () => ({}) };
    });
    const count = 400;
    const facts = Array.from({ length: count }, (_, i) => fact(`e${i}`, { title: `事${i}`, start: (i % 25) * DAY, end: (i % 25) * DAY + DAY }));
    mountZones(["world", "reading"], { facts });
    const root = document.getElementById("weave-world")!;
    const wheel = (deltaX: number) =>
      root.querySelector('[data-world="scroller"]')!.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaX, deltaMode: 0 }));
    const seen: number[] = [];
    // Redraws while the lane fills: a pan away and back, to the same window.
    const pans = [30, -30];
    for (let task = 0; task < 200 && (pans.length > 0 || ids(root).length < count); task += 1) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      seen.push(ids(root).length);
      if (ids(root).length > 0 && pans.length > 0) wheel(pans.shift()!);
    }
    // The first task that showed bars showed only some of them: the fill ran in pieces.
    const first = seen.find((n) => n > 0)!;
    expect(first).toBeGreaterThan(0);
    expect(first).toBeLessThan(count);
    for (let task = 0; task < 5; task += 1) await new Promise((resolve) => setTimeout(resolve, 0));
    const shown = ids(root);
    expect(shown).toHaveLength(count);
    expect(new Set(shown).size).toBe(count);
  });
});
