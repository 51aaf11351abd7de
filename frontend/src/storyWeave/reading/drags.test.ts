import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { microtasks, weave } from "../test/frameFixture";
import { mountReadingFrame } from "../test/zoneFixture";
import type { ReadingZone } from "./zone";

// jsdom lays nothing out: the zone gets the box of a 1400 × 900 window at the
// top left, so the rows' own geometry (120 px to the first cell, 51.6 px a
// chapter in the fallback width, tellings from 42 px down) places the pointer.
const CELL = 1032 / 20;
const at = (chapter: number) => 120 + CELL * chapter + CELL / 2;
const LANE_Y = 50;

const zone = () => document.getElementById("weave-reading")!;
const telling = (id: string) => zone().querySelector<HTMLElement>(`[data-occ="${id}"]`)!;
const fire = (el: Element, type: string, x: number, y = LANE_Y, init: MouseEventInit = {}) =>
  el.dispatchEvent(
    new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, buttons: type === "pointerup" ? 0 : 1, clientX: x, clientY: y, ...init }),
  );
const frames = () => new Promise((resolve) => requestAnimationFrame(() => resolve(null)));
const order = (m: ReturnType<typeof mountReadingFrame>) => m.page.model.parts.map((p) => p.occurrences.map((t) => [t.id, t.from, t.span]));
const ghost = () => document.getElementById("weave-drag-ghost")!;

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    return this.id === "weave-reading" || this.id === "weave-world" ? new DOMRect(0, 0, 1400, 900) : new DOMRect(0, 0, 0, 0);
  });
});
afterEach(() => vi.restoreAllMocks());

describe("dragging in the reading zone", () => {
  it("moves a telling by dragging, each drop one undoable edit, with the ghost on the way", async () => {
    const m = mountReadingFrame();
    const before = order(m);
    const first = telling("occ-1");
    fire(first, "pointerdown", at(0));
    fire(zone(), "pointermove", at(5));
    await frames();
    expect([ghost().hidden, ghost().textContent]).toEqual([false, "移动这次讲述出城：城门"]);
    expect(document.getElementById("weave-drop-indicator")!.hidden).toBe(false);
    // The pointer is captured by the zone: the cards under it are drawn anew.
    fire(zone(), "pointermove", at(12));
    fire(zone(), "pointerup", at(12));
    await microtasks();
    expect(ghost().hidden).toBe(true);
    // A reorder keeps the tellings back to back.
    const reordered = [
      [
        ["occ-1-segment-2", 0, 1],
        ["occ-1", 1, 1],
      ],
    ];
    expect(order(m)).toEqual(reordered);
    expect(document.getElementById("weave-feedback")!.textContent).toBe("已移到《第一篇》的第2个位置。");
    expect(m.page.model.view.selection).toMatchObject({ type: "occurrence", ids: ["occ-1"] });
    // The part's last telling dragged beyond its chapters goes where it is dropped.
    fire(telling("occ-1"), "pointerdown", at(1));
    fire(zone(), "pointermove", at(12));
    fire(zone(), "pointerup", at(12));
    await microtasks();
    expect(order(m)[0][1]).toEqual(["occ-1", 12, 1]);
    expect(m.page.applyHistoryAction("undo")).toBe(true);
    expect(order(m)).toEqual(reordered);
    expect(m.page.applyHistoryAction("undo")).toBe(true);
    expect(order(m)).toEqual(before);
  });

  it.each([
    { name: "Escape", end: () => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })) },
    { name: "a cancelled pointer", end: () => zone().dispatchEvent(new MouseEvent("pointercancel", { bubbles: true })) },
  ])("$name cancels a drag: nothing moves, the selection comes back, nothing is recorded", async ({ end }) => {
    const m = mountReadingFrame();
    const before = order(m);
    fire(telling("occ-1-segment-2"), "pointerdown", at(1));
    fire(zone(), "pointermove", at(8));
    expect(m.page.model.view.selection).toMatchObject({ ids: ["occ-1-segment-2"] });
    end();
    fire(zone(), "pointerup", at(8));
    await microtasks();
    expect(order(m)).toEqual(before);
    expect(m.page.model.view.selection).toBeNull();
    expect(ghost().hidden).toBe(true);
    expect(m.changes()).toEqual([]);
    expect(m.page.applyHistoryAction("undo")).toBe(true);
    expect(order(m)).toEqual(before);
  });

  it("drags all selected tellings when one of them is pressed, and only a press under 5 px is a click", async () => {
    const state = weave();
    state.parts[0].occurrences.push({ id: "occ-2", factId: "fact-s1", unitId: null, from: 4, span: 2, note: "", beats: [] });
    const m = mountReadingFrame(state);
    fire(telling("occ-1"), "pointerdown", at(0));
    fire(telling("occ-1"), "pointermove", at(0) + 4);
    fire(telling("occ-1"), "pointerup", at(0) + 4);
    telling("occ-1").dispatchEvent(new MouseEvent("click", { bubbles: true }));
    telling("occ-2").dispatchEvent(new MouseEvent("click", { bubbles: true, ctrlKey: true }));
    expect(m.page.model.view.selection).toMatchObject({ ids: ["occ-1", "occ-2"] });
    fire(telling("occ-2"), "pointerdown", at(4));
    fire(zone(), "pointermove", at(10));
    await frames();
    expect(ghost().textContent).toBe("故事讲述顺序移动 2 次讲述");
    fire(zone(), "pointerup", at(14));
    await microtasks();
    expect(document.getElementById("weave-feedback")!.textContent).toBe("已将 2 次讲述移到《第一篇》。");
    expect(m.page.model.parts[0].occurrences.map((t) => t.id)).toEqual(["occ-1-segment-2", "occ-1", "occ-2"]);
  });

  it("resizes a part by dragging its end grip, previewing on a copy until the release", async () => {
    const state = weave();
    state.parts.push({ id: "part-2", title: "第二篇", chapters: 5, units: [], occurrences: [] });
    const m = mountReadingFrame(state);
    const grip = () => zone().querySelector<HTMLElement>('[data-grip="divider"][data-part-index="0"]')!;
    fire(grip(), "pointerdown", at(19) + CELL / 2);
    fire(zone(), "pointermove", at(21) + CELL / 2);
    await frames();
    expect(m.page.model.parts.map((p) => p.chapters)).toEqual([20, 5]);
    expect(zone().querySelector("[data-rd-stats]")!.textContent).toBe("2篇 · 25章");
    fire(zone(), "pointerup", at(21) + CELL / 2);
    await microtasks();
    expect(m.page.model.parts.map((p) => p.chapters)).toEqual([22, 3]);
    expect(m.changes()).toHaveLength(1);
  });
});

