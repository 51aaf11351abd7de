import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Document } from "../model/types";
import { mountFrame, type Mounted, weave } from "../test/frameFixture";
import { mountEventPage } from "./mount";

let m: Mounted;
const app = () => document.getElementById("weave-event-page")!;
const q = <T extends HTMLElement>(sel: string) => app().querySelector<T>(sel)!;
const all = (sel: string) => [...app().querySelectorAll<HTMLElement>(sel)];
const stored = () => JSON.parse(m.page.documentText()) as Document;
const click = (sel: string) => q(sel).dispatchEvent(new MouseEvent("click", { bubbles: true }));
const byText = (sel: string, text: string) => all(sel).find((b) => b.textContent === text)!;
const submit = () => q<HTMLFormElement>("form[data-rel-form]").dispatchEvent(new Event("submit", { cancelable: true }));
const choose = (field: string, value: string) => {
  const select = q<HTMLSelectElement>(`[data-rel-form] [data-r="${field}"]`);
  select.value = value;
  select.dispatchEvent(new Event("change", { bubbles: true }));
};
const options = (field: string) => [...q<HTMLSelectElement>(`[data-rel-form] [data-r="${field}"]`).options].map((o) => o.textContent);

/** The fixture's event with two beats in its first scene, and a second event "渡口" without scenes. */
function state(): Document {
  const doc = weave();
  doc.facts[1].beats = [
    { id: "k1", text: "开门" },
    { id: "k2", text: "" },
  ];
  doc.facts.push({ id: "fact-e2", title: "渡口", track: "track-a", start: 2880, end: 4320, startClock: false, endClock: false, note: "", beats: [] });
  return doc;
}

afterEach(() => vi.useRealTimers());
beforeEach(() => {
  m = mountFrame();
  mountEventPage(m.page);
  m.init({ state: state() });
  m.page.openEvent("fact-e1", "fact-s1");
});

