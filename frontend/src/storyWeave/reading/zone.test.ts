import { describe, expect, it } from "vitest";
import { BOOK, SESSION, microtasks, mountFrame, weave } from "../test/frameFixture";
import { mountReadingFrame } from "../test/zoneFixture";
import { applyReadingDrop, mountReading, readingDropTarget } from "./index";

const zone = () => document.getElementById("weave-reading")!;
const tellings = () => [...zone().querySelectorAll<HTMLElement>("[data-occ]")];
const button = (rd: string) => zone().querySelector<HTMLButtonElement>(`[data-rd="${rd}"]`)!;
const click = (el: Element, init: MouseEventInit = {}) => el.dispatchEvent(new MouseEvent("click", { bubbles: true, ...init }));
/** A part of `count` tellings `every` chapters apart, told of two scenes in turn, the first `inUnit` in one unit. */
const longPart = (chapters: number, count: number, every: number, inUnit = 0) => ({
  id: "part-long",
  title: "长篇",
  chapters,
  units: [{ id: "unit-a", title: "开端" }],
  occurrences: Array.from({ length: count }, (_, k) => ({
    id: `occ-${k}`,
    factId: k % 2 ? "fact-s2" : "fact-s1",
    unitId: k < inUnit ? "unit-a" : null,
    from: k * every,
    span: 1,
    note: "",
    beats: [],
  })),
});

