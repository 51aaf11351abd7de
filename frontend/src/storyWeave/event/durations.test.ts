import { beforeEach, describe, expect, it } from "vitest";
import type { Document, Fact } from "../model/types";
import { mountFrame, type Mounted, weave } from "../test/frameFixture";
import { mountEventPage } from "./mount";

const DAY = 1440;
let m: Mounted;
let editor: ReturnType<typeof mountEventPage>;
const app = () => document.getElementById("weave-event-page")!;
const q = <T extends HTMLElement>(sel: string) => app().querySelector<T>(sel)!;
const stored = () => JSON.parse(m.page.documentText()) as Document;
const fact = (id: string) => stored().facts.find((f) => f.id === id)!;
const click = (sel: string) => q(sel).dispatchEvent(new MouseEvent("click", { bubbles: true }));
const toastText = () => q("[data-ep-toast]").firstChild!.textContent;
const later = (): Fact[] => [
  { id: "fact-e2", title: "回城", track: "track-a", start: 2 * DAY, end: 3 * DAY, startClock: false, endClock: false, note: "", beats: [] },
  {
    id: "fact-e2s",
    parentId: "fact-e2",
    title: "城外",
    track: "track-a",
    start: 2 * DAY,
    end: 2 * DAY + 60,
    startClock: true,
    endClock: true,
    note: "",
    beats: [],
  },
];

/** The fixture's event of one day with a later event on its story line, optionally filled by its scenes. */
function open(full = false): void {
  const doc = weave();
  doc.facts.push(...later());
  if (full) Object.assign(doc.facts[2], { start: 60, end: DAY, startSecond: undefined });
  m.init({ state: doc });
  m.page.openEvent("fact-e1");
}

function fill(form: HTMLFormElement, key: string, value: string, unit: string): void {
  form.querySelector<HTMLInputElement>(`[data-${key}="value"]`)!.value = value;
  form.querySelector<HTMLSelectElement>(`[data-${key}="unit"]`)!.value = unit;
  form.dispatchEvent(new Event("input", { bubbles: true }));
}
const submit = (form: HTMLFormElement) => form.dispatchEvent(new Event("submit", { cancelable: true }));

beforeEach(() => {
  m = mountFrame();
  editor = mountEventPage(m.page);
});