describe("the relation form", () => {
  it("links a beat to another event's entry, which shows it in the pill and assigns it to a new beat there", () => {
    q<HTMLElement>("[data-link-from]").click();
    expect(q("[data-rel-form] h3").textContent).toBe("建立节拍关联");
    expect(q<HTMLSelectElement>('[data-r="event"]').value).toBe("fact-e2");
    expect(options("scene")).toEqual(["待分配 · 空节拍"]);
    expect(q("[data-rel-help]").textContent).toBe("在目标事件的待分配入口创建空节拍，暂不计入场景。");
    submit();
    expect(stored().beatLinks).toEqual([
      { id: expect.any(String), from: { event: "fact-e1", scene: "fact-s1", beat: "k1" }, to: { event: "fact-e2", scene: null, beat: expect.any(String) } },
    ]);
    expect(q("[data-ep-toast]").firstChild!.textContent).toBe("已接出到「渡口」的待分配入口");
    expect(all("[data-ep-toast] button").map((b) => b.textContent)).toEqual(["查看落点", "撤销"]);
    expect(q('[data-rel-side="out"]').textContent).toBe("出 渡口 待");

    byText("[data-ep-toast] button", "查看落点").click();
    expect(q("[data-ep-title]").textContent).toBe("渡口");
    expect(q("[data-ep-pending]").textContent).toBe("待分配 1");
    expect(q("[data-rel-list] h3").textContent).toBe("待分配 · 空节拍 · 1 条");
    expect(all("[data-rel-list] .ep-rel-actions button").map((b) => b.textContent)).toEqual(["⠿ 拖至场景", "分配节拍", "解除"]);
    expect(q('[data-rel-end="from"]').textContent).toContain("出城 › 城门 · 第 1 拍");

    click("[data-rel-assign]");
    expect(q("[data-rel-form] h3").textContent).toBe("分配节拍");
    expect(q(".ep-rel-fixed").textContent).toBe("来源 · 城门 · 第 1 拍");
    expect(options("scene")).toEqual(["待分配 · 空节拍", "场景 1"]);
    choose("scene", q<HTMLSelectElement>('[data-r="scene"]').options[1].value);
    expect(options("beat")).toEqual(["＋ 新建空节拍"]);
    expect(q("[data-rel-help]").textContent).toBe("两端各对应一个节拍。展开横条即可补写空节拍。");
    submit();
    const scene = stored().facts.find((f) => f.parentId === "fact-e2")!;
    expect(scene).toMatchObject({ title: "场景 1", beats: [{ text: "" }] });
    expect(stored().beatLinks![0].to).toEqual({ event: "fact-e2", scene: scene.id, beat: scene.beats[0].id });
    expect(q("[data-ep-pending]").hidden).toBe(true);
    expect(q("[data-ep-toast]").firstChild!.textContent).toBe("关联已指向「场景 1」第 1 拍");
  });

  it("refuses a second link of the same direction in the form, and undoes a link from its toast", () => {
    click('[data-ep="relate"]');
    expect(q<HTMLSelectElement>('[data-r="event"]').value).toBe("fact-e1");
    expect(options("beat")).toEqual(["第 2 拍 · 空节拍", "＋ 新建空节拍"]);
    submit();
    expect(stored().beatLinks).toHaveLength(1);
    click('[data-ep="relate"]');
    submit();
    expect(q("[data-rel-error]").textContent).toBe("两拍已有此方向的关联。");
    expect(stored().beatLinks).toHaveLength(1);
    click('[data-ep="relate"]');
    choose("beat", "+new");
    submit();
    expect(stored().facts[1].beats).toHaveLength(3);
    byText("[data-ep-toast] button", "撤销").click();
    expect(stored().facts[1].beats).toHaveLength(2);
    expect(stored().beatLinks).toHaveLength(1);
  });

  it("lists a wire's links and removes one", () => {
    click('[data-ep="relate"]');
    submit();
    click("[data-wire]");
    expect(q("[data-rel-list] h3").textContent).toBe("城门 → 城门 · 1 条");
    expect(all("[data-rel-list] .ep-rel-actions button").map((b) => b.textContent)).toEqual(["重分配", "解除"]);
    click("[data-rel-unlink]");
    expect(stored().beatLinks ?? []).toEqual([]);
    expect(q("[data-ep-toast]").firstChild!.textContent).toBe("已解除关联，场景节拍保留");
    expect(q("[data-ep-pop]").hidden).toBe(true);
  });

  it("opens a focused wire's list with Enter", () => {
    click('[data-ep="relate"]');
    submit();
    const wire = q("[data-wire]");
    expect(wire.getAttribute("aria-label")).toBe("关联 · 城门 → 城门");
    wire.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    expect(q("[data-rel-list] h3").textContent).toBe("城门 → 城门 · 1 条");
  });
});

describe("the beat menu", () => {
  const entries = () => all("[data-beat-choice]").map((b) => b.textContent);
  it("offers emptying and a confirmed delete for a related beat only", () => {
    click("[data-beat-menu]");
    expect(q("[data-ep-pop] h3").textContent).toBe("第 1 拍");
    expect(entries()).toEqual(["上移一拍", "下移一拍", "在下方插入空节拍", "从这一拍建立关联", "移到其他场景", "删除节拍"]);
    click('[data-ep="relate"]');
    choose("event", "fact-e2");
    submit();
    click("[data-beat-menu]");
    expect(entries().slice(-2)).toEqual(["清空内容，保留关联", "删除节拍…"]);
    byText("[data-beat-choice]", "清空内容，保留关联").click();
    expect(stored().facts[1].beats[0].text).toBe("");
    expect(q("[data-ep-toast]").firstChild!.textContent).toBe("内容已清空，空节拍保留原关联");
    click("[data-beat-menu]");
    byText("[data-beat-choice]", "删除节拍…").click();
    expect(q("[data-ep-pop] h3").textContent).toBe("删除第 1 拍？");
    expect(stored().facts[1].beats).toHaveLength(2);
    click("[data-confirm-beat-delete]");
    expect(stored().facts[1].beats.map((b) => b.id)).toEqual(["k2"]);
    expect(stored().beatLinks ?? []).toEqual([]);
  });

  it("moves a beat to another scene with its link", () => {
    click('[data-ep="relate"]');
    submit();
    click("[data-beat-menu]");
    byText("[data-beat-choice]", "移到其他场景").click();
    byText("[data-move-to]", "长街").click();
    const [, s1, s2] = stored().facts;
    expect([s1.beats.map((b) => b.id), s2.beats.map((b) => b.id)]).toEqual([["k2"], ["k1"]]);
    expect(stored().beatLinks![0].from).toEqual({ event: "fact-e1", scene: "fact-s2", beat: "k1" });
    expect(q("[data-ep-toast]").firstChild!.textContent).toBe("已移到「长街」，关联随节拍移动");
  });
});

