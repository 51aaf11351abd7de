import { afterEach, describe, expect, it, vi } from "vitest";
import { fact, mountZones } from "../test/zoneFixture";
import { gestureAction } from "./index";
import { until } from "../../test/until";

const DAY = 1440;

/** The real shell with the world zone and the gestures, on a weave of two events, one told. */
function mounted() {
  const frame = mountZones(["world", "gestures"], {
    facts: [fact("e", { title: "夜行", end: 4 * DAY }), fact("f", { title: "渡口", start: 10 * DAY, end: 11 * DAY })],
    parts: [{ id: "p", title: "上篇", chapters: 20, units: [], occurrences: [{ id: "o", factId: "e", unitId: null, from: 0, span: 4, note: "", beats: [] }] }],
  });
  const model = frame.page.model;
  const said = () => document.getElementById("weave-feedback")!.textContent;
  const menu = document.getElementById("weave-event-menu")!;
  const bar = (id: string) => document.querySelector<HTMLElement>(`.sw-bar[data-fact="${id}"]`)!;
  // jsdom lays nothing out: give a bar a box so the pointer's minute can be read off it.
  const place = (id: string, left: number, width: number) => {
    bar(id).getBoundingClientRect = () => ({ left, width, right: left + width, top: 100, bottom: 120, height: 20, x: left, y: 100, toJSON: () => ({}) });
  };
  const rightClick = (id: string, x: number) =>
    bar(id).dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: x, clientY: 110 }));
  const entry = (text: string) => [...menu.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent!.startsWith(text))!;
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { frame, model, said, menu, bar, place, rightClick, entry, flush };
}

/** The event's inspector shows its internal timeline. */
const inspected = () => until(() => expect(document.querySelector("#weave-inspector [data-internal-timeline]")).not.toBeNull());

afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

describe("event menu", () => {
  it("cuts an event in two at the minute under the pointer, dividing its telling, and undoes it", async () => {
    const { frame, model, said, menu, place, rightClick, entry, flush } = mounted();
    place("e", 100, 400);
    rightClick("e", 200); // a quarter in: day 1
    expect(menu.hidden).toBe(false);
    expect(menu.textContent).toContain("从 1970-01-02 00:00 分开");
    expect(entry("拆成两个事件").textContent).toContain("1 次讲述会在原处拆开，笔记和情节留在前一段。");
    entry("拆成两个事件").click();
    expect(menu.hidden).toBe(true);
    expect(said()).toBe("已拆分「夜行」。可撤销。");
    const ids = [...model.events.keys()];
    expect(ids).toHaveLength(3);
    expect(model.events.get("e")).toMatchObject({ start: 0, end: DAY });
    expect(model.events.get(ids[1])).toMatchObject({ title: "夜行（后段）", start: DAY, end: 4 * DAY });
    expect(model.parts[0].occurrences.map((o) => [o.factId, o.from, o.span])).toEqual([
      ["e", 0, 2],
      [ids[1], 2, 2],
    ]);
    expect(model.view.selection).toMatchObject({ type: "fact", ids: [ids[1]] });
    await flush();
    expect(frame.page.applyHistoryAction("undo")).toBe(true);
    expect([...model.events.keys()]).toEqual(["e", "f"]);
    expect(model.parts[0].occurrences).toHaveLength(1);
  });

  it("refuses to cut an instant, with the reason shown and the entries disabled", () => {
    const { model, menu, place, rightClick, entry } = mounted();
    model.events.set("f", { ...model.events.get("f")!, end: model.events.get("f")!.start });
    place("f", 100, 10);
    rightClick("f", 105);
    expect(menu.textContent).toContain("只发生在一个时刻的事件无法拆分。");
    expect(entry("拆成两个事件").disabled).toBe(true);
    expect(entry("拆成两个小节").disabled).toBe(true);
  });

  it("deletes an untold event at once and a told one after showing what goes, refusing once when the impact changed", async () => {
    const { model, said, menu, place, rightClick, entry, flush } = mounted();
    place("f", 100, 100);
    rightClick("f", 150);
    entry("删除事件").click();
    expect(model.events.has("f")).toBe(false);
    expect(said()).toBe("已删除事件「渡口」。可撤销。");
    await flush();
    place("e", 100, 100);
    rightClick("e", 150);
    entry("删除事件").click();
    expect(menu.textContent).toContain("删除「夜行」");
    expect(menu.textContent).toContain("将移除 1 个事件来源和 1 次讲述。");
    model.parts[0].occurrences[0].note = "新笔记";
    entry("确认删除事件").click();
    expect(said()).toBe("删除影响已有变化。请查看更新后的范围。");
    expect(model.events.has("e")).toBe(true);
    expect(menu.textContent).toContain("其中 1 次含独立笔记或情节。");
    entry("确认删除事件").click();
    expect(model.events.size).toBe(0);
    expect(model.parts[0].occurrences).toHaveLength(0);
    expect(said()).toBe("已删除事件「夜行」及其 1 次讲述。可撤销。");
  });
});

