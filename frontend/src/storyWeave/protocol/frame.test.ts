import { describe, expect, it, vi } from "vitest";
import { BOOK, SESSION, microtasks, mountFrame, weave } from "../test/frameFixture";

const loadText = () => document.getElementById("weave-load")!;
const initialized = (sent: Record<string, unknown>[]) => sent.filter((m) => m.type === "story-weave:initialized");

describe("the frame's handshake", () => {
  it.each([
    ["outside a frame", { inFrame: false }],
    ["without a session id", { sessionId: null }],
  ])("opened %s shows where to open it and posts nothing", (_what, options) => {
    const m = mountFrame(options);
    expect(loadText().textContent).toBe("请从书稿打开故事脉络。");
    m.init();
    expect(m.sent).toEqual([]);
    expect(m.hooks.storyWeaveSnapshot).toBeUndefined();
  });

  it("posts ready, binds a good init and answers initialized with its version", () => {
    const m = mountFrame();
    expect(m.sent).toEqual([{ type: "story-weave:ready", sessionId: SESSION }]);
    expect(loadText().textContent).toBe("正在载入故事脉络…");
    m.init();
    expect(initialized(m.sent)).toEqual([{ type: "story-weave:initialized", clientVersion: 4, bookId: BOOK, sessionId: SESSION }]);
    expect(document.getElementById("weave-root")!.hidden).toBe(false);
    expect(document.getElementById("weave-save-label")!.textContent).toBe("已保存");
    expect(document.documentElement.dataset).toMatchObject({ theme: "dark", look: "glass" });
    expect(document.getElementById("weave-undo")!.title).toBe("撤销 · Ctrl+Z");
    expect(m.page.model.events.get("fact-s2")!.start).toBe(60.5);
  });

  it("on a page the browser lays out, draws the zones in a task after the init's and answers initialized only then", async () => {
    const m = mountFrame();
    const drawn: number[] = [];
    m.page.register("world", { redraw: () => drawn.push(initialized(m.sent).length) });
    Object.defineProperty(document.documentElement, "clientHeight", { configurable: true, value: 900 });
    try {
      m.init();
      expect([m.shell.bookId, m.page.model.events.size, drawn, initialized(m.sent)]).toEqual([BOOK, 3, [], []]);
      expect(document.getElementById("weave-root")!.hidden).toBe(false);
      await vi.waitFor(() => expect(initialized(m.sent)).toHaveLength(1));
      expect(drawn).toEqual([0]);
    } finally {
      delete (document.documentElement as { clientHeight?: number }).clientHeight;
    }
  });

  it.each([
    ["from another origin", { origin: "http://elsewhere.test" }, {}],
    ["from another window", { source: null }, {}],
    ["of another session", {}, { sessionId: "session-2" }],
    ["without a book id", {}, { bookId: "" }],
    ["with a negative version", {}, { clientVersion: -1 }],
  ])("ignores an init %s", (_what, from, over) => {
    const m = mountFrame();
    m.fromHost({ type: "story-weave:init", state: weave(), clientVersion: 0, bookId: BOOK, sessionId: SESSION, ...over }, from);
    expect(initialized(m.sent)).toEqual([]);
    expect(m.shell.bookId).toBeNull();
  });

  it("shows a normalised init without publishing it until an edit", async () => {
    const m = mountFrame();
    m.page.setDisplayNormaliser((d) => ({ ...d, parts: d.parts.map((p) => ({ ...p, chapters: p.chapters ?? 50 })) }));
    const state = weave();
    state.parts[0].chapters = null;
    state.parts[0].occurrences[0].from = 0;
    m.init({ state });
    await microtasks();
    expect(m.page.model.parts[0].chapters).toBe(50);
    expect(m.changes()).toEqual([]);
    const start = m.page.startOperation();
    m.page.model.tracks[0].title = "改";
    m.page.recordOperation(start);
    await microtasks();
    expect((m.changes()[0].state as { parts: { chapters: number }[] }).parts[0].chapters).toBe(50);
  });

  it("shows the load failure for an init whose document fails the check", () => {
    const m = mountFrame();
    const state = weave();
    state.facts[1].parentId = "fact-s2";
    m.init({ state });
    expect(loadText().textContent).toBe("无法载入此书的故事脉络。");
    expect(initialized(m.sent)).toEqual([]);
    expect(document.getElementById("weave-root")!.hidden).toBe(true);
  });

  it("ignores a second init and messages of another book once bound", () => {
    const m = mountFrame();
    m.init();
    const other = weave();
    other.tracks[0].title = "另一本";
    m.init({ state: other, clientVersion: 9 });
    expect(m.page.model.tracks[0].title).toBe("主线");
    expect(initialized(m.sent)).toHaveLength(1);
    m.fromHost({ type: "story-weave:status", status: "error", clientVersion: 4, error: "x", bookId: "/books/other.dirad", sessionId: SESSION });
    expect(document.getElementById("weave-save-label")!.textContent).toBe("已保存");
  });

  it("shows statuses unless they are about an older version", () => {
    const m = mountFrame();
    m.init({ clientVersion: 8 });
    const label = document.getElementById("weave-save-label")!;
    m.fromHost({ type: "story-weave:status", status: "saving", clientVersion: 7, bookId: BOOK, sessionId: SESSION });
    expect(label.textContent).toBe("已保存");
    m.fromHost({
      type: "story-weave:status",
      status: "conflict",
      clientVersion: 8,
      error: "书中的故事脉络已有更新。请选择要保存的版本。",
      bookId: BOOK,
      sessionId: SESSION,
    });
    expect([label.textContent, label.title]).toEqual(["保存冲突", "书中的故事脉络已有更新。请选择要保存的版本。"]);
  });

  it("draws the page again for the materials' links only when they changed", () => {
    const m = mountFrame();
    m.init();
    let redraws = 0;
    m.shell.redrawListeners.push(() => (redraws += 1));
    const links = (list: unknown[]) => m.fromHost({ type: "story-weave:materials-links", links: list, bookId: BOOK, sessionId: SESSION });
    const link = { target: "event:fact-s2", label: "码头", item: { id: 3, text: "旧码头的照片" } };
    links([]);
    expect(redraws).toBe(0);
    links([link]);
    expect(redraws).toBe(1);
    expect(m.page.model.flags.materialsLinks).toEqual([link]);
    links([{ ...link }, { target: "plan:1", label: "x", item: { id: 4, text: "y" } }]);
    expect(redraws).toBe(1);
    links([]);
    expect(redraws).toBe(2);
    expect(m.page.model.flags.materialsLinks).toEqual([]);
  });

  it("publishes its hooks as properties that cannot be replaced", () => {
    const m = mountFrame();
    const snapshot = m.hooks.storyWeaveSnapshot;
    expect(() => {
      "use strict";
      (m.hooks as Record<string, unknown>).storyWeaveSnapshot = () => "replaced";
    }).toThrow(TypeError);
    expect(m.hooks.storyWeaveSnapshot).toBe(snapshot);
    expect(m.hooks.storyWeaveHasPendingPlan({ bookId: BOOK, sessionId: SESSION })).toBe(false);
    expect(m.hooks.storyWeaveFlushPlan({ bookId: BOOK, sessionId: SESSION })).toBeInstanceOf(Promise);
  });
});

