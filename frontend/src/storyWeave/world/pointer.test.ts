import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WorkingFact } from "../model/types";
import { fact, MAIN_LINE, mountZones, SIDE_LINE } from "../test/zoneFixture";

const DAY = 1440;
const LANE_HEIGHT = 60;

/** The world zone on the real page shell, with two story lines and the given events. */
function fakePage(events: [string, Partial<WorkingFact>][]) {
  const frame = mountZones(["world"], { tracks: [MAIN_LINE, SIDE_LINE], facts: events.map(([id, f]) => fact(id, f)) });
  const root = document.getElementById("weave-world")!;
  // The x of a minute in this geometry: 900 px less the 140 px rail, 12 px inset, thirty days.
  const x = (minute: number) => 12 + (minute * (760 - 24)) / (30 * DAY);
  const lane = (i: number) => i * LANE_HEIGHT + LANE_HEIGHT / 2;
  const fire = (target: EventTarget, type: string, clientX: number, clientY: number) =>
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, clientX, clientY }));
  const pressOn = (selector: string, clientX: number, clientY: number) => fire(root.querySelector(selector)!, "pointerdown", clientX, clientY);
  const moveTo = (clientX: number, clientY: number) => fire(document, "pointermove", clientX, clientY);
  const releaseAt = (clientX: number, clientY: number) => fire(document, "pointerup", clientX, clientY);
  const said = () => document.getElementById("weave-feedback")!.textContent;
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
  const recorded = () => frame.page.history.store.canUndo;
  return {
    frame,
    model: frame.page.model,
    root,
    x,
    lane,
    pressOn,
    moveTo,
    releaseAt,
    said,
    flush,
    recorded,
    undo: () => frame.page.applyHistoryAction("undo"),
  };
}

// Lane strips stand one under the other, the time area starting at the left edge.
beforeEach(() => {
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    const strips = [...document.querySelectorAll(".sw-lane-strip")];
    const i = strips.indexOf(this);
    const top = i < 0 ? 0 : i * LANE_HEIGHT;
    return { left: 0, right: 900, top, bottom: i < 0 ? 0 : top + LANE_HEIGHT, width: 900, height: i < 0 ? 0 : LANE_HEIGHT, x: 0, y: top, toJSON: () => ({}) };
  });
});
afterEach(async () => {
  vi.restoreAllMocks();
  await new Promise((resolve) => setTimeout(resolve, 0));
});

