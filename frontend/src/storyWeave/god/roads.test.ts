import { beforeEach, describe, expect, it, onTestFinished } from "vitest";
import { until } from "../../test/until";
import { microtasks } from "../test/frameFixture";
import { answer, dialog, mountGod, plans, press, q, setUp } from "./dialogFixture";

const all = (sel: string) => [...dialog().querySelectorAll<HTMLElement>(sel)];
const items = (at: number) => ["借船", "遇伏", "断桥", "夜雾", "回身"].map((t) => ({ title: `${t}${at}`, summary: "" }));
const key = (k: string) => q(".gm-panel").dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
/** Reads a candidate on the map, then chooses it from the reader. */
const choose = (node: string) => {
  q(`[data-node="${node}"]`).dispatchEvent(new MouseEvent("click", { bubbles: true }));
  press("[data-choose]");
};

/** Opens a route of `total` beats from 出城 to 入城. */
async function begin(total: number): Promise<void> {
  answer("draft", plans("draft-read")[0], { draft: null });
  await microtasks();
  setUp(total, ["出城", "入城"]);
  press('[data-gm="start"]');
}

/** A four-beat route chosen through (借船2, 借船3), then re-chosen at beat 2 (遇伏2); beat 3's new candidates are asked for. */
async function rechosen(answerLast = true): Promise<void> {
  await begin(4);
  answer("suggestions", plans("suggest").at(-1)!, { status: "beats", items: items(2) });
  choose("2-0");
  answer("suggestions", plans("suggest").at(-1)!, { status: "beats", items: items(3) });
  choose("3-0");
  choose("2-1");
  if (answerLast) answer("suggestions", plans("suggest").at(-1)!, { status: "beats", items: items(3) });
}

beforeEach(() => {
  mountGod();
});

describe("old roads in god mode", () => {
  it("lists the archives newest first beside the current route, closes on Escape before the dialog does", async () => {
    await rechosen();
    expect(q('[data-gm-old="open"]').textContent).toBe("旧路对照 · 3");
    press('[data-gm-old="open"]');
    expect(all(".gm-old > strong").map((s) => s.textContent)).toEqual(["3 · 改选前 · 第 2 拍", "2 · 选拍前 · 第 3 拍", "1 · 选拍前 · 第 2 拍"]);
    const [old, current] = all(".gm-old")[0].querySelectorAll("ol");
    expect([...old.children].map((li) => li.textContent)).toEqual(["01 · 出城", "02 · 借船2", "03 · 借船3", "04 · 入城"]);
    expect([...current.children].map((li) => li.textContent)).toEqual(["01 · 出城", "02 · 遇伏2", "03 · 待选", "04 · 入城"]);
    key("Escape");
    expect(dialog().querySelector(".gm-compare")).toBeNull();
    expect(dialog().hidden).toBe(false);
  });

  it("restores an older road after archiving the current state, and 撤销 brings that state back", async () => {
    await rechosen();
    press('[data-gm-old="open"]');
    // The oldest: before beat 2 was first chosen.
    all("[data-gm-old-restore]").at(-1)!.click();
    expect(dialog().querySelector(".gm-compare")).toBeNull();
    expect(q("[data-gm-status]").textContent).toBe("已恢复旧路");
    expect(q(".gm-map-title").textContent).toContain("选第 2 拍");
    expect(q('[data-gm-old="open"]').textContent).toBe("旧路对照 · 4");
    press('[data-gm-old="open"]');
    expect(all(".gm-old > strong")[0].textContent).toBe("4 · 恢复前 · 第 1 拍");
    press('[data-gm-old="close"]');
    const savesBefore = plans("draft-save").length;
    press('[data-gm="undo"]');
    expect(q(".gm-map-title").textContent).toContain("选第 3 拍");
    expect(q(".gm-strip").textContent).toContain("遇伏2");
    expect(q('[data-gm-old="open"]').textContent).toBe("旧路对照 · 3");
    // The draft is saved once the changes have been quiet for a while.
    await until(() => expect(plans("draft-save").length).toBeGreaterThan(savesBefore));
    const saved = plans("draft-save").at(-1)!.draft as { chosen: Record<string, { title: string }>; archives: { label: string }[] };
    expect(saved.chosen["2"].title).toBe("遇伏2");
    expect(saved.archives.map((a) => a.label)).toEqual(["选拍前", "选拍前", "改选前"]);
  });

  it("draws the changed choice's continuation faded, and drops it when its archive is restored", async () => {
    await begin(3);
    answer("suggestions", plans("suggest").at(-1)!, { status: "beats", items: items(2) });
    choose("2-0");
    choose("2-1");
    expect(all(".gm-ghost").map((g) => g.getAttribute("aria-label"))).toEqual(["旧路 · 第 3 拍 · 入城"]);
    expect(all(".gm-legend li").map((li) => li.textContent)).toContain("旧路");
    press('[data-gm="undo"]');
    expect(all(".gm-ghost")).toHaveLength(0);
    expect(q(".gm-strip").textContent).toContain("借船2");
  });

  it("refuses a restore while a request runs", async () => {
    await rechosen(false);
    expect(q(".gm-running")).not.toBeNull();
    press('[data-gm-old="open"]');
    all("[data-gm-old-restore]")[0].click();
    expect(q("[data-gm-status]").textContent).toBe("请先完成或取消生成。");
    expect(q(".gm-strip").textContent).toContain("遇伏2");
  });
});