describe("wires to closed scenes", () => {
  it("draws a shown beat's own wires, and gathers the links of two closed scenes under one badge", () => {
    const doc = state();
    doc.facts[2].beats = [{ id: "k3", text: "长街尽头" }];
    doc.beatLinks = ["k1", "k2"].map((beat, i) => ({
      id: `l${i}`,
      from: { event: "fact-e1", scene: "fact-s1", beat },
      to: { event: "fact-e1", scene: "fact-s2", beat: "k3" },
    }));
    m.page.load(doc);
    m.page.redraw();
    expect(all(".ep-wire")).toHaveLength(2);
    expect(all("[data-badge]")).toHaveLength(0);
    click('[data-toggle="fact-s1"]');
    expect(all(".ep-wire")).toHaveLength(1);
    expect(q("[data-badge]").textContent).toBe("2");
    click("[data-badge]");
    expect(q("[data-rel-list] h3").textContent).toBe("城门 → 长街 · 2 条");
    expect(all("[data-rel-end]").map((b) => b.textContent)).toEqual([
      "从 出城 › 城门 · 第 1 拍开门",
      "至 出城 › 长街 · 第 1 拍长街尽头",
      "从 出城 › 城门 · 第 2 拍空节拍",
      "至 出城 › 长街 · 第 1 拍长街尽头",
    ]);
  });

  it("shows a closed scene's arrivals and departures as ports with their lists", () => {
    const doc = state();
    doc.facts.push({
      id: "fact-g",
      parentId: "fact-e2",
      title: "渡船",
      track: "track-a",
      start: 2880,
      end: 2940,
      startClock: true,
      endClock: true,
      note: "",
      beats: [{ id: "g1", text: "" }],
    });
    const end = (event: string, scene: string, beat: string) => ({ event, scene, beat });
    doc.beatLinks = [
      { id: "x1", from: end("fact-e2", "fact-g", "g1"), to: end("fact-e1", "fact-s1", "k1") },
      { id: "x2", from: end("fact-e2", "fact-g", "g1"), to: end("fact-e1", "fact-s1", "k2") },
      { id: "x3", from: end("fact-e1", "fact-s1", "k2"), to: end("fact-e2", "fact-g", "g1") },
    ];
    m.page.load(doc);
    m.page.redraw();
    expect(all("[data-rel-side]").map((b) => b.textContent)).toEqual(["入 渡口", "入 渡口", "出 渡口"]);
    click('[data-toggle="fact-s1"]');
    expect(all("[data-port]").map((b) => b.textContent)).toEqual(["入 2", "出 1"]);
    click('[data-port="in"]');
    expect(q("[data-rel-list] h3").textContent).toBe("跨事件接入 · 2 条");
    expect(all("[data-rel-list] li")[0].querySelector(".ep-rel-actions")!.textContent).toBe("⠿ 拖至场景重分配移回待分配解除");
    click('[data-port="out"]');
    expect(q("[data-rel-list] h3").textContent).toBe("跨事件接出 · 1 条");
    expect(all("[data-rel-list] .ep-rel-actions button").map((b) => b.textContent)).toEqual(["重分配", "移回待分配", "解除"]);
  });
});