describe("time axis drags", () => {
  it("moves a bar onto another lane by whole days as one undoable step, selecting it", async () => {
    const { model, x, lane, pressOn, moveTo, releaseAt, said, flush, undo } = fakePage([["e", { start: 2 * DAY, end: 4 * DAY }]]);
    pressOn('.sw-bar[data-fact="e"]', x(3 * DAY), lane(0));
    moveTo(x(3 * DAY) + 3, lane(0));
    expect(document.querySelector(".sw-drop-indicator")).toBeNull();
    moveTo(x(5 * DAY) + 4, lane(1));
    expect(document.querySelector(".sw-drop-indicator")!.textContent).toBe("副线 · 1970-01-05 至 1970-01-06");
    expect(document.getElementById("weave-drag-ghost")!.textContent).toBe("移动事件e");
    releaseAt(x(5 * DAY) + 4, lane(1));
    expect(model.events.get("e")).toMatchObject({ track: "t2", start: 4 * DAY, end: 6 * DAY });
    expect(model.view.selection).toMatchObject({ type: "fact", ids: ["e"] });
    expect(said()).toBe("已移到副线 · 1970-01-05 至 1970-01-06。");
    expect(document.getElementById("weave-drag-ghost")!.hidden).toBe(true);
    await flush();
    expect(undo()).toBe(true);
    expect(model.events.get("e")).toMatchObject({ track: "t1", start: 2 * DAY, end: 4 * DAY });
  });

  it("previews an end edge while dragging; Escape or a lost focus puts the timing, the view and the selection back unrecorded", async () => {
    const { frame, model, root, x, lane, pressOn, moveTo, flush, recorded } = fakePage([
      ["e", { start: 2 * DAY, end: 4 * DAY }],
      ["f", { start: 10 * DAY, end: 11 * DAY }],
    ]);
    frame.page.select({ scope: "world", type: "fact", ids: ["f"], primary: "f" });
    pressOn('.sw-bar[data-fact="e"] [data-edge="end"]', x(4 * DAY), lane(0));
    moveTo(x(6 * DAY), lane(0) + 20);
    expect(model.events.get("e")!.end).toBe(6 * DAY);
    expect(root.querySelector(".sw-drop-indicator")!.textContent).toBe("结束 1970-01-04 → 1970-01-06");
    expect(frame.page.busy()).toBe(true);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(model.events.get("e")).toMatchObject({ start: 2 * DAY, end: 4 * DAY });
    expect(model.view.worldView).toBeNull();
    expect(model.view.selection).toMatchObject({ ids: ["f"] });
    expect(frame.page.busy()).toBe(false);
    expect(root.querySelector(".sw-drop-indicator")).toBeNull();
    // A moved bar becomes the only selection; the cancel gives the old one back.
    pressOn('.sw-bar[data-fact="e"]', x(3 * DAY), lane(0));
    moveTo(x(5 * DAY), lane(1));
    expect(model.view.selection).toMatchObject({ ids: ["e"] });
    window.dispatchEvent(new FocusEvent("blur"));
    expect(model.view.selection).toMatchObject({ ids: ["f"] });
    expect(model.events.get("e")).toMatchObject({ track: "t1", start: 2 * DAY });
    await flush();
    expect(recorded()).toBe(false);
  });

  it("shifts every selected event by the dragged bar's travel, with the group's ghost and label", async () => {
    const { frame, model, x, lane, pressOn, moveTo, releaseAt, said } = fakePage([
      ["a", { start: 2 * DAY, end: 3 * DAY }],
      ["b", { start: 6 * DAY, end: 7 * DAY }],
      ["c", { start: 12 * DAY, end: 13 * DAY }],
    ]);
    frame.page.select({ scope: "world", type: "fact", ids: ["a", "b"], primary: "a" });
    pressOn('.sw-bar[data-fact="a"]', x(2.5 * DAY), lane(0));
    moveTo(x(5.5 * DAY), lane(0));
    expect(document.getElementById("weave-drag-ghost")!.textContent).toBe("事件时间轴平移 2 个事件");
    expect(document.querySelector(".sw-drop-indicator")!.textContent).toBe("整组平移 · 1970-01-06");
    releaseAt(x(5.5 * DAY), lane(0));
    expect(model.events.get("a")).toMatchObject({ start: 5 * DAY, end: 6 * DAY });
    expect(model.events.get("b")).toMatchObject({ start: 9 * DAY, end: 10 * DAY });
    expect(model.events.get("c")).toMatchObject({ start: 12 * DAY, end: 13 * DAY });
    expect(said()).toBe("已平移 2 个选中事件。");
  });

  it("opens the inspector for a click only: never as a drag starts, after a drop or after a drag that ends without one", async () => {
    const { model, x, lane, pressOn, moveTo, releaseAt, flush } = fakePage([
      ["e", { start: 2 * DAY, end: 4 * DAY }],
      ["f", { start: 10 * DAY, end: 11 * DAY }],
    ]);
    const inspector = document.getElementById("weave-inspector")!;
    const shows = () => (inspector.hidden ? null : inspector.dataset.record);
    const click = (id: string) => document.querySelector<HTMLElement>(`.sw-bar[data-fact="${id}"]`)!.click();
    pressOn('.sw-bar[data-fact="e"]', x(3 * DAY), lane(0));
    moveTo(x(5 * DAY), lane(1));
    expect(model.view.selection).toMatchObject({ ids: ["e"] });
    expect(shows()).toBeNull();
    releaseAt(x(5 * DAY), lane(1));
    expect(model.events.get("e")!.track).toBe("t2");
    expect(shows()).toBeNull();
    await flush();
    // A click opens it; a drag of another bar that ends nowhere leaves it on the clicked one.
    click("f");
    expect(shows()).toBe("f");
    pressOn('.sw-bar[data-fact="e"]', x(5 * DAY), lane(1));
    moveTo(x(7 * DAY), lane(1));
    expect(shows()).toBe("f");
    moveTo(x(7 * DAY), lane(5));
    releaseAt(x(7 * DAY), lane(5));
    expect(model.events.get("e")).toMatchObject({ track: "t2", start: 4 * DAY });
    expect(model.view.selection).toMatchObject({ ids: ["f"] });
    expect(shows()).toBe("f");
    await flush();
    pressOn('.sw-bar[data-fact="e"]', x(5 * DAY), lane(1));
    moveTo(x(7 * DAY), lane(1));
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(model.view.selection).toMatchObject({ ids: ["f"] });
    expect(shows()).toBe("f");
    // An open inspector never shows a record other than the one a drop selected.
    await flush();
    pressOn('.sw-bar[data-fact="e"]', x(5 * DAY), lane(1));
    moveTo(x(7 * DAY), lane(1));
    releaseAt(x(7 * DAY), lane(1));
    expect(model.view.selection).toMatchObject({ ids: ["e"] });
    expect(shows()).toBe("e");
  });

  it("leaves everything as it was after a press and release without movement", async () => {
    const { model, x, lane, pressOn, releaseAt, flush, recorded } = fakePage([["e", { start: 2 * DAY, end: 4 * DAY }]]);
    pressOn('.sw-bar[data-fact="e"]', x(3 * DAY), lane(0));
    releaseAt(x(3 * DAY) + 2, lane(0));
    expect(model.events.get("e")).toMatchObject({ track: "t1", start: 2 * DAY, end: 4 * DAY });
    await flush();
    expect(recorded()).toBe(false);
  });

  it("pans the axis 10 px a frame while a moved bar is held near the lanes' right edge, and the drop follows the pan", () => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "setTimeout", "clearTimeout"] });
    try {
      const { model, x, lane, pressOn, moveTo, releaseAt } = fakePage([["e", { start: 2 * DAY, end: 4 * DAY }]]);
      pressOn('.sw-bar[data-fact="e"]', x(3 * DAY), lane(0));
      moveTo(890, lane(0));
      const before = model.events.get("e")!.start;
      vi.advanceTimersByTime(5 * 16);
      const panned = model.view.worldView!.start;
      // Five frames or so of 10 px each, in minutes of a 736 px wide thirty-day axis.
      expect(panned).toBeGreaterThan(0);
      const frames = panned / ((10 * 30 * DAY) / 736);
      expect(frames).toBeCloseTo(Math.round(frames), 3);
      releaseAt(890, lane(0));
      const moved = model.events.get("e")!.start - before;
      // The bar travelled as far as the pointer did plus what the axis panned, on whole days.
      const travel = ((890 - x(3 * DAY)) * 30 * DAY) / 736 + panned;
      expect(moved).toBe(Math.round(travel / DAY) * DAY);
    } finally {
      vi.useRealTimers();
    }
  });
});