describe("dragging a part's grip in the units view", () => {
  it("starts only on horizontal movement, resizes by pixels per chapter and keeps the other parts' widths", async () => {
    const state = weave();
    state.parts.push({ id: "part-2", title: "第二篇", chapters: 5, units: [], occurrences: [] });
    const m = mountReadingFrame(state);
    zone().querySelector<HTMLElement>('[data-rd="mode-units"]')!.click();
    const grip = () => zone().querySelector<HTMLElement>('[data-grip="part"][data-part-index="1"]')!;
    const x = 600;
    fire(grip(), "pointerdown", x, 40);
    fire(zone(), "pointermove", x + 2, 80);
    fire(zone(), "pointerup", x + 2, 80);
    expect(m.page.model.parts[1].chapters).toBe(5);
    expect(m.page.model.view.readPartSizing).toEqual({});
    const pitch = (m.page.zoneOf("reading") as ReadingZone).unitsLayout!.pitches[1];
    fire(grip(), "pointerdown", x, 40);
    fire(zone(), "pointermove", x + 3 * pitch, 40);
    fire(zone(), "pointerup", x + 3 * pitch, 40);
    await microtasks();
    expect(m.page.model.parts[1].chapters).toBe(8);
    expect(Object.keys(m.page.model.view.readPartSizing).sort()).toEqual(["part-1", "part-2"]);
    expect(m.page.applyHistoryAction("undo")).toBe(true);
    expect(m.page.model.parts[1].chapters).toBe(5);
  });
});

describe("dragging an event from the time axis into the reading zone", () => {
  // A stand-in of the time axis's bar: only its markup matters here.
  const axis = (inner: string) => {
    const world = document.getElementById("weave-world")!;
    world.innerHTML = `<div class="sw-bar" data-fact="fact-e1">出城${inner}</div>`;
    return world.querySelector<HTMLElement>(".sw-bar")!;
  };

  it.each([
    { name: "the bar tells every scene", press: "", told: ["fact-s1", "fact-s2"] },
    { name: "a scene's marker tells that scene", press: '<span class="sw-marker" data-scene="fact-s2"></span>', told: ["fact-s2"] },
    { name: "an edge handle resizes and tells nothing", press: '<span class="sw-edge" data-edge="end"></span>', told: [] },
  ])("$name", async ({ press, told }) => {
    const m = mountReadingFrame();
    const bar = axis(press);
    const from = bar.firstElementChild ?? bar;
    const existing = new Set(m.page.model.parts[0].occurrences.map((t) => t.id));
    fire(from, "pointerdown", 700, 600);
    fire(from, "pointermove", at(15), LANE_Y);
    await frames();
    const indicator = document.getElementById("weave-drop-indicator")!;
    expect(indicator.hidden).toBe(told.length === 0);
    fire(from, "pointerup", at(15), LANE_Y);
    await microtasks();
    const added = m.page.model.parts[0].occurrences.filter((t) => !existing.has(t.id)).map((t) => t.factId);
    expect(added).toEqual(told);
    expect(indicator.hidden).toBe(true);
  });
});