describe("hovering a relation group", () => {
  it("shows its list after 135 ms, hides it 230 ms after leaving, and a click pins it", () => {
    click('[data-ep="relate"]');
    submit();
    click('[data-ep="close-pop"]');
    vi.useFakeTimers();
    const wire = q("[data-wire]");
    const pop = q("[data-ep-pop]");
    wire.dispatchEvent(new MouseEvent("pointerover", { bubbles: true }));
    vi.advanceTimersByTime(100);
    expect(pop.hidden).toBe(true);
    vi.advanceTimersByTime(50);
    expect(q("[data-rel-list] h3").textContent).toBe("城门 → 城门 · 1 条");
    wire.dispatchEvent(new MouseEvent("pointerout", { bubbles: true }));
    vi.advanceTimersByTime(200);
    expect(pop.hidden).toBe(false);
    vi.advanceTimersByTime(50);
    expect(pop.hidden).toBe(true);
    wire.dispatchEvent(new MouseEvent("pointerover", { bubbles: true }));
    vi.advanceTimersByTime(150);
    click("[data-wire]");
    wire.dispatchEvent(new MouseEvent("pointerout", { bubbles: true }));
    vi.advanceTimersByTime(500);
    expect(pop.hidden).toBe(false);
    click('[data-ep="close-pop"]');
    // Choosing an action of a hovered list keeps what it opens.
    wire.dispatchEvent(new MouseEvent("pointerover", { bubbles: true }));
    vi.advanceTimersByTime(150);
    click("[data-rel-assign]");
    pop.dispatchEvent(new MouseEvent("pointerout", { bubbles: true }));
    vi.advanceTimersByTime(500);
    expect([pop.hidden, q("[data-rel-form] h3").textContent]).toEqual([false, "重分配节拍"]);
  });
});

describe("dragging from a beat's relation handle", () => {
  /** Drags the first beat's handle to (x, 50) over `under`; the view spans 0..1000. */
  function dragTo(under: () => Element, x = 50) {
    q("[data-ep-view]").getBoundingClientRect = () => DOMRect.fromRect({ x: 0, y: 0, width: 1000, height: 1000 });
    document.elementFromPoint = () => under();
    const at = (type: string, clientX: number) => q("[data-link-from]").dispatchEvent(new MouseEvent(type, { bubbles: true, clientX, clientY: 50 }));
    at("pointerdown", 0);
    at("pointermove", x);
    const tip = q("[data-ep-tip]").textContent;
    at("pointerup", x);
    return tip;
  }
  const second = () => all("[data-beat-row]")[1];
  const toast = () => q("[data-ep-toast]").firstChild?.textContent;

  const drops: [string, () => Element, string | undefined, number, number][] = [
    ["the same beat", () => all("[data-beat-row]")[0], "不能连到同一拍", 0, 50],
    ["another beat", second, "已连接到「城门」第 2 拍", 1, 50],
    ["past the canvas", second, undefined, 0, 2000],
  ];
  it.each(drops)("onto %s", (_name, under, text, count, x) => {
    const tip = dragTo(under, x);
    expect(toast()).toBe(text);
    expect(stored().beatLinks ?? []).toHaveLength(count);
    if (x > 1000) expect(tip).toBe("移出画布 · 松开取消");
  });

  it("refuses a twin, opens the form for a scene and the outside form for empty canvas", () => {
    dragTo(second);
    expect(dragTo(second)).toBe("两拍已有此方向的关联");
    expect(toast()).toBe("两拍已有此方向的关联");
    dragTo(() => q('[data-scene="fact-s2"]'));
    expect(q("[data-rel-form] h3").textContent).toBe("建立节拍关联");
    expect(q<HTMLSelectElement>('[data-r="scene"]').value).toBe("fact-s2");
    expect(dragTo(() => q("[data-ep-canvas]"))).toBe("拖到画布空白处选择外部事件");
    expect(q("[data-rel-form] h3").textContent).toBe("选择外部落点");
    const doc = stored();
    doc.facts = doc.facts.filter((f) => f.id !== "fact-e2");
    m.page.load(doc);
    m.page.redraw();
    dragTo(() => q("[data-ep-canvas]"));
    expect(toast()).toBe("请先在故事脉络里添加另一个事件。");
  });
});

describe("a relation the weave refuses", () => {
  it("leaves the weave unchanged and says so", () => {
    const before = m.page.documentText();
    const check = vi.spyOn(m.page, "check").mockReturnValue(false);
    click('[data-ep="relate"]');
    submit();
    check.mockRestore();
    expect(m.page.documentText()).toBe(before);
    expect(q("[data-ep-toast]").textContent).toBe("无法保存这项变更，已保留原内容。");
    expect(all(".ep-wire")).toHaveLength(0);
  });
});
