import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkingFact } from "../model/types";
import { mountFrame } from "../test/frameFixture";
import { mountWorld } from "./index";

const DAY = 1440;

/** The real page shell bound to a stand-in host, with the world zone mounted and an init of a small weave. */
function fakePage(events: [string, Partial<WorkingFact>][] = []) {
  const frame = mountFrame();
  mountWorld(frame.page);
  const state = {
    version: 1,
    axisRange: { start: 0, end: 30 * DAY },
    tracks: [{ id: "t1", title: "主线", color: 0, hidden: false }],
    facts: events.map(([id, f]) => ({ id, title: "", track: "t1", start: 0, end: DAY, startClock: false, endClock: false, note: "", beats: [], ...f })),
    parts: [],
  };
  frame.init({ state });
  const model = frame.page.model;
  const root = document.getElementById("weave-world")!;
  const said = () => document.getElementById("weave-feedback")!.textContent;
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
  const undo = () => frame.page.applyHistoryAction("undo");
  return { frame, model, said, undo, root, flush, click: (selector: string) => root.querySelector<HTMLElement>(selector)!.click() };
}

// Publications run on the microtask queue: let them finish before the page goes.
afterEach(() => new Promise((resolve) => setTimeout(resolve, 0)));

describe("world zone", () => {
  it("adds a story line with the next tone, shown, and undoes it", async () => {
    const { model, said, click, root, flush, undo } = fakePage();
    click('[data-action="add-track"]');
    expect(model.tracks[1]).toMatchObject({ title: "新的故事线", color: 1, hidden: false });
    expect(model.tracks[1].id).toMatch(/^track-[0-9a-f-]{32,36}$/);
    expect(said()).toBe("已新增「新的故事线」。");
    expect(root.querySelectorAll(".sw-lane")).toHaveLength(2);
    await flush();
    expect(undo()).toBe(true);
    expect(model.tracks).toHaveLength(1);
    expect(root.querySelectorAll(".sw-lane")).toHaveLength(1);
  });

  it("hides a lane, then shows all story lines again", () => {
    const { model, click, root } = fakePage([["e", {}]]);
    click('[data-action="track-toggle"]');
    expect(model.tracks[0].hidden).toBe(true);
    expect(root.querySelector(".sw-bar")).toBeNull();
    expect(root.querySelector<HTMLButtonElement>('[data-action="show-all"]')!.hidden).toBe(false);
    click('[data-action="show-all"]');
    expect(model.tracks[0].hidden).toBe(false);
    expect(root.querySelector('.sw-bar[data-fact="e"]')).not.toBeNull();
  });

  it("creates an event on a double click of a lane and names it in the inline box, the name its own step", async () => {
    const { model, said, root, flush, undo } = fakePage();
    const strip = root.querySelector<HTMLElement>("[data-strip]")!;
    strip.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, clientX: 300 }));
    const [id, fact] = [...model.events][0];
    expect(fact).toMatchObject({ title: "", track: "t1", startClock: false, endClock: false });
    expect(said()).toMatch(/^已新建事件 · \d{4}-\d{2}-\d{2}/);
    expect(model.view.selection).toMatchObject({ type: "fact", ids: [id] });
    const box = root.querySelector<HTMLInputElement>('input[aria-label="事件标题"]')!;
    box.value = "  初遇  ";
    box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    expect(model.events.get(id)!.title).toBe("初遇");
    expect(root.querySelector('input[aria-label="事件标题"]')).toBeNull();
    expect(root.querySelector(`.sw-bar[data-fact="${id}"]`)!.getAttribute("aria-label")).toBe("初遇");
    await flush();
    undo();
    expect(model.events.get(id)!.title).toBe("");
  });

  it("steps a focused end handle by the arrow keys as one undoable step", async () => {
    const { model, said, root, flush, undo } = fakePage([["e", { start: 2 * DAY, end: 4 * DAY }]]);
    const key = (k: string) =>
      root.querySelector<HTMLElement>('.sw-bar[data-fact="e"] [data-edge="end"]')!.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
    key("ArrowRight");
    expect(model.events.get("e")!.end).toBe(5 * DAY);
    expect(said()).toBe("结束 1970-01-04 → 1970-01-05");
    key("ArrowLeft");
    key("ArrowLeft");
    expect(model.events.get("e")!.end).toBe(3 * DAY);
    key("ArrowLeft");
    expect(model.events.get("e")!.end).toBe(3 * DAY);
    await flush();
    undo();
    expect(model.events.get("e")!.end).toBe(4 * DAY);
  });

  it("renames a story line, and Escape leaves the name", () => {
    const { model, click, root } = fakePage();
    click('[data-action="track-title"]');
    const box = root.querySelector<HTMLInputElement>('input[aria-label="故事线名称"]')!;
    box.value = "暗线";
    box.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(model.tracks[0].title).toBe("主线");
    click('[data-action="track-title"]');
    const again = root.querySelector<HTMLInputElement>('input[aria-label="故事线名称"]')!;
    again.value = "暗线";
    again.dispatchEvent(new FocusEvent("blur"));
    expect(model.tracks[0].title).toBe("暗线");
  });

  it("refuses an invalid endpoint date and keeps the box open with the message", () => {
    const { model, click, root } = fakePage();
    click('[data-action="axis-start"]');
    const box = root.querySelector<HTMLInputElement>('input[aria-label="时间轴起点"]')!;
    box.value = "2024-02-30";
    box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    expect(root.querySelector(".sw-inline-message")!.textContent).toBe("请输入 0001 至 9999 年间的有效日期。");
    expect(model.axisRange).toEqual({ start: 0, end: 30 * DAY });
    box.value = "1970-01-05";
    box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    expect(model.axisRange).toEqual({ start: 4 * DAY, end: 30 * DAY });
  });

  it("zooms in a level by the button as a view-only step, and 看全部 goes home", async () => {
    const { model, click, root, flush, undo } = fakePage();
    const text = model.tracks.length;
    click('[data-action="zoom-in"]');
    expect(model.view.factZoom).toBe(1);
    expect(model.view.worldView!.span).toBeCloseTo(0.4 * 30 * DAY);
    await flush();
    expect(root.querySelector('[data-world="level"]')!.textContent).toBe("按日期");
    click('[data-action="fit"]');
    expect(model.view.worldView).toBeNull();
    expect(model.view.factZoom).toBe(0);
    await flush();
    undo();
    expect(model.view.factZoom).toBe(1);
    undo();
    expect(model.view.worldView).toBeNull();
    expect(model.tracks).toHaveLength(text);
  });

  it("folds the stretch between two ticks on a double click of the ruler and refuses a dragged range over it", () => {
    const { model, said, root } = fakePage();
    const ruler = root.querySelector<HTMLElement>('[data-world="ruler"]')!;
    const ticks = () => [...root.querySelectorAll<HTMLElement>(".sw-tick")].map((t) => ({ minute: Number(t.dataset.minute), x: parseFloat(t.style.left) }));
    const before = ticks();
    ruler.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, clientX: (before[2].x + before[3].x) / 2 }));
    const fold = { start: before[2].minute, end: before[3].minute, collapsed: true };
    expect(model.timeFolds).toEqual([fold]);
    expect(said()).toBe("已折叠时段。");
    const after = ticks();
    const from = after.find((t) => t.minute === before[1].minute)!;
    const to = after.find((t) => t.minute === before[5].minute)!;
    ruler.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0, clientX: from.x }));
    ruler.dispatchEvent(new MouseEvent("pointermove", { bubbles: true, clientX: to.x }));
    ruler.dispatchEvent(new MouseEvent("pointerup", { bubbles: true, clientX: to.x }));
    expect(root.querySelector(".sw-ruler-range")).not.toBeNull();
    ruler.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, clientX: (from.x + to.x) / 2 + 3 }));
    expect(said()).toBe("折叠时段不能重叠。请选择另一段时间。");
    expect(model.timeFolds).toEqual([fold]);
  });

  it("shows a fold marker's hint after an action for a while, on a resting pointer after 130 ms, and at once on keyboard focus", () => {
    vi.useFakeTimers();
    try {
      const { root } = fakePage();
      const ruler = root.querySelector<HTMLElement>('[data-world="ruler"]')!;
      const ticks = [...root.querySelectorAll<HTMLElement>(".sw-tick")].map((t) => parseFloat(t.style.left));
      ruler.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, clientX: (ticks[2] + ticks[3]) / 2 }));
      const hint = () => root.querySelector<HTMLElement>(".sw-fold-hint")!;
      const marker = root.querySelector<HTMLElement>(".sw-fold-marker")!;
      expect(document.activeElement).toBe(marker);
      expect(hint().hidden).toBe(false);
      expect(hint().textContent).toMatch(/^已折叠 · \d+ 天\u3000·\u3000双击展开$/);
      expect(marker.getAttribute("aria-describedby")).toBe(hint().id);
      vi.advanceTimersByTime(1800);
      expect(hint().hidden).toBe(true);

      marker.dispatchEvent(new MouseEvent("pointerover", { bubbles: true }));
      vi.advanceTimersByTime(100);
      expect(hint().hidden).toBe(true);
      vi.advanceTimersByTime(30);
      expect(hint().hidden).toBe(false);
      marker.dispatchEvent(new MouseEvent("pointerout", { bubbles: true }));
      expect(hint().hidden).toBe(true);

      marker.blur();
      root.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true }));
      marker.focus();
      expect(hint().hidden).toBe(false);
      vi.advanceTimersByTime(5000);
      expect(hint().hidden).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });
});