describe("durations and gaps on the event page", () => {
  it("a scene growing past its gap asks first; cancelling keeps the form, confirming moves the later event", () => {
    open();
    click('[data-scene-menu="fact-s1"]');
    click('[data-menu="duration"]');
    const form = q<HTMLFormElement>("form[data-scene-duration]");
    const left = () => q('[data-scene="fact-s2"]').style.left;
    const before = left();
    fill(form, "d", "2", "h");
    expect(form.querySelector('[data-d="hint"]')!.textContent).toBe("1970-01-01 00:00:00 → 02:00:00 · 事件延长 59 分 30 秒");
    // The canvas shows the change before it is applied; opening the menu again drops it.
    expect(left()).not.toBe(before);
    click('[data-scene-menu="fact-s1"]');
    expect(left()).toBe(before);
    click('[data-menu="duration"]');
    fill(q<HTMLFormElement>("form[data-scene-duration]"), "d", "2", "h");
    const again = q<HTMLFormElement>("form[data-scene-duration]");
    fill(again, "d", "0", "h");
    expect(again.querySelector('[data-d="hint"]')!.textContent).toBe("请输入有效时长");
    fill(again, "d", "2", "h");
    submit(again);
    expect(q("[data-ep-impact] h3").textContent).toBe("顺延 59 分 30 秒？");
    expect(q("[data-ep-impact] p").textContent).toBe(
      "「城门」调整为 2 小时。用完 30 秒 空档后，1 个后续场景、同线 1 个后续事件将顺延 59 分 30 秒。事件延长 59 分 30 秒。",
    );
    expect(editor.busy()).toBe(true);
    click('[data-impact="cancel"]');
    expect([app().querySelector("[data-ep-impact]"), q("[data-ep-pop]").hidden, m.page.history.store.canUndo]).toEqual([null, false, false]);
    expect(left()).not.toBe(before);
    submit(again);
    click('[data-impact="confirm"]');
    expect([fact("fact-e2").start, fact("fact-e2").startSecond, fact("fact-e2s").start, fact("fact-e2s").startSecond]).toEqual([2939, 30, 2939, 30]);
    expect(toastText()).toBe("已调整「城门」 · 2 小时，后续顺延 59 分 30 秒");
    q("[data-ep-toast] button").click();
    expect(fact("fact-e2").start).toBe(2 * DAY);
  });

  it("the event's duration previews the tail, refuses to cut a scene and shows the typed duration", () => {
    open();
    const field = q<HTMLInputElement>("[data-ep-duration]");
    const form = q<HTMLFormElement>('[data-ep="duration"]');
    expect([field.value, q<HTMLSelectElement>("[data-ep-unit]").value]).toEqual(["1", "d"]);
    field.value = "1";
    q<HTMLSelectElement>("[data-ep-unit]").value = "h";
    form.dispatchEvent(new Event("input", { bubbles: true }));
    expect([q("[data-ep-tip]").textContent, field.value]).toEqual(["会截断「长街」。请先调整场景，或保留至少 2 小时。", "1"]);
    field.value = "48";
    form.dispatchEvent(new Event("input", { bubbles: true }));
    expect(q("[data-ep-tip]").textContent).toBe("尾部补入 1 天空档 · 场景时间不变");
    submit(form);
    expect(q("[data-ep-impact] h3").textContent).toBe("事件总时长改为 48 小时？");
    click('[data-impact="confirm"]');
    expect([fact("fact-e1").end, fact("fact-e2").start, fact("fact-e2s").start]).toEqual([2 * DAY, 3 * DAY, 3 * DAY]);
    expect(q("[data-ep-line]").textContent).toContain("48 小时");
    expect([field.value, q<HTMLSelectElement>("[data-ep-unit]").value, q("[data-ep-tip]").textContent]).toEqual(["48", "h", ""]);
  });

  it("deletes an inner gap keeping the event's end; the tail gap cannot be deleted", () => {
    open();
    click('[data-gap="gap-fact-s1-fact-s2"]');
    expect(q("form[data-gap-form] h3").textContent).toBe("调整空档");
    click('[data-g="drop"]');
    expect([fact("fact-s2").start, fact("fact-s2").startSecond, fact("fact-e1").end]).toEqual([60, undefined, DAY]);
    expect(toastText()).toBe("已删除空档，后续前移 30 秒，事件时长不变");
    click('[data-gap="gap-fact-s2-last"]');
    expect(q("form[data-gap-form]").textContent).toContain("尾部空档用于保持事件时长");
    expect(app().querySelector('[data-g="drop"]')).toBeNull();
  });

  it("a full event offers to leave a gap, which grows the event and moves the later event", () => {
    open(true);
    click('[data-ep="add-scene"]');
    expect(toastText()).toBe("这个事件已排满，请先留出空档。");
    q("[data-ep-toast] button").click();
    const form = q<HTMLFormElement>("form[data-gap-form]");
    expect([form.querySelector("h3")!.textContent, form.querySelector<HTMLInputElement>('[data-g="value"]')!.value]).toEqual(["留出空档", "1"]);
    submit(form);
    expect(q("[data-ep-impact] p").textContent).toBe("尾部补入 1 天空档，现有场景不变。同线 1 个后续事件将顺延 1 天。事件延长 1 天。");
    click('[data-impact="confirm"]');
    expect([fact("fact-e1").end, fact("fact-e2").start, toastText()]).toEqual([2 * DAY, 3 * DAY, "已调整空档"]);
  });

  it("the event's details with a later end ask first; cancelling keeps the form", () => {
    open();
    click('[data-ep="info"]');
    const form = q<HTMLFormElement>("form[data-info]");
    form.querySelector<HTMLInputElement>('[data-f="note"]')!.value = "夜里";
    form.querySelector<HTMLInputElement>('[data-f="endDay"]')!.value = "1970-01-02";
    submit(form);
    expect(q("[data-ep-impact] h3").textContent).toBe("顺延 1 天？");
    click('[data-impact="cancel"]');
    expect([q("[data-ep-pop]").hidden, fact("fact-e1").end]).toEqual([false, DAY]);
    submit(form);
    click('[data-impact="confirm"]');
    expect([fact("fact-e1").end, fact("fact-e1").note, fact("fact-e2").start, q("[data-ep-pop]").hidden, toastText()]).toEqual([
      2 * DAY,
      "夜里",
      3 * DAY,
      true,
      "已保存事件资料",
    ]);
  });
});
