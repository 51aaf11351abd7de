import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fact, MAIN_LINE, mountZones, SIDE_LINE } from "../../test/zoneFixture";

const DAY = 1440;

// jsdom lays nothing out: the internal timeline takes the top of the window,
// the reading zone the rest below it, and the two clips sit side by side.
const BOXES: Record<string, DOMRect> = { timeline: new DOMRect(0, 0, 400, 100), reading: new DOMRect(0, 300, 1400, 600) };
// The page's timers (typed text, publications) run on a fake clock, run out before the page goes.
const microtasks = () => vi.advanceTimersByTimeAsync(0);
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    if (this.id === "weave-reading") return BOXES.reading;
    if (this.matches("[data-internal-timeline]")) return BOXES.timeline;
    if (this.dataset.scene === "s1") return new DOMRect(0, 20, 100, 20);
    if (this.dataset.scene === "s2") return new DOMRect(200, 20, 100, 20);
    return new DOMRect(0, 0, 0, 0);
  });
});
afterEach(async () => {
  await vi.runAllTimersAsync();
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

function mounted() {
  const frame = mountZones(["world", "reading", "gestures"], {
    axisRange: null,
    facts: [
      fact("e", { title: "夜行", start: 0, end: 4 * DAY }),
      fact("s1", { parentId: "e", title: "出城", start: 0, end: DAY }),
      fact("s2", { parentId: "e", title: "渡河", start: 2 * DAY, end: 3 * DAY }),
    ],
  });
  frame.page.select({ scope: "world", type: "fact", ids: ["e"], primary: "e" });
  const clip = (id: string) => document.querySelector<HTMLElement>(`#weave-inspector [data-scene="${id}"]`)!;
  const fire = (type: string, x: number, y: number, target: EventTarget = document) =>
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: y, button: 0 }));
  const ghost = () => document.getElementById("weave-drag-ghost")!.textContent;
  return { frame, clip, fire, ghost };
}

describe("a scene clip dragged out of the internal timeline", () => {
  it("tells the scene where it is dropped in the reading zone, as one undoable edit", async () => {
    const { frame, clip, fire, ghost } = mounted();
    fire("pointerdown", 250, 30, clip("s2"));
    fire("pointermove", 250, 60);
    expect(ghost()).toBe("移动子事件渡河");
    // The dragged clip's scene is picked for the child panel as the drag starts.
    expect(document.querySelector<HTMLElement>("#weave-inspector [data-child-panel]")?.dataset.childPanel).toBe("s2");
    fire("pointermove", 250, 500);
    expect(ghost()).toBe("安排子事件讲述渡河");
    fire("pointerup", 250, 500);
    await microtasks();
    const parts = frame.page.model.parts;
    expect(parts.map((p) => [p.chapters, p.occurrences.map((t) => [t.factId, t.from, t.span])])).toEqual([[50, [["s2", 0, 10]]]]);
    expect(document.getElementById("weave-feedback")!.textContent).toBe("已在《未命名篇章》安排一次讲述。");
    // The scenes kept their times: the drop told, it did not reorder.
    expect(frame.page.model.events.get("s2")).toMatchObject({ start: 2 * DAY, end: 3 * DAY });
    expect(frame.page.applyHistoryAction("undo")).toBe(true);
    expect(frame.page.model.parts).toEqual([]);
  });

  it("tells nothing when the window loses focus during the drag", async () => {
    const { frame, clip, fire } = mounted();
    fire("pointerdown", 250, 30, clip("s2"));
    fire("pointermove", 250, 500);
    window.dispatchEvent(new Event("blur"));
    fire("pointerup", 250, 500);
    await microtasks();
    expect(frame.page.model.parts).toEqual([]);
    expect(document.getElementById("weave-drag-ghost")!.hidden).toBe(true);
  });

  it("does nothing when released outside both the timeline and the reading zone", async () => {
    const { frame, clip, fire } = mounted();
    const before = frame.page.documentText();
    fire("pointerdown", 250, 30, clip("s2"));
    fire("pointermove", 900, 200);
    fire("pointerup", 900, 200);
    await microtasks();
    expect(frame.page.documentText()).toBe(before);
    expect(document.getElementById("weave-drag-ghost")!.hidden).toBe(true);
  });
});