describe("the reading zone in the page", () => {
  it("shows a whole-event telling as one per scene, and a sizeless part sized, without publishing", async () => {
    const state = weave();
    state.parts.push({
      id: "part-old",
      title: "旧篇",
      chapters: null,
      units: [],
      occurrences: [{ id: "occ-old", factId: "fact-s1", unitId: null, from: 0, span: 5, note: "", beats: [] }],
    });
    const m = mountReadingFrame(state);
    await microtasks();
    expect(m.page.model.parts[0].occurrences.map((t) => [t.factId, t.from, t.span])).toEqual([
      ["fact-s1", 0, 1],
      ["fact-s2", 1, 1],
    ]);
    expect(m.page.model.parts[1].chapters).toBe(50);
    expect(new Set(tellings().map((t) => t.dataset.occ))).toEqual(new Set(["occ-1", "occ-1-segment-2", "occ-old"]));
    expect(zone().querySelector("[data-rd-stats]")!.textContent).toBe("2篇 · 70章");
    expect(m.changes()).toEqual([]);
  });

  it("switches to the units view and back, recording the switch as a view edit", () => {
    mountReadingFrame();
    click(button("mode-units"));
    expect(button("mode-units").getAttribute("aria-pressed")).toBe("true");
    expect(zone().querySelector("[data-rd-stats]")!.textContent).toBe("1篇 · 2次讲述");
    expect(zone().querySelectorAll(".rd-card")).toHaveLength(2);
    expect(button("rows").disabled).toBe(true);
    click(button("mode-chapters"));
    expect(zone().querySelectorAll(".rd-tell")).toHaveLength(2);
  });

  it("selects a telling, opens its inspector and removes it from its context menu", async () => {
    const m = mountReadingFrame();
    const first = tellings()[0];
    click(first);
    expect(m.page.model.view.selection).toMatchObject({ type: "occurrence", ids: ["occ-1"] });
    expect(document.getElementById("weave-inspector")!.textContent).toContain("子事件详情");
    expect(document.getElementById("weave-inspector")!.textContent).toContain("发生时间：1970-01-01 00:00 至 01:00");
    expect(document.getElementById("weave-inspector")!.textContent).toContain("所属事件：出城");
    expect(zone().querySelector("[data-rd-footer]")!.textContent).toBe("已选 1 个讲述");
    tellings()[0].dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    click(zone().querySelector('[data-rd="remove-telling"]')!);
    await microtasks();
    expect(m.page.model.parts[0].occurrences.map((t) => t.id)).toEqual(["occ-1-segment-2"]);
    expect(document.getElementById("weave-feedback")!.textContent).toBe("已从讲述顺序移除，可撤销。");
    const published = m.changes().at(-1)!.state as ReturnType<typeof weave>;
    expect(published.parts[0].occurrences.map((t) => t.id)).toEqual(["occ-1-segment-2"]);
  });

  it("sets a manual row preference and tells the host", () => {
    const m = mountReadingFrame();
    click(button("rows"));
    const pop = zone().querySelector("[data-rd-pop]")!;
    expect(pop.textContent).toContain("每行最多放几章");
    click(pop.querySelector('[data-row="manual"]')!);
    click(pop.querySelector('[data-row="less"]')!);
    const posted = m.sent.filter((x) => x.type === "story-weave:row-preference").map((x) => x.preference);
    expect(posted).toEqual(["20", "19"]);
    expect(m.sent.at(-1)).toMatchObject({ bookId: BOOK, sessionId: SESSION });
    expect(button("rows").textContent).toContain("手动");
  });

  it("adds a unit through its form and refuses an empty name", async () => {
    const m = mountReadingFrame();
    click(button("mode-units"));
    click(button("new-unit"));
    const form = zone().querySelector<HTMLFormElement>("[data-rd-form]")!;
    form.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    expect(document.getElementById("weave-feedback")!.textContent).toBe("请输入名称。");
    form.querySelector<HTMLInputElement>('input[name="name"]')!.value = "开端";
    form.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    await microtasks();
    expect(m.page.model.parts[0].units.map((u) => u.title)).toEqual(["开端"]);
    expect(document.getElementById("weave-feedback")!.textContent).toBe("已在《第一篇》建立「开端」。");
    expect(m.changes()).toHaveLength(1);
  });

  it("sizes parts and tellings with the arrow keys on their grips, one chapter within the bounds", async () => {
    const state = weave();
    state.parts.push({ id: "part-2", title: "第二篇", chapters: 5, units: [], occurrences: [] });
    const m = mountReadingFrame(state);
    const key = (selector: string, key: string) =>
      zone()
        .querySelector(selector)!
        .dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
    key('[data-grip="divider"][data-part-index="0"]', "ArrowRight");
    expect(m.page.model.parts.map((p) => p.chapters)).toEqual([21, 4]);
    expect(document.getElementById("weave-feedback")!.textContent).toBe("《第一篇》21章，《第二篇》4章。");
    key('[data-grip="part"][data-part-index="1"]', "ArrowRight");
    expect(m.page.model.parts[1].chapters).toBe(5);
    click(tellings()[0]);
    key('[data-grip="end"][data-part-index="0"]', "ArrowRight");
    expect(m.page.model.parts[0].occurrences.map((t) => [t.from, t.span])).toEqual([
      [0, 2],
      [1, 1],
    ]);
    key('[data-grip="start"][data-part-index="0"]', "ArrowLeft");
    expect(m.page.model.parts[0].occurrences[0].from).toBe(0);
    await microtasks();
    expect((m.changes().at(-1)!.state as ReturnType<typeof weave>).parts.map((p) => p.chapters)).toEqual([21, 5]);
  });

  it("stacks overlapping episode tellings of a screenplay draft and draws no seam grip there", () => {
    const state = weave();
    state.parts[0].occurrences = [
      { id: "occ-a", factId: "fact-s1", unitId: null, from: 0, span: 2, note: "", beats: [] },
      { id: "occ-b", factId: "fact-s2", unitId: null, from: 0, span: 1, note: "", beats: [] },
    ];
    state.parts.push({
      id: "part-2",
      title: "第二篇",
      chapters: 10,
      units: [],
      occurrences: [
        { id: "occ-c", factId: "fact-s1", unitId: null, from: 0, span: 3, note: "", beats: [] },
        { id: "occ-d", factId: "fact-s2", unitId: null, from: 3, span: 3, note: "", beats: [] },
      ],
    });
    const m = mountFrame();
    mountReading(m.page);
    m.init({ state, unit: { name: "集" } });
    const top = (id: string) => zone().querySelector<HTMLElement>(`[data-occ="${id}"]`)!.style.top;
    expect(top("occ-a")).not.toBe(top("occ-b"));
    expect(top("occ-c")).toBe(top("occ-d"));
    const seams = [...zone().querySelectorAll<HTMLElement>('[data-grip="seam"]')].map((g) => g.dataset.partIndex);
    expect(seams).toEqual(["1"]);
    expect(zone().querySelector("[data-rd-stats]")!.textContent).toBe("2篇 · 30集");
  });

  it("renames a part in place: the snapshot carries what is typed, Enter keeps it as one edit", async () => {
    const m = mountReadingFrame();
    zone()
      .querySelector("[data-part-title]")!
      .dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    const box = zone().querySelector<HTMLInputElement>('input[aria-label="篇章标题"]')!;
    box.value = "雪夜";
    const snapshot = m.hooks.storyWeaveSnapshot({ bookId: BOOK, sessionId: SESSION }) as { state: ReturnType<typeof weave> };
    expect(snapshot.state.parts[0].title).toBe("雪夜");
    expect(m.page.model.parts[0].title).toBe("第一篇");
    box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    await microtasks();
    expect(m.page.model.parts[0].title).toBe("雪夜");
    expect(zone().querySelector("[data-part-title]")!.textContent).toBe("雪夜");
    expect(m.page.applyHistoryAction("undo")).toBe(true);
    expect(m.page.model.parts[0].title).toBe("第一篇");
    expect(zone().querySelector("[data-part-title]")!.textContent).toBe("第一篇");
  });

  it("starts from the host's row preference and zooms the rows in and back", () => {
    // The fixture's book has 20 chapters; the host remembers 8 a row for this one.
    const m = mountFrame();
    mountReading(m.page);
    m.init({ rowPreference: "8" });
    const counts = () => [...zone().querySelectorAll(".rd-rail strong")].map((el) => el.textContent);
    expect(counts()).toEqual(["第1–8章", "第9–16章", "第17–20章"]);
    click(button("zoom-in"));
    expect(button("rows").textContent).toBe("每行 6 章 · 已放大");
    expect(button("fit").getAttribute("aria-pressed")).toBe("false");
    expect(counts()).toEqual(["第1–6章", "第7–12章", "第13–18章", "第19–20章"]);
    click(button("fit"));
    expect(button("rows").textContent).toBe("每行 8 章 · 手动");
    expect(button("zoom-out").disabled).toBe(true);
  });

  it("asks before a selected part is deleted with the delete key, and resets the views after the last", async () => {
    const m = mountReadingFrame();
    m.page.model.view.readScale = 3;
    click(zone().querySelector("[data-part]")!);
    zone()
      .querySelector("[data-part]")!
      .dispatchEvent(new KeyboardEvent("keydown", { key: "Delete", bubbles: true }));
    const dialog = zone().querySelector('[role="alertdialog"]')!;
    expect(dialog.textContent).toContain("删除「第一篇」？");
    expect(dialog.textContent).toContain("将删除这个篇章、篇章概况及其中的 0 个情节段和 2 次讲述。原事件会保留。");
    click(dialog.querySelector('[data-answer="no"]')!);
    expect(m.page.model.parts).toHaveLength(1);
    zone()
      .querySelector("[data-part]")!
      .dispatchEvent(new KeyboardEvent("keydown", { key: "Delete", bubbles: true }));
    click(zone().querySelector('[data-answer="yes"]')!);
    await microtasks();
    expect(m.page.model.parts).toEqual([]);
    expect(m.page.model.view.readScale).toBe(1);
    expect(zone().querySelector(".rd-empty")!.textContent).toBe("从事件时间轴拖入事件，即可创建篇章。");
    expect(document.getElementById("weave-feedback")!.textContent).toBe("已从讲述顺序移除，可撤销。");
    expect((m.changes().at(-1)!.state as ReturnType<typeof weave>).parts).toEqual([]);
  });

  it("shows a minimap under automatic rows wider than the zone, with part starts marked", () => {
    const state = weave();
    state.parts[0].chapters = 150;
    state.parts.push({ id: "part-2", title: "第二篇", chapters: 250, units: [], occurrences: [] });
    mountReadingFrame(state);
    const map = zone().querySelector<HTMLElement>("[data-rd-minimap]")!;
    expect(map.hidden).toBe(false);
    expect(map.querySelectorAll(".rd-map-part")).toHaveLength(1);
    expect(map.querySelector("canvas.rd-map-tellings")!.getAttribute("data-marks")).toBe("2");
    expect(map.querySelector(".rd-map-label")!.textContent).toMatch(/^每行第1–\d+列$/);
    click(button("rows"));
    click(zone().querySelector('[data-row="manual"]')!);
    expect(map.hidden).toBe(true);
  });

  it("renames the told event from the telling inspector", async () => {
    const m = mountReadingFrame();
    click(tellings()[0]);
    click(document.querySelector('#weave-inspector [data-act="rename-fact"]')!);
    const box = document.querySelector<HTMLInputElement>('#weave-inspector input[aria-label="事件标题"]')!;
    box.value = "  城门口 ";
    box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    await microtasks();
    expect(m.page.model.events.get("fact-s1")!.title).toBe("城门口");
    expect(tellings()[0].getAttribute("aria-label")).toBe("出城：城门口 · 第1章");
    expect(document.querySelector('#weave-inspector [data-act="rename-fact"]')!.textContent).toBe("城门口");
  });

  it("tells an event dropped outside the parts in a new part, as one undoable edit, through the page's drop entry", async () => {
    const m = mountReadingFrame();
    const start = m.page.startOperation();
    expect(applyReadingDrop(m.page, { kind: "fact", factId: "fact-e1" }, { partIndex: 1, newPart: true, index: 0, hint: null })).toBe(true);
    m.page.recordOperation(start);
    await microtasks();
    const [, created] = m.page.model.parts;
    expect([created.title, created.chapters, created.occurrences.map((t) => [t.factId, t.from, t.span])]).toEqual([
      "",
      50,
      [
        ["fact-s1", 0, 10],
        ["fact-s2", 10, 10],
      ],
    ]);
    expect(document.getElementById("weave-feedback")!.textContent).toBe("已在《未命名篇章》安排2 个子事件。");
    expect(m.page.model.view.selection).toMatchObject({ type: "occurrence", ids: created.occurrences.map((t) => t.id) });
    expect(m.page.applyHistoryAction("undo")).toBe(true);
    expect(m.page.model.parts).toHaveLength(1);
  });

  it("hints a resting telling's name and range, marks all its pieces, and closes on a press", () => {
    mountReadingFrame();
    const piece = tellings()[1];
    piece.dispatchEvent(new MouseEvent("pointerover", { bubbles: true, buttons: 0 }));
    const hint = zone().querySelector<HTMLElement>("[data-rd-hint]")!;
    expect([hint.hidden, hint.textContent]).toEqual([false, "出城：长街 · 第2章"]);
    expect(piece.classList.contains("is-hinted")).toBe(true);
    piece.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, buttons: 1 }));
    expect(hint.hidden).toBe(true);
    expect(piece.classList.contains("is-hinted")).toBe(false);
    piece.dispatchEvent(new MouseEvent("pointerover", { bubbles: true, buttons: 1 }));
    expect(hint.hidden).toBe(true);
  });

  it("writes cards only near the visible rows of a long book and draws the rest as the zone scrolls", async () => {
    const state = weave();
    state.parts.push({
      id: "part-2",
      title: "第二篇",
      chapters: 430,
      units: [],
      occurrences: [{ id: "occ-far", factId: "fact-s2", unitId: null, from: 400, span: 5, note: "", beats: [] }],
    });
    const m = mountFrame();
    mountReading(m.page);
    // jsdom lays nothing out: the rows scroller shows 20 px of three rows of 78.
    const scroller = zone().querySelector<HTMLElement>("[data-rd-scroller]")!;
    Object.defineProperty(scroller, "clientHeight", { configurable: true, value: 20 });
    m.init({ state });
    expect(tellings().map((t) => t.dataset.occ)).toEqual(["occ-1", "occ-1-segment-2"]);
    scroller.scrollTop = 170;
    scroller.dispatchEvent(new Event("scroll"));
    await new Promise((resolve) => requestAnimationFrame(resolve));
    expect(tellings().map((t) => t.dataset.occ)).toEqual(["occ-far"]);
  });

  it("draws the rows in view first, then keeps only the rows near the view of a long book, each in its own container, changing only those that enter or leave", async () => {
    // One part of 20 rows of 200 chapters, 78 px each, with a telling every 50 chapters: four a row.
    const state = weave();
    state.parts = [longPart(4000, 80, 50)];
    const m = mountFrame();
    mountReading(m.page);
    const scroller = zone().querySelector<HTMLElement>("[data-rd-scroller]")!;
    Object.defineProperty(scroller, "clientHeight", { configurable: true, value: 156 });
    m.init({ state });
    const rows = () => [...zone().querySelectorAll<HTMLElement>("[data-rd-row]")];
    // Three quarters of a screen above and below the view.
    const near = (top: number) => Array.from({ length: 20 }, (_, r) => r).filter((r) => r * 78 < top + 156 + 117 && (r + 1) * 78 > top - 117);
    const scrollTo = async (top: number) => {
      scroller.scrollTop = top;
      scroller.dispatchEvent(new Event("scroll"));
      await new Promise((resolve) => requestAnimationFrame(resolve));
    };
    // The first frame shows the rows in view alone; those near them follow once it is drawn.
    expect(rows().map((r) => Number(r.dataset.rdRow))).toEqual([0, 1]);
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    expect(rows().map((r) => Number(r.dataset.rdRow))).toEqual(near(0));
    let most = 0;
    for (let top = 60; top <= 20 * 78 - 156; top += 60) {
      const before = new Map(rows().map((r) => [r.dataset.rdRow, r]));
      await scrollTo(top);
      const now = rows();
      expect(now.map((r) => Number(r.dataset.rdRow))).toEqual(near(top));
      for (const row of now) {
        const r = Number(row.dataset.rdRow);
        expect([...row.querySelectorAll<HTMLElement>("[data-occ]")].map((t) => t.dataset.occ)).toEqual([0, 1, 2, 3].map((i) => `occ-${4 * r + i}`));
        expect(row.querySelector(".rd-rail strong")!.textContent).toBe(`第${r * 200 + 1}–${(r + 1) * 200}章`);
        // A row still near the view is the same element: nothing was written again.
        if (before.has(row.dataset.rdRow)) expect(row).toBe(before.get(row.dataset.rdRow));
      }
      most = Math.max(most, now.length, tellings().length / 4);
    }
    expect(most).toBeLessThanOrEqual(6);
    // Back at the top, and the grips stay after the rows.
    await scrollTo(0);
    expect(rows().map((r) => Number(r.dataset.rdRow))).toEqual(near(0));
    expect(zone().querySelector("[data-rd-content]")!.lastElementChild!.hasAttribute("data-rd-grips")).toBe(true);
  });

  describe("a units view of many tellings", () => {
    /** A part of 120 tellings in the units view of a zone 300 px wide, the first half in one unit. */
    function longUnits() {
      const state = weave();
      state.parts = [longPart(120, 120, 1, 60)];
      const m = mountFrame();
      mountReading(m.page);
      // jsdom lays nothing out: the scroller shows 300 px of a units view some 16,000 px wide.
      const scroller = zone().querySelector<HTMLElement>("[data-rd-scroller]")!;
      Object.defineProperty(scroller, "clientWidth", { configurable: true, value: 300 });
      // Scrolling as a browser does: the position moves and a scroll event follows.
      scroller.scrollTo = ((options: ScrollToOptions) => {
        scroller.scrollLeft = options.left ?? scroller.scrollLeft;
        scroller.dispatchEvent(new Event("scroll"));
      }) as HTMLElement["scrollTo"];
      m.init({ state });
      click(button("mode-units"));
      return { m, scroller, reading: m.shell.zones.get("reading")! };
    }
    const frameDrawn = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const written = () => tellings().map((t) => Number(t.dataset.occ!.slice(4)));

    it("writes only the cards near the view and writes more after a scroll", async () => {
      const { scroller } = longUnits();
      const first = written();
      expect(first.length).toBeGreaterThan(0);
      expect(first.length).toBeLessThan(20);
      expect(first[0]).toBe(0);
      // Both unit columns keep their heads, and the part its head, though most cards are not written.
      expect(zone().querySelectorAll(".rd-ucol")).toHaveLength(2);
      expect(zone().querySelector('[data-unit="unit-a"]')).not.toBeNull();
      scroller.scrollLeft = 9000;
      scroller.dispatchEvent(new Event("scroll"));
      await frameDrawn();
      const later = written();
      expect(later.length).toBeGreaterThan(0);
      expect(later.length).toBeLessThan(20);
      expect(Math.min(...later)).toBeGreaterThan(Math.max(...first));
      // A scroll that stays inside what was written draws nothing again.
      const card = tellings()[0];
      scroller.scrollLeft = 9010;
      scroller.dispatchEvent(new Event("scroll"));
      await frameDrawn();
      expect(tellings()[0]).toBe(card);
    });

    it("reveals a selected telling outside the written cards by scrolling to it and writing it", async () => {
      const { m, reading } = longUnits();
      expect(written()).not.toContain(100);
      expect(reading.reveal!("occurrence", "occ-100")).toBe(true);
      await frameDrawn();
      expect(m.page.model.view.selection).toMatchObject({ type: "occurrence", ids: ["occ-100"] });
      const card = zone().querySelector<HTMLElement>('[data-occ="occ-100"]');
      expect(card?.classList.contains("is-selected")).toBe(true);
      expect(written()).not.toContain(0);
    });

    it("resolves and applies a drop on a card beyond the written ones", async () => {
      const { m } = longUnits();
      expect(written()).not.toContain(90);
      const geometry = (
        m.shell.zones.get("reading") as unknown as { unitsGeometry: { parts: { columns: { ids: string[]; left: number; width: number }[] }[] } }
      ).unitsGeometry;
      const loose = geometry.parts[0].columns[1];
      const x = loose.left + (loose.ids.indexOf("occ-90") + 0.25) * (loose.width / loose.ids.length);
      // The zone and its content start at the window's origin, so content pixels are window pixels.
      zone().getBoundingClientRect = () => ({ left: 0, top: 0, right: 1e6, bottom: 1000, width: 1e6, height: 1000, x: 0, y: 0, toJSON: () => ({}) });
      const found = readingDropTarget(m.page, { kind: "tellings", ids: ["occ-0"] }, x, 100);
      expect(found?.target).toMatchObject({ partIndex: 0, index: 89, unitId: null });
      expect(found?.label).toBe("放到「出城：城门」之前");
      const start = m.page.startOperation();
      expect(applyReadingDrop(m.page, { kind: "tellings", ids: ["occ-0"] }, found!.target)).toBe(true);
      m.page.recordOperation(start);
      await microtasks();
      const ids = m.page.model.parts[0].occurrences.map((t) => t.id);
      expect(ids.indexOf("occ-0")).toBe(ids.indexOf("occ-90") - 1);
      expect(m.page.model.parts[0].occurrences.find((t) => t.id === "occ-0")!.unitId).toBeNull();
    });
  });
});