describe("the host's key routing", () => {
  it("runs the installed handler of a routed key and answers false for a foreign identity or no handler", () => {
    const m = mountFrame();
    m.init();
    const me = { bookId: BOOK, sessionId: SESSION };
    const action = m.hooks.storyWeaveHistoryAction;
    expect(action(me, "event-back")).toBe(false);
    let toggled = 0;
    m.page.setHostAction("toggle-selection", () => ++toggled > 0);
    expect(action(me, "toggle-selection")).toBe(true);
    expect(action({ ...me, bookId: "/books/other.dirad" }, "toggle-selection")).toBe(false);
    expect(toggled).toBe(1);
    m.page.setHostAction("toggle-selection", null);
    expect(action(me, "toggle-selection")).toBe(false);
  });
});

describe("publishing", () => {
  const me = { bookId: BOOK, sessionId: SESSION };

  it("sends one change for several model changes in one task, one version up", async () => {
    const m = mountFrame();
    m.init();
    const start = m.page.startOperation();
    m.page.model.tracks[0].title = "一";
    m.page.recordOperation(start);
    const again = m.page.startOperation();
    m.page.model.tracks.push({ id: "track-b", title: "二", color: 1, hidden: false });
    m.page.recordOperation(again);
    await microtasks();
    const changes = m.changes();
    expect(changes).toHaveLength(1);
    expect(changes[0]).toMatchObject({ clientVersion: 5, bookId: BOOK, sessionId: SESSION });
    expect((changes[0].state as { tracks: { title: string }[] }).tracks.map((t) => t.title)).toEqual(["一", "二"]);
    expect(document.getElementById("weave-save-label")!.textContent).toBe("保存中…");
  });

  it("writes the seconds split out in the stored key order", async () => {
    const m = mountFrame();
    m.init();
    const start = m.page.startOperation();
    m.page.model.events.get("fact-s2")!.end = 120.25;
    m.page.recordOperation(start);
    await microtasks();
    const state = m.changes()[0].state as { facts: Record<string, unknown>[] };
    expect(Object.keys(state)).toEqual(["version", "axisRange", "tracks", "facts", "parts"]);
    expect(state.facts[2]).toMatchObject({ start: 60, startSecond: 30, end: 120, endSecond: 15 });
    expect(Object.keys(state.facts[2]).slice(0, 9)).toEqual(["id", "parentId", "title", "track", "start", "end", "startSecond", "endSecond", "startClock"]);
  });

  it("hands the host what an open title box holds, and no later publication overtakes it", async () => {
    const m = mountFrame();
    m.init();
    m.page.setPending("title-box", { inline: true, apply: (d) => (d.tracks[0].title = "正在输入") });
    const snap = m.hooks.storyWeaveSnapshot(me) as { state: { tracks: { title: string }[] }; clientVersion: number };
    expect(snap.state.tracks[0].title).toBe("正在输入");
    expect(snap.clientVersion).toBe(5);
    m.shell.publish();
    await microtasks();
    expect(m.changes()).toEqual([]);
    expect(m.hooks.storyWeaveSnapshot({ ...me, sessionId: "other" })).toBeNull();
  });

  it("refuses a snapshot during a composition", () => {
    const m = mountFrame();
    m.init();
    document.dispatchEvent(new CompositionEvent("compositionstart"));
    expect(() => m.hooks.storyWeaveSnapshot(me)).toThrow("请先确认输入法里的文字，再离开故事脉络。");
  });

  it("applies an import as one undoable edit and answers the next snapshot", async () => {
    const m = mountFrame();
    m.init();
    const imported = weave();
    imported.tracks.push({ id: "track-arc", title: "导入", color: 1, hidden: false });
    const apply = m.hooks.storyWeaveApplyArcImport;
    expect(apply({ ...me, type: "story-weave:other", state: imported, clientVersion: 4 })).toBeNull();
    expect(apply({ ...me, type: "story-weave:apply-arc-import", state: imported, clientVersion: 3 })).toBeNull();
    const bad = { ...imported, version: 2 };
    expect(apply({ ...me, type: "story-weave:apply-arc-import", state: bad, clientVersion: 4 })).toBeNull();
    const answer = apply({ ...me, type: "story-weave:apply-arc-import", state: imported, clientVersion: 4 }) as {
      clientVersion: number;
      state: { tracks: unknown[] };
    };
    expect(answer.clientVersion).toBe(5);
    expect(answer.state.tracks).toHaveLength(2);
    await microtasks();
    expect(m.changes()).toEqual([]);
    expect(m.page.applyHistoryAction("undo")).toBe(true);
    expect(m.page.model.tracks).toHaveLength(1);
  });
});