// The inspector stands right of the time axis, its internal timeline at its
// top; the two lanes stand one under the other, their time area from the left
// edge, 900 px wide as the zone draws it.
const LANE = 60;
function laneLayout(this: HTMLElement): DOMRect {
  const strips = [...document.querySelectorAll(".sw-lane-strip")];
  const i = strips.indexOf(this);
  if (i >= 0) return new DOMRect(0, i * LANE, 900, LANE);
  if (this.matches("[data-world=scroller]")) return new DOMRect(0, 0, 900, 2 * LANE);
  if (this.id === "weave-inspector") return new DOMRect(1000, 0, 400, 800);
  if (this.matches("[data-internal-timeline]")) return new DOMRect(1000, 0, 400, 100);
  if (this.dataset.scene === "s1") return new DOMRect(1000, 20, 100, 20);
  if (this.dataset.scene === "s2") return new DOMRect(1200, 20, 100, 20);
  if (this.id === "weave-reading") return new DOMRect(0, 300, 1400, 600);
  return new DOMRect(0, 0, 0, 0);
}

function onLanes(facts: ReturnType<typeof fact>[], more: Record<string, unknown> = {}) {
  const frame = mountZones(["world", "reading", "gestures"], { tracks: [MAIN_LINE, SIDE_LINE], facts, ...more });
  // On a page laid out, the time axis draws in the task after the one that opens it.
  vi.advanceTimersByTime(0);
  frame.page.select({ scope: "world", type: "fact", ids: ["e"], primary: "e" });
  const clip = (id: string) => document.querySelector<HTMLElement>(`#weave-inspector [data-scene="${id}"]`)!;
  const fire = (type: string, x: number, y: number, target: EventTarget = document) =>
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: y, button: 0 }));
  /** Presses a clip at a fraction of its width and drags it to a screen point. */
  const drag = (id: string, at: number, x: number, y: number) => {
    const box = clip(id).getBoundingClientRect();
    fire("pointerdown", box.left + at * box.width, 30, clip(id));
    fire("pointermove", box.left + at * box.width, 60);
    fire("pointermove", x, y);
  };
  const shown = () => document.querySelector("#weave-world .sw-drop-indicator")?.textContent ?? null;
  const said = () => document.getElementById("weave-feedback")!.textContent;
  // An undo loads the document anew, and with it a new map of events.
  const events = { get: (id: string) => frame.page.model.events.get(id) };
  return { frame, events, fire, drag, shown, said };
}

// The x of a minute on the lanes over thirty unfolded days: 12 px inset, 760 px of time area.
const xOf = (minute: number) => 12 + (minute * (760 - 24)) / (30 * DAY);
const lane = (i: number) => i * LANE + LANE / 2;
const scenes = () => [
  fact("e", { title: "夜行", start: 0, end: 4 * DAY }),
  fact("s1", { parentId: "e", title: "出城", start: 0, end: DAY }),
  fact("s2", { parentId: "e", title: "渡河", start: 2 * DAY, end: 3 * DAY }),
];

