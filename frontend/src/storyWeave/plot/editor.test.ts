import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fact, mountZones } from "../test/zoneFixture";
import { acceptsPlotEdit } from "./editor";

const DAY = 1440;
/** The real page with both zones and the gestures: an event with an older scene and one that keeps slots, the older one told. */
function mounted() {
  const frame = mountZones(
    ["world", "reading", "gestures"],
    {
      axisRange: null,
      facts: [
        fact("ev", { title: "重逢", end: 4 * DAY, note: "见〔灵感图 #3〕〔灵感图 #4〕〔灵感图 #3〕" }),
        fact("old", { parentId: "ev", title: "旧场", note: "开场\n相遇→争执（误会）→和解" }),
        fact("new", { parentId: "ev", title: "新场", start: 2 * DAY, end: 3 * DAY, note: "余韵\r\n", plotSlots: [{ id: "plot-a", title: "告别" }] }),
      ],
      parts: [
        { id: "p", title: "上篇", chapters: 20, units: [], occurrences: [{ id: "o", factId: "old", unitId: null, from: 0, span: 2, note: "", beats: [] }] },
      ],
    },
    { materialsEnabled: true },
  );
  const panel = document.getElementById("weave-inspector")!;
  const plot = () => panel.querySelector<HTMLElement>("[data-plot]")!;
  const rows = () =>
    [...plot().querySelectorAll<HTMLElement>("[data-slot-index]")].map((r) => [
      r.querySelector<HTMLInputElement>('[data-plot-field="title"]')!.value,
      r.querySelector<HTMLInputElement>('[data-plot-field="summary"]')!.value,
    ]);
  const field = (row: number, name: string) => plot().querySelector<HTMLInputElement>(`[data-slot-index="${row}"] [data-plot-field="${name}"]`)!;
  const type = (el: HTMLInputElement | HTMLTextAreaElement, value: string) => {
    el.focus();
    el.value = value;
    el.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const tool = (row: number | null, act: string) =>
    (row === null ? plot() : plot().querySelector(`[data-slot-index="${row}"]`)!).querySelector<HTMLButtonElement>(`[data-plot-act="${act}"]`)!.click();
  const enter = (el: HTMLElement) => el.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
  const selectFact = (id: string) => frame.page.select({ scope: "world", type: "fact", ids: [id], primary: id });
  const model = frame.page.model;
  return { frame, model, panel, plot, rows, field, type, tool, enter, selectFact };
}

// The page's timers (typed text, publications) run on a fake clock, run out before the page goes.
const microtasks = () => vi.advanceTimersByTimeAsync(0);
beforeEach(() => void vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
afterEach(async () => {
  await vi.runAllTimersAsync();
  document.body.innerHTML = "";
});

describe("the plot editor in a scene's inspector", () => {
  it("shows an older scene's chains as slots and writes the whole plot back on the first edit", async () => {
    const { frame, model, plot, rows, field, type, selectFact } = mounted();
    selectFact("old");
    expect(plot().querySelector("textarea")!.value).toBe("开场");
    expect(rows()).toEqual([
      ["相遇", ""],
      ["争执", "误会"],
      ["和解", ""],
    ]);
    expect(model.events.get("old")!.plotSlots).toBeUndefined();
    type(field(2, "summary"), "握手");
    expect(model.events.get("old")).toMatchObject({
      note: "开场",
      plotSlots: [
        { id: "step-1", title: "相遇" },
        { id: "step-2", title: "争执", summary: "误会" },
        { id: "step-3", title: "和解", summary: "握手" },
      ],
    });
    field(2, "summary").blur();
    await microtasks();
    const last = frame.changes().at(-1)!.state as { facts: { id: string; plotSlots?: unknown[] }[] };
    expect(last.facts.find((f) => f.id === "old")!.plotSlots).toHaveLength(3);
  });

  it("adds, refuses, moves and removes slots, each one undoable step", () => {
    const { frame, model, rows, field, type, tool, enter, selectFact } = mounted();
    selectFact("new");
    enter(field(0, "title"));
    expect(rows()).toEqual([
      ["告别", ""],
      ["", ""],
    ]);
    expect(document.activeElement).toBe(field(1, "title"));
    expect(field(1, "title").getAttribute("aria-invalid")).toBe("true");
    // Adding after the blank title focuses it and adds nothing.
    tool(null, "add");
    expect(rows()).toHaveLength(2);
    expect(document.activeElement).toBe(field(1, "title"));
    type(field(1, "title"), "远行");
    expect(field(1, "title").hasAttribute("aria-invalid")).toBe(false);
    type(field(0, "title"), " ");
    expect(field(0, "title").getAttribute("aria-invalid")).toBe("true");
    type(field(0, "title"), "告别");
    tool(1, "up");
    expect(rows().map((r) => r[0])).toEqual(["远行", "告别"]);
    expect(document.activeElement).toBe(field(0, "title"));
    tool(0, "remove");
    expect(model.events.get("new")!.plotSlots).toEqual([{ id: "plot-a", title: "告别" }]);
    frame.page.applyHistoryAction("undo");
    expect(model.events.get("new")!.plotSlots!.map((s) => s.title)).toEqual(["远行", "告别"]);
    frame.page.applyHistoryAction("undo");
    expect(model.events.get("new")!.plotSlots!.map((s) => s.title)).toEqual(["告别", "远行"]);
  });

  it("keeps a stored outline's \\r\\n line endings, and a change of line endings alone writes nothing", () => {
    const { model, plot, type, selectFact } = mounted();
    selectFact("new");
    const outline = plot().querySelector<HTMLTextAreaElement>('[data-plot-field="note"]')!;
    type(outline, "余韵\n");
    expect(model.events.get("new")!.note).toBe("余韵\r\n");
    type(outline, "余韵\n再会");
    expect(model.events.get("new")!.note).toBe("余韵\r\n再会");
  });
});

describe("the plot editor in a telling's inspector", () => {
  it("edits the told scene's plot", () => {
    const { model, rows, field, type } = mounted();
    document.querySelector<HTMLElement>('[data-occ="o"]')!.click();
    expect(document.getElementById("weave-inspector")!.dataset.owner).toBe("reading");
    expect(rows().map((r) => r[0])).toEqual(["相遇", "争执", "和解"]);
    type(field(0, "title"), "初见");
    expect(model.events.get("old")!.plotSlots![0]).toEqual({ id: "step-1", title: "初见" });
  });
});

describe("the child details panel", () => {
  it("opens on a clip, renames the scene and edits its plot, and undo brings back the picked child and the focused slot", () => {
    const { frame, model, panel, rows, field, type, selectFact } = mounted();
    selectFact("ev");
    const clip = (id: string) => panel.querySelector<HTMLElement>(`[data-internal-timeline] [data-scene="${id}"]`)!;
    expect(panel.querySelector("[data-child-panel]")).toBeNull();
    clip("new").click();
    const child = () => panel.querySelector<HTMLElement>("[data-child-panel]");
    expect(child()!.getAttribute("aria-label")).toBe("子事件详情模块");
    expect(rows()).toEqual([["告别", ""]]);
    type(child()!.querySelector<HTMLInputElement>('[data-child-field="title"]')!, "新别");
    expect(model.events.get("new")!.title).toBe("新别");
    expect(clip("new").textContent).toContain("子事件「新别」");
    // The later scene closes the event: its panel holds the event's ending, not its opening.
    const ends = [...child()!.querySelectorAll<HTMLTextAreaElement>("[data-end-field]")];
    expect(ends.map((t) => t.dataset.endField)).toEqual(["ending"]);
    type(ends[0], "雨停了");
    expect(model.events.get("ev")!.ending).toBe("雨停了");
    type(field(0, "summary"), "雨中");
    expect(model.events.get("new")!.plotSlots).toEqual([{ id: "plot-a", title: "告别", summary: "雨中" }]);
    // Leaving the panel for an empty spot of the row hides it.
    panel.querySelector<HTMLElement>("[data-inner-row]")!.click();
    expect(child()).toBeNull();
    frame.page.applyHistoryAction("undo");
    expect(model.events.get("new")!.plotSlots).toEqual([{ id: "plot-a", title: "告别" }]);
    expect(child()!.dataset.childPanel).toBe("new");
    expect(document.activeElement).toBe(field(0, "summary"));
    frame.page.applyHistoryAction("redo");
    expect(model.events.get("new")!.plotSlots![0].summary).toBe("雨中");
  });
});

describe("links in the inspectors", () => {
  const links = [
    { target: "event:ev", label: "", item: { id: 7, text: "史料：渡口", citation: { title: "县志", url: "https://example.invalid/a" } } },
    { target: "event:ev", label: "", item: { id: 8, text: "旧照", citation: { title: "相册" } } },
    { target: "event:old", label: "", item: { id: 9, text: "别处", citation: { title: "别处" } } },
  ];

  it("shows each distinct picture once and a source button only with the module on and an address", () => {
    const { frame, panel, selectFact } = mounted();
    frame.fromHost({ type: "story-weave:materials-links", links, bookId: frame.shell.bookId, sessionId: frame.shell.sessionId });
    selectFact("ev");
    const pictures = [...panel.querySelectorAll<HTMLButtonElement>('[data-link-act="picture"]')];
    expect(pictures.map((b) => b.textContent)).toEqual(["查看灵感图 #3", "查看灵感图 #4"]);
    pictures[0].click();
    expect(frame.sent.at(-1)).toMatchObject({ type: "story-weave:view-inspiration", id: 3 });
    expect(panel.querySelector(".sw-materials")!.textContent).toBe("史料：渡口 县志 ↗旧照 相册");
    panel.querySelector<HTMLButtonElement>('[data-link-act="source"]')!.click();
    expect(frame.sent.at(-1)).toMatchObject({ type: "story-weave:materials-source", target: "event:ev", id: 7 });

    frame.fromHost({ type: "story-weave:inspiration-enabled", enabled: false, bookId: frame.shell.bookId, sessionId: frame.shell.sessionId });
    frame.fromHost({ type: "story-weave:materials-enabled", enabled: false, bookId: frame.shell.bookId, sessionId: frame.shell.sessionId });
    expect(panel.querySelector('[data-link-act="picture"]')).toBeNull();
    expect(panel.querySelector('[data-link-act="source"]')).toBeNull();
    expect(panel.querySelector(".sw-materials")!.textContent).toBe("史料：渡口 县志旧照 相册");
  });

  it("shows the told record's links in a telling's inspector, redrawn when the host's list changes", () => {
    const { frame, panel } = mounted();
    document.querySelector<HTMLElement>('[data-occ="o"]')!.click();
    expect(panel.querySelector(".sw-materials")).toBeNull();
    frame.fromHost({ type: "story-weave:materials-links", links, bookId: frame.shell.bookId, sessionId: frame.shell.sessionId });
    expect(panel.dataset.owner).toBe("reading");
    expect([...panel.querySelectorAll("h4")].map((h) => h.textContent)).toContain("现实参照");
    expect(panel.querySelector(".sw-materials")!.textContent).toBe("别处 别处");
  });
});

describe("which inspector may edit a scene's plot", () => {
  it.each([
    { name: "the scene's own", editor: { type: "fact", id: "old" }, child: null, accepted: true },
    { name: "its telling's", editor: { type: "occurrence", id: "o" }, child: null, accepted: true },
    { name: "its event's with the scene picked", editor: { type: "fact", id: "ev" }, child: "old", accepted: true },
    { name: "its event's with another scene picked", editor: { type: "fact", id: "ev" }, child: "new", accepted: false },
    { name: "another scene's", editor: { type: "fact", id: "new" }, child: null, accepted: false },
    { name: "none", editor: null, child: null, accepted: false },
  ])("$name: $accepted", ({ editor, child, accepted }) => {
    const { frame, panel } = mounted();
    frame.page.model.view.editor = editor;
    panel.innerHTML = child ? `<section data-internal-timeline data-child="${child}"></section>` : "";
    expect(acceptsPlotEdit(frame.page, panel, "old")).toBe(accepted);
  });
});
