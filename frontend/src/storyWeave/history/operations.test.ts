import { afterEach, describe, expect, it, vi } from "vitest";
import { BOOK, SESSION, microtasks, mountFrame } from "../test/frameFixture";

const feedback = () => document.getElementById("weave-feedback")!.textContent;
const buttons = () => [
  (document.getElementById("weave-undo") as HTMLButtonElement).disabled,
  (document.getElementById("weave-redo") as HTMLButtonElement).disabled,
];

function inspectorField(): HTMLInputElement {
  const field = document.createElement("input");
  field.dataset.textField = "title";
  document.getElementById("weave-inspector")!.append(field);
  return field;
}

afterEach(() => {
  vi.useRealTimers();
});

function deckButton(attributes: Record<string, string>, onClick: () => void): HTMLButtonElement {
  const button = document.createElement("button");
  for (const [k, v] of Object.entries(attributes)) button.setAttribute(k, v);
  button.addEventListener("click", onClick);
  document.getElementById("weave-world")!.append(button);
  return button;
}

describe("clicks in the deck", () => {
  it("make one operation of what their handlers change, published once", async () => {
    const m = mountFrame();
    m.init();
    deckButton({}, () => {
      m.page.model.tracks[0].title = "点过";
      m.page.model.tracks[0].hidden = true;
    }).click();
    await microtasks();
    expect(m.page.history.store.canUndo).toBe(true);
    expect(m.changes()).toHaveLength(1);
    m.page.applyHistoryAction("undo");
    expect(m.page.model.tracks[0]).toMatchObject({ title: "主线", hidden: false });
  });

  it("record a view-only button's step when it moved the view, and publish nothing", async () => {
    const m = mountFrame();
    m.init();
    deckButton({ "data-view-only": "" }, () => {
      m.page.model.view.factZoom = 1;
    }).click();
    await microtasks();
    expect(m.page.history.store.canUndo).toBe(true);
    expect(m.changes()).toEqual([]);
  });

  it.each([
    ["a click that only selects a card", { "data-select-only": "" }],
    ["a button outside operations", { "data-no-operation": "" }],
  ])("leave %s to its own code", async (_what, attributes) => {
    const m = mountFrame();
    m.init();
    deckButton(attributes, () => {
      m.page.model.tracks[0].title = "不记";
    }).click();
    await microtasks();
    expect(m.page.history.store.canUndo).toBe(false);
  });
});

describe("operations of the edit history", () => {
  it("undoes and redoes an operation by button, view and document together", async () => {
    const m = mountFrame();
    m.init();
    const start = m.page.startOperation();
    m.page.model.tracks[0].title = "改名";
    m.page.model.view.factZoom = 2;
    m.page.recordOperation(start);
    expect(buttons()).toEqual([false, true]);
    document.getElementById("weave-undo")!.click();
    expect([m.page.model.tracks[0].title, m.page.model.view.factZoom, feedback()]).toEqual(["主线", 0, "已撤销。"]);
    expect(buttons()).toEqual([true, false]);
    document.getElementById("weave-redo")!.click();
    expect([m.page.model.tracks[0].title, m.page.model.view.factZoom, feedback()]).toEqual(["改名", 2, "已重做。"]);
    await microtasks();
    const versions = m.changes().map((c) => c.clientVersion);
    expect(versions).toEqual([5]);
  });

  it("refuses an operation that makes two scenes of one event overlap", async () => {
    const m = mountFrame();
    m.init();
    const start = m.page.startOperation();
    m.page.model.events.get("fact-s2")!.start = 30;
    m.page.recordOperation(start);
    expect(feedback()).toBe("「长街」会与「城门」重叠，没有更新。");
    expect(m.page.model.events.get("fact-s2")!.start).toBe(60.5);
    expect(buttons()[0]).toBe(true);
    await microtasks();
    expect(m.changes()).toEqual([]);
  });

  it("drops an operation when an undo ran between its start and its end", () => {
    const m = mountFrame();
    m.init();
    const first = m.page.startOperation();
    m.page.model.tracks[0].title = "一";
    m.page.recordOperation(first);
    const late = m.page.startOperation();
    m.page.applyHistoryAction("undo");
    m.page.model.tracks[0].title = "迟到";
    m.page.recordOperation(late);
    expect(m.page.history.store.canRedo).toBe(true);
  });

  it("undoes a title typed into the inspector in one step before the field is left", async () => {
    vi.useFakeTimers();
    const m = mountFrame();
    m.init();
    const field = inspectorField();
    m.page.setPending("inspector", { apply: (d) => (d.tracks[0].title = field.value) });
    for (const value of ["雪", "雪夜", "雪夜行"]) {
      field.value = value;
      m.page.model.tracks[0].title = value;
      field.dispatchEvent(new Event("input", { bubbles: true }));
    }
    expect(buttons()).toEqual([false, true]);
    await vi.advanceTimersByTimeAsync(200);
    expect((m.changes().at(-1)!.state as { tracks: { title: string }[] }).tracks[0].title).toBe("雪夜行");
    m.page.applyHistoryAction("undo");
    expect(m.page.model.tracks[0].title).toBe("主线");
    expect(m.page.history.store.canUndo).toBe(false);
  });

  it("records a wheel zoom as a view-only step that undo takes back", async () => {
    vi.useFakeTimers();
    const m = mountFrame();
    m.init();
    for (const zoom of [1, 2] as const) {
      m.page.viewEdit("world-zoom");
      m.page.model.view.factZoom = zoom;
    }
    await vi.advanceTimersByTimeAsync(250);
    expect(m.page.history.store.canUndo).toBe(true);
    m.page.applyHistoryAction("undo");
    expect(m.page.model.view.factZoom).toBe(0);
    await vi.advanceTimersByTimeAsync(10);
    expect(m.changes()).toEqual([]);
  });

  it("drops the whole history when an undone document fails the page check", () => {
    const m = mountFrame();
    m.init();
    const start = m.page.startOperation();
    m.page.model.tracks[0].title = "一";
    m.page.recordOperation(start);
    const archive = m.page.history.store.archive()!;
    archive.past[0].edit!.before = archive.past[0].edit!.before.replace(/./, "\u0000");
    m.page.history.store.reset(archive.current, archive);
    m.page.applyHistoryAction("undo");
    expect(m.page.model.tracks[0].title).toBe("一");
    expect(m.page.history.store.canUndo).toBe(false);
  });

  it("hands the host an archive with the change still being typed", () => {
    const m = mountFrame();
    m.init();
    m.page.setPending("inspector", { apply: (d) => (d.tracks[0].title = "半截") });
    const archive = m.hooks.storyWeaveHistoryArchive({ bookId: BOOK, sessionId: SESSION }) as { current: { document: string }; past: unknown[] };
    expect(JSON.parse(archive.current.document).tracks[0].title).toBe("半截");
    expect(archive.past).toHaveLength(1);
    expect(m.page.history.store.canUndo).toBe(false);
  });

  it("resumes a kept archive whose document equals the init's", () => {
    const first = mountFrame();
    first.init();
    const start = first.page.startOperation();
    first.page.model.tracks[0].title = "续";
    first.page.recordOperation(start);
    const archive = first.page.history.archive()!;
    const state = JSON.parse(archive.current.document);
    const second = mountFrame();
    second.init({ state, history: archive });
    expect(second.page.history.store.canUndo).toBe(true);
    second.page.applyHistoryAction("undo");
    expect(second.page.model.tracks[0].title).toBe("主线");
    const third = mountFrame();
    third.init({ history: archive });
    expect(third.page.history.store.canUndo).toBe(false);
  });
});