describe("keys", () => {
  it("toggles the focused bar in the selection and clears the selection on Escape", () => {
    const { model, bar, said } = mounted();
    bar("e").focus();
    expect(gestureAction("toggle-selection")).toBe(true);
    expect(model.view.selection).toMatchObject({ type: "fact", ids: ["e"] });
    expect(bar("e").classList.contains("selected")).toBe(true);
    expect(document.querySelector("[data-world=selection-hint]")!.textContent).toBe("已选 1 个事件");
    bar("f").focus();
    expect(gestureAction("toggle-selection")).toBe(true);
    expect(model.view.selection).toMatchObject({ ids: ["e", "f"], primary: "f" });
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(model.view.selection).toBeNull();
    expect(said()).toBe("已取消选中");
    expect(bar("e").classList.contains("selected")).toBe(false);
  });

  it("asks before deleting the focused told event", () => {
    const { bar, menu, model } = mounted();
    bar("e").focus();
    expect(gestureAction("delete-chapter-child")).toBe(true);
    expect(menu.hidden).toBe(false);
    expect(menu.textContent).toContain("确认删除事件");
    expect(model.events.has("e")).toBe(true);
  });
});

describe("clicks on bars", () => {
  const click = (el: Element, init: MouseEventInit = {}) => el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, detail: 1, ...init }));

  it.each([
    { name: "shift adds a bar, shift again removes it", steps: [{ id: "e" }, { id: "f", shiftKey: true }, { id: "e", shiftKey: true }], want: ["f"] },
    { name: "control adds a bar", steps: [{ id: "e" }, { id: "f", ctrlKey: true }], want: ["e", "f"] },
    { name: "a plain click selects the bar alone", steps: [{ id: "e" }, { id: "f", shiftKey: true }, { id: "e" }], want: ["e"] },
  ])("$name", ({ steps, want }) => {
    const { model, bar } = mounted();
    for (const { id, ...mods } of steps) {
      bar(id).dispatchEvent(new MouseEvent("pointerdown", { bubbles: true }));
      click(bar(id), mods);
    }
    expect(model.view.selection?.ids).toEqual(want);
  });
});

describe("deletion controls in the inspector", () => {
  it("shows what deleting a story line takes and deletes it with the stamp it showed", async () => {
    const { model, said, flush } = mounted();
    document.querySelector<HTMLElement>('[data-action="track-manage"]')!.click();
    await flush();
    const block = document.querySelector<HTMLElement>("#weave-inspector [data-deletion]")!;
    expect(block.textContent).toContain("将移除 2 个事件来源和 1 次讲述。");
    expect(block.textContent).toContain("事件「夜行」 · 主线");
    const button = block.querySelector<HTMLButtonElement>("[data-delete-record]")!;
    expect(button.textContent).toBe("删除故事线");
    // A note added meanwhile changes the impact: refused once, then shown anew.
    model.parts[0].occurrences[0].note = "笔记";
    button.click();
    expect(said()).toBe("删除影响已有变化。请查看更新后的范围。");
    expect(model.tracks).toHaveLength(1);
    const again = document.querySelector<HTMLElement>("#weave-inspector [data-deletion]")!;
    expect(again.textContent).toContain("其中 1 次含独立笔记或情节。");
    again.querySelector<HTMLButtonElement>("[data-delete-record]")!.click();
    expect(model.tracks).toHaveLength(0);
    expect(model.events.size).toBe(0);
    expect(said()).toBe("已删除故事线「主线」及其 1 次讲述。可撤销。");
  });
});

