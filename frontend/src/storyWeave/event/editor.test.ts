import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Document } from "../model/types";
import { microtasks, mountFrame, type Mounted } from "../test/frameFixture";
import { REFUSED } from "./editor";
import { mountEventPage } from "./mount";

let m: Mounted;
let editor: ReturnType<typeof mountEventPage>;
const app = () => document.getElementById("weave-event-page")!;
const q = <T extends HTMLElement>(sel: string) => app().querySelector<T>(sel)!;
const stored = () => JSON.parse(m.page.documentText()) as Document;
const click = (sel: string) => q(sel).dispatchEvent(new MouseEvent("click", { bubbles: true }));

beforeEach(() => {
  m = mountFrame();
  editor = mountEventPage(m.page);
  m.init();
});
afterEach(() => vi.useRealTimers());

describe("the event page on the weave page", () => {
  it("takes a beat composed through an input method, and holds an outside reload until the composition ends", () => {
    m.page.openEvent("fact-e1", "fact-s1");
    click('[data-add-beat="fact-s1"]');
    const field = q<HTMLTextAreaElement>("[data-beat]");
    field.focus();
    field.dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true }));
    field.value = "kaimen";
    field.dispatchEvent(new InputEvent("input", { bubbles: true, isComposing: true }));
    // Another writer's change arrives mid-composition: the field under the input method stays.
    const outside = stored();
    outside.facts[0].note = "别处改的";
    m.page.load(outside);
    m.page.redraw();
    expect(q("[data-beat]")).toBe(field);
    field.value = "开门";
    field.dispatchEvent(new CompositionEvent("compositionend", { bubbles: true }));
    expect([stored().facts[1].beats.map((b) => b.text), stored().facts[0].note]).toEqual([["开门"], "别处改的"]);
    expect(q("[data-ep-toast]").textContent).not.toBe(REFUSED);
  });

  it("opens an event over the deck and leaves it without writing anything", () => {
    m.page.openEvent("fact-e1");
    expect(app().hidden).toBe(false);
    expect(document.getElementById("weave-deck")!.inert).toBe(true);
    expect(q("[data-ep-title]").textContent).toBe("出城");
    expect(q("[data-ep-line]").textContent).toContain("2 个场景");
    expect(app().querySelectorAll("[data-scene]")).toHaveLength(2);
    click('[data-ep="back"]');
    expect(app().hidden).toBe(true);
    expect(m.page.history.store.canUndo).toBe(false);
  });

  it("adds a beat, types into it as one step, links two beats, and undo reloads the page", async () => {
    m.page.openEvent("fact-e1", "fact-s1");
    click('[data-add-beat="fact-s1"]');
    click('[data-add-beat="fact-s1"]');
    expect(stored().facts[1].beats).toHaveLength(2);
    const field = q<HTMLTextAreaElement>("[data-beat]");
    field.value = "开门";
    field.dispatchEvent(new InputEvent("input", { bubbles: true }));
    field.value = "开城门";
    field.dispatchEvent(new InputEvent("input", { bubbles: true }));
    field.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
    expect(stored().facts[1].beats[0].text).toBe("开城门");
    // The first beat's handle opens the form; the target beat defaults to the other beat.
    q<HTMLElement>("[data-link-from]").click();
    const form = q<HTMLFormElement>("form[data-rel-form]");
    expect(form.querySelector("h3")!.textContent).toBe("建立节拍关联");
    form.dispatchEvent(new Event("submit", { cancelable: true }));
    expect(stored().beatLinks).toHaveLength(1);
    expect(app().querySelectorAll(".ep-wire")).toHaveLength(1);
    // add, add, typing, link: four steps
    expect(m.page.history.store.canUndo).toBe(true);
    m.page.applyHistoryAction("undo");
    expect(stored().beatLinks ?? []).toHaveLength(0);
    expect(app().querySelectorAll(".ep-wire")).toHaveLength(0);
    m.page.applyHistoryAction("undo");
    expect(q<HTMLTextAreaElement>("[data-beat]").value).toBe("");
    await microtasks();
    expect(m.changes().length).toBeGreaterThan(0);
  });

  it("its undo and redo buttons follow the weave's history after each step", async () => {
    m.page.openEvent("fact-e1", "fact-s1");
    const buttons = () => [q<HTMLButtonElement>('[data-ep="undo"]').disabled, q<HTMLButtonElement>('[data-ep="redo"]').disabled];
    expect(buttons()).toEqual([true, true]);
    click('[data-add-beat="fact-s1"]');
    await microtasks();
    expect(buttons()).toEqual([false, true]);
    click('[data-ep="undo"]');
    await microtasks();
    expect(stored().facts[1].beats).toHaveLength(0);
    expect(buttons()).toEqual([true, false]);
    click('[data-ep="redo"]');
    await microtasks();
    expect(stored().facts[1].beats).toHaveLength(1);
    expect(buttons()).toEqual([false, true]);
  });

  it("a document the page refuses leaves the weave unchanged and rebuilds the working copy", () => {
    m.page.openEvent("fact-e1", "fact-s1");
    const before = m.page.documentText();
    // Two scenes of one event may not overlap: the page's check refuses the edit.
    const check = vi.spyOn(m.page, "check").mockReturnValue(false);
    click('[data-add-beat="fact-s1"]');
    check.mockRestore();
    expect(m.page.documentText()).toBe(before);
    // A refusal carries no undo.
    expect(q("[data-ep-toast]").textContent).toBe(REFUSED);
    expect(app().querySelectorAll("[data-beat]")).toHaveLength(0);
  });

  it("refuses an event form that no longer covers its scenes", () => {
    m.page.openEvent("fact-e1");
    click('[data-ep="info"]');
    const form = q<HTMLFormElement>("form[data-info]");
    form.querySelector<HTMLInputElement>('[data-f="startTime"]')!.value = "01:00:00";
    form.dispatchEvent(new Event("submit", { cancelable: true }));
    expect(form.querySelector("[data-info-error]")!.textContent).toBe("事件时间需要覆盖全部场景。");
    expect(m.page.history.store.canUndo).toBe(false);
  });

  it("an event without scenes gets a provisional scene written only once it holds a beat", () => {
    const doc = stored();
    doc.facts.push({ id: "fact-e2", title: "", track: "track-a", start: 2880, end: 4320, startClock: false, endClock: false, note: "", beats: [] });
    m.page.load(doc);
    m.page.openEvent("fact-e2");
    expect(q("[data-ep-title]").textContent).toBe("未命名事件");
    expect(q(".ep-name").textContent).toBe("场景 1");
    expect(stored().facts).toHaveLength(4);
    click("[data-add-beat]");
    const scene = stored().facts.find((f) => f.parentId === "fact-e2")!;
    expect(scene).toMatchObject({ title: "场景 1", start: 2880, end: 4320, beats: [{ text: "" }] });
    expect(stored().facts.find((f) => f.id === "fact-e2")!.title).toBe("");
    expect(editor.active()).toBe(true);
  });

  it("sets a scene's duration from its menu, pushing the next scene only past the gap", () => {
    m.page.openEvent("fact-e1");
    click('[data-scene-menu="fact-s1"]');
    click('[data-menu="duration"]');
    const form = q<HTMLFormElement>("form[data-scene-duration]");
    form.querySelector<HTMLInputElement>('[data-d="value"]')!.value = "2";
    form.querySelector<HTMLSelectElement>('[data-d="unit"]')!.value = "h";
    form.dispatchEvent(new Event("submit", { cancelable: true }));
    expect(q("[data-ep-impact] h3").textContent).toBe("顺延 59 分 30 秒？");
    click('[data-impact="confirm"]');
    const [e1, s1, s2] = stored().facts;
    expect([s1.end, s2.start, s2.startSecond, e1.end, e1.endSecond]).toEqual([120, 120, undefined, 1499, 30]);
    expect(q("[data-ep-toast]").firstChild!.textContent).toBe("已调整「城门」 · 2 小时，后续顺延 59 分 30 秒");
  });

  it("deletes a scene only once confirmed", () => {
    m.page.openEvent("fact-e1");
    click('[data-scene-menu="fact-s2"]');
    click('[data-menu="delete"]');
    expect(q("[data-ep-pop]").textContent).toContain("删除「长街」？");
    expect(stored().facts).toHaveLength(3);
    click("[data-confirm-delete]");
    expect(stored().facts.map((f) => f.id)).toEqual(["fact-e1", "fact-s1"]);
    expect([q("[data-ep-toast]").firstChild!.textContent, q("[data-ep-toast] button")?.textContent]).toEqual(["已删除场景", "撤销"]);
  });
});