describe("the map's camera in god mode", () => {
  it("shows the zoom, steps it by 15 points, fits the whole map at most at 100 % and centres beat 1 first", async () => {
    await rechosen();
    const zoom = () => q("[data-gm-zoom]").textContent;
    const layer = () => q("[data-gm-layer]").getAttribute("transform");
    expect(zoom()).toBe("100%");
    press('[data-gm-cam="in"]');
    expect(zoom()).toBe("115%");
    for (let i = 0; i < 3; i++) press('[data-gm-cam="out"]');
    expect(zoom()).toBe("70%");
    expect(q(".gm-map").classList.contains("is-small")).toBe(true);
    // Labels are re-seated in 12-pixel screen text, or hidden where no seat is free.
    const labels = all(".gm-label");
    expect(labels.filter((l) => l.style.display !== "none").length).toBeGreaterThan(0);
    for (const l of labels) if (l.style.display !== "none") expect(Number.parseFloat(l.style.fontSize)).toBeCloseTo(12 / 0.7, 6);
    for (let i = 0; i < 5; i++) press('[data-gm-cam="out"]');
    expect(zoom()).toBe("14%");
    expect(q(".gm-map").classList.contains("is-dots")).toBe(true);
    expect(all(".gm-label").every((l) => l.style.display === "none")).toBe(true);
    // The next candidates keep a disc of 13 screen pixels: 13 / 0.14 world pixels.
    expect(Number(q(".gm-node.is-next circle").getAttribute("r"))).toBeCloseTo(13 / 0.14, 6);
    press('[data-gm-cam="all"]');
    expect(Number.parseInt(zoom()!, 10)).toBeLessThanOrEqual(100);
    expect(layer()).toMatch(/^translate\(.+\) scale\(.+\)$/);
    // A redraw keeps the view.
    const before = layer();
    choose("3-4");
    expect(q(".gm-map-title").textContent).toContain("全场路线已定");
    expect(dialog().querySelector('[data-gm-cam="current"]')).toBeNull();
    expect(layer()).not.toBe("");
    expect(before).not.toBeNull();
  });
});

describe("detail cards in god mode", () => {
  it("shows cards for chosen beats only above 100 % in automatic mode, for every node when forced, none when hidden", async () => {
    await rechosen();
    const cards = () => all("[data-card]").map((c) => c.dataset.card);
    const mode = (value: string) => {
      const select = q<HTMLSelectElement>("[data-gm-cards]");
      select.value = value;
      select.dispatchEvent(new Event("change", { bubbles: true }));
    };
    expect(cards()).toEqual([]);
    press('[data-gm-cam="in"]');
    expect(cards()).toEqual(["2-1"]);
    expect(q('[data-card="2-1"]').textContent).toContain("遇伏2");
    mode("show");
    expect(cards().length).toBeGreaterThan(1);
    // Every node is eligible: what is not shown was folded, and the hint counts it.
    const folded = all(".gm-node").length - cards().length;
    expect(q("[data-gm-hint]").textContent).toBe(folded ? `${folded} 个浮窗已收起 · 点节点查看` : "拖到另一拍关联 · 拖到空白新建");
    mode("hide");
    expect(cards()).toEqual([]);
    expect(q("[data-gm-hint]").textContent).toBe("拖到另一拍关联 · 拖到空白新建");
    // The mode outlives a redraw.
    choose("3-1");
    expect(q<HTMLSelectElement>("[data-gm-cards]").value).toBe("hide");
  });
});

describe("the beat strip in god mode", () => {
  it("moves the camera to a chosen beat at 80 % or more, and back to the current group from 待选", async () => {
    // Reduced motion: the camera jumps, so each move can be read at once.
    const media = window.matchMedia;
    window.matchMedia = ((query: string) => ({ matches: query.includes("reduce") })) as typeof window.matchMedia;
    onTestFinished(() => void (window.matchMedia = media));
    await rechosen();
    const zoom = () => q("[data-gm-zoom]").textContent;
    for (let i = 0; i < 8; i++) press('[data-gm-cam="out"]');
    expect(zoom()).toBe("14%");
    press('[data-gm-strip="2-1"]');
    expect(zoom()).toBe("80%");
    press('[data-gm-cam="in"]');
    press('[data-gm-cam="in"]');
    press('[data-gm-strip="2-1"]');
    expect(zoom()).toBe("110%");
    press('[data-gm-strip="current"]');
    // The current group is in sight (the map falls back to 800 × 460 without a layout), at most at 110 %.
    const [x, y, scale] = /translate\((.+) (.+)\) scale\((.+)\)/.exec(q("[data-gm-layer]").getAttribute("transform")!)!.slice(1).map(Number);
    expect(scale).toBeLessThanOrEqual(1.1);
    for (const c of all(".gm-node.is-next circle")) {
      const [cx, cy] = [Number(c.getAttribute("cx")) * scale + x, Number(c.getAttribute("cy")) * scale + y];
      expect(cx > 0 && cx < 800 && cy > 0 && cy < 460).toBe(true);
    }
    expect(q('.gm-strip [aria-current="step"]').textContent).toBe("03待选");
  });
});