describe("internal timeline", () => {
  it("shows the event's scenes in rows in its inspector and deletes a focused clip, closing the gap", async () => {
    const { frame, model, said, flush } = mounted();
    model.events.set("s1", { title: "出城", parentId: "e", track: "t1", start: 0, end: DAY, startClock: false, endClock: false, note: "", beats: [] });
    model.events.set("s2", { title: "渡河", parentId: "e", track: "t1", start: DAY, end: 2 * DAY, startClock: false, endClock: false, note: "", beats: [] });
    frame.page.redraw();
    frame.page.select({ scope: "world", type: "fact", ids: ["e"], primary: "e" });
    await inspected();
    const timeline = document.querySelector<HTMLElement>("#weave-inspector [data-internal-timeline]")!;
    expect(timeline.textContent).toContain("事件内部时间轴");
    const clips = [...timeline.querySelectorAll<HTMLElement>("[data-scene]")];
    expect(clips.map((c) => c.textContent)).toEqual(["子事件「出城」开头", "子事件「渡河」结尾"]);
    clips[1].focus();
    expect(gestureAction("delete-chapter-child")).toBe(true);
    await flush();
    expect(model.events.has("s2")).toBe(false);
    // The first scene closes the gap up to where the deleted one ended.
    expect(model.events.get("s1")).toMatchObject({ start: 0, end: 2 * DAY });
    expect(said()).toBe("已删除子事件「渡河」。可撤销。");
    // The stretched neighbour is picked in the timeline.
    expect(document.querySelector<HTMLElement>("#weave-inspector [data-child-panel]")?.dataset.childPanel).toBe("s1");
  });
});

describe("internal timeline keys", () => {
  it("moves a guide along a focused row and opens the cut menu there", async () => {
    const { frame, model, menu, entry, said } = mounted();
    frame.page.select({ scope: "world", type: "fact", ids: ["e"], primary: "e" });
    await inspected();
    const row = document.querySelector<HTMLElement>("#weave-inspector [data-inner-row]")!;
    row.focus();
    // Four days: steps of 360 minutes from the middle (day 2).
    for (const key of ["ArrowRight", "ArrowRight"]) row.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
    expect(row.querySelector("[data-inner-guide]")).not.toBeNull();
    row.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    expect(menu.hidden).toBe(false);
    expect(menu.textContent).toContain("从 1970-01-03 12:00 分开");
    entry("拆成两个小节").click();
    expect(said()).toBe("已拆分「夜行」。可撤销。");
    const scenes = [...model.events.values()].filter((f) => f.parentId === "e");
    expect(scenes.map((f) => [f.title, f.start, f.end])).toEqual([
      ["夜行（前段）", 0, 2 * DAY + 720],
      ["夜行（后段）", 2 * DAY + 720, 4 * DAY],
    ]);
  });
});

describe("internal timeline drags", () => {
  it("moves the last scene before the first by dragging its clip, keeping the first start", async () => {
    const { frame, model, said } = mounted();
    model.events.set("s1", { title: "出城", parentId: "e", track: "t1", start: 0, end: DAY, startClock: false, endClock: false, note: "", beats: [] });
    model.events.set("s2", {
      title: "渡河",
      parentId: "e",
      track: "t1",
      start: 2 * DAY,
      end: 3 * DAY,
      startClock: false,
      endClock: false,
      note: "",
      beats: [],
    });
    frame.page.redraw();
    frame.page.select({ scope: "world", type: "fact", ids: ["e"], primary: "e" });
    await inspected();
    const clip = (id: string) => document.querySelector<HTMLElement>(`#weave-inspector [data-scene="${id}"]`)!;
    // Boxes by what the element is: the drag draws the clips anew as it picks one.
    const boxes: [string, number, number][] = [
      ['[data-scene="s1"]', 0, 100],
      ['[data-scene="s2"]', 200, 300],
      ["[data-internal-timeline]", 0, 400],
    ];
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const box = boxes.find(([selector]) => this.matches(selector));
      return box ? new DOMRect(box[1], 0, box[2] - box[1], 20) : new DOMRect(0, 0, 0, 0);
    });
    const fire = (type: string, x: number, target: EventTarget = document) =>
      target.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: 10, button: 0 }));
    fire("pointerdown", 250, clip("s2"));
    fire("pointermove", 120);
    expect(document.getElementById("weave-drag-ghost")!.textContent).toBe("移动子事件渡河");
    fire("pointermove", 20);
    expect(document.getElementById("weave-drop-indicator")!.textContent).toBe("移到「出城」之前");
    fire("pointerup", 20);
    expect(said()).toBe("已调整子事件顺序。");
    expect([model.events.get("s2")!.start, model.events.get("s2")!.end, model.events.get("s1")!.start]).toEqual([0, DAY, 2 * DAY]);
    // The moved scene is the timeline's picked child; the event's inspector stays.
    expect(document.querySelector<HTMLElement>("#weave-inspector [data-child-panel]")?.dataset.childPanel).toBe("s2");
    expect(document.getElementById("weave-inspector")!.dataset.record).toBe("e");
  });
});