describe("a scene clip dragged onto a lane of the time axis", () => {
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(laneLayout);
  });

  it("moves the scene later on its own lane with its grab point under the pointer, as one undoable edit", async () => {
    const { frame, events, fire, drag, shown, said } = onLanes(scenes());
    // Grabbed nine tenths in, its minute at 2.9 days follows the pointer to 6.3 days: 3.4 days, snapped to three.
    drag("s2", 0.9, xOf(6.3 * DAY), lane(0));
    expect(document.getElementById("weave-drag-ghost")!.textContent).toBe("移动子事件渡河");
    expect(shown()).toBe("主线 · 1970-01-06");
    fire("pointerup", xOf(6.3 * DAY), lane(0));
    await microtasks();
    expect(events.get("s2")).toMatchObject({ track: "t1", start: 5 * DAY, end: 6 * DAY });
    expect(events.get("s1")).toMatchObject({ start: 0, end: DAY });
    expect(frame.page.model.view.selection).toMatchObject({ type: "fact", ids: ["s2"], primary: "s2" });
    expect(said()).toBe("已移到主线 · 1970-01-06。");
    expect(shown()).toBeNull();
    expect(document.getElementById("weave-inspector")!.dataset.record).toBe("s2");
    expect(document.querySelector('#weave-world .sw-bar[data-fact="e"]')).not.toBeNull();
    expect(frame.page.applyHistoryAction("undo")).toBe(true);
    expect(events.get("s2")).toMatchObject({ track: "t1", start: 2 * DAY, end: 3 * DAY });
    expect(frame.page.history.store.canUndo).toBe(false);
  });

  it("puts the scene on another story line when dropped on its lane, its time kept", async () => {
    const { events, fire, drag, shown, said } = onLanes(scenes());
    // Grabbed near its start: the grab minute is a tenth into the day.
    drag("s1", 0.1, xOf(0.1 * DAY), lane(1));
    expect(shown()).toBe("副线 · 1970-01-01");
    fire("pointerup", xOf(0.1 * DAY), lane(1));
    await microtasks();
    expect(events.get("s1")).toMatchObject({ track: "t2", start: 0, end: DAY, parentId: "e" });
    expect(events.get("e")).toMatchObject({ track: "t1" });
    expect(said()).toBe("已移到副线 · 1970-01-01。");
  });

  it.each([
    // Wanted 11 to 12 days, into the event on the side line: after it keeps the grab point closer on screen.
    ["lands after an event it would overlap", 11.4 * DAY, 12 * DAY],
    // Wanted 8.5 to 9.5 rounds to 9 to 10: it touches the event's start, which is free.
    ["touches an event it would only reach", 9.2 * DAY, 9 * DAY],
  ])("%s on the target lane", async (_name, pointer, start) => {
    const { events, fire, drag } = onLanes([...scenes(), fact("f", { track: "t2", start: 10 * DAY, end: 12 * DAY })]);
    drag("s2", 0.5, xOf(pointer), lane(1));
    fire("pointerup", xOf(pointer), lane(1));
    await microtasks();
    expect(events.get("s2")).toMatchObject({ track: "t2", start, end: start + DAY });
    expect(events.get("f")).toMatchObject({ start: 10 * DAY, end: 12 * DAY });
  });

  it("does nothing when released in the blank tail past the axis's end", async () => {
    // Twenty-six folded days leave the axis ending at about 392 px, a blank tail after it.
    const fold = { start: 2 * DAY, end: 28 * DAY, collapsed: true };
    const { frame, fire, drag, shown } = onLanes(scenes(), { timeFolds: [fold] });
    const before = frame.page.documentText();
    drag("s2", 0.5, 60, lane(1));
    expect(shown()).not.toBeNull();
    fire("pointermove", 600, lane(1));
    expect(shown()).toBeNull();
    fire("pointerup", 600, lane(1));
    await microtasks();
    expect(frame.page.documentText()).toBe(before);
    expect(frame.page.history.store.canUndo).toBe(false);
  });

  it("does nothing over a lane hidden under the inspector or when Escape ends the drag", async () => {
    const { frame, fire, drag, shown } = onLanes(scenes());
    const before = frame.page.documentText();
    drag("s2", 0.5, xOf(6.4 * DAY), lane(0));
    expect(shown()).not.toBeNull();
    const selected = frame.page.model.view.selection;
    expect(selected).not.toBeNull();
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    expect(shown()).toBeNull();
    // The drag takes the key: the selection and the inspector stay.
    expect(frame.page.model.view.selection).toEqual(selected);
    fire("pointerup", xOf(6.4 * DAY), lane(0));
    frame.page.select({ scope: "world", type: "fact", ids: ["e"], primary: "e" });
    drag("s2", 0.5, 1100, lane(0));
    expect(shown()).toBeNull();
    fire("pointerup", 1100, lane(0));
    await microtasks();
    expect(frame.page.documentText()).toBe(before);
  });
});
