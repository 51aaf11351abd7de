import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { microtasks, type Mounted } from "../test/frameFixture";
import { answer, dialog, fiveItems, mountGod, plans } from "./dialogFixture";
import { FORM_OPEN } from "./beatForm";
import { HOLD_MS } from "./gestures";

let m: Mounted;
const q = <T extends Element>(sel: string) => dialog().querySelector<T>(sel)!;
const node = (key: string) => q<SVGGElement>(`.gm-node[data-node="${key}"]`);
const items = fiveItems;
const hint = () => q("[data-gm-hint]").textContent;
const submit = () => q(".gm-write").dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
const status = () => q("[data-gm-status]").textContent;

/** The element under the pointer, as the browser would find it. */
let over: Element | null = null;
const fire = (el: Element, type: string, x: number, init: MouseEventInit = {}) =>
  el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, clientX: x, clientY: 10, ...init }));
const body = () => q("[data-gm-body]");
/** Presses on `from`, moves `steps` pixels over `to` and, unless `hold`, releases there. */
function drag(from: Element, to: Element | null, steps: number[], hold = false): void {
  fire(from, "pointerdown", 0);
  for (const x of steps) {
    over = to;
    fire(body(), "pointermove", x);
  }
  if (!hold) fire(body(), "pointerup", steps.at(-1) ?? 0);
}

/** Opens god mode on a four-beat route, choosing `upTo` beats from beat 2 on at slot 0, with the next beat's candidates. */
async function workPage(upTo = 1): Promise<void> {
  answer("draft", plans("draft-read")[0], { draft: null });
  await microtasks();
  const total = q<HTMLSelectElement>("[data-gm-total]");
  total.value = "4";
  total.dispatchEvent(new Event("change", { bubbles: true }));
  q<HTMLButtonElement>('[data-gm="start"]').click();
  for (let n = 2; n < 4 && n <= upTo + 2; n++) {
    answer("suggestions", plans("suggest").at(-1)!, { status: "beats", items: items(n) });
    if (n > upTo + 1) break;
    if (n - 1 > upTo) break;
    if (n - 2 < upTo) {
      (q(`[data-read="${n}-0"]`) as HTMLElement).click();
      q<HTMLElement>("[data-choose]").click();
    }
  }
}

beforeEach(() => {
  m = mountGod();
  document.elementFromPoint = () => over;
});
afterEach(() => {
  vi.useRealTimers();
  over = null;
});

describe("holding a candidate on the map", () => {
  it("fills a ring for a second and then chooses it; the click that follows is swallowed", async () => {
    await workPage(0);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    fire(node("2-3"), "pointerdown", 0);
    expect(hint()).toBe("按满 1 秒选第 2 拍 · 松开只查看");
    expect(node("2-3").querySelector(".gm-ring")).not.toBeNull();
    vi.advanceTimersByTime(HOLD_MS - 1);
    expect(node("2-3").classList.contains("is-next")).toBe(true);
    vi.advanceTimersByTime(1);
    expect(node("2-3").classList.contains("is-chosen")).toBe(true);
    expect(plans("suggest").at(-1)!.request).toMatchObject({ at: 3 });
    fire(body(), "pointerup", 0);
    fire(node("2-4"), "click", 0);
    expect(q(".gm-reader").textContent).toContain("已选详情");
    expect(dialog().querySelector(".gm-ring")).toBeNull();
  });

  it("released early only reads the candidate; a changed choice says so in its hint", async () => {
    await workPage(1);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    fire(node("2-2"), "pointerdown", 0);
    expect(hint()).toBe("按满 1 秒改选第 2 拍 · 松开只查看");
    vi.advanceTimersByTime(HOLD_MS / 2);
    fire(body(), "pointerup", 0);
    fire(node("2-2"), "click", 0);
    vi.advanceTimersByTime(HOLD_MS);
    expect(node("2-0").classList.contains("is-chosen")).toBe(true);
    expect(q(".gm-reader").textContent).toContain("候选详情");
    expect(hint()).toBe("拖到另一拍关联 · 拖到空白新建");
  });

  it("does not start on a chosen or fixed beat, nor while a request runs", async () => {
    await workPage(1);
    const ringed = (key: string) => {
      fire(node(key), "pointerdown", 0);
      const found = node(key).querySelector(".gm-ring") !== null;
      fire(body(), "pointerup", 0);
      return found;
    };
    // An old road's node, drawn beside the route, is not a candidate.
    q(".gm-map").insertAdjacentHTML("beforeend", `<g class="gm-node" data-node="old-0-3"><circle cx="0" cy="0" r="8"/></g>`);
    expect(["1-pin", "2-0", "old-0-3", "3-1"].map(ringed)).toEqual([false, false, false, true]);
    // Re-choosing beat 2 asks for beat 3 again: nothing can be held meanwhile.
    fire(node("2-1"), "click", 0);
    q<HTMLElement>("[data-choose]").click();
    expect(q(".gm-running")).not.toBeNull();
    expect(ringed("2-2")).toBe(false);
  });

  const cancels: [string, () => void][] = [
    [
      "hiding the page",
      () => (Object.defineProperty(document, "hidden", { value: true, configurable: true }), document.dispatchEvent(new Event("visibilitychange"))),
    ],
    ["leaving the window", () => window.dispatchEvent(new Event("blur"))],
    ["a lost capture", () => body().dispatchEvent(new MouseEvent("lostpointercapture", { bubbles: true }))],
    ["Escape", () => dialog().dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))],
  ];
  it.each(cancels)("is cancelled by %s", async (_name, cancel) => {
    await workPage(0);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    fire(node("2-1"), "pointerdown", 0);
    cancel();
    vi.advanceTimersByTime(HOLD_MS);
    Object.defineProperty(document, "hidden", { value: false, configurable: true });
    expect(node("2-1").classList.contains("is-next")).toBe(true);
    expect(dialog().hidden).toBe(false);
    expect(dialog().querySelector(".gm-ring")).toBeNull();
  });
});

describe("pulling a link on the map", () => {
  it("marks origin, valid and risky nodes, follows the checks in its hint and asks for the cause on release", async () => {
    await workPage(2);
    // Beats 2 and 3 chosen: 1 → 3 skips beat 2.
    drag(node("1-pin"), node("3-0"), [3, 8], true);
    expect(node("1-pin").classList.contains("is-origin")).toBe(true);
    expect(node("3-0").classList.contains("is-valid")).toBe(true);
    expect(node("2-0").classList.contains("is-risky")).toBe(true);
    expect(hint()).toBe("松手即关联");
    over = node("2-0");
    fire(body(), "pointermove", 12);
    expect(hint()).toBe("已经直接相连");
    over = node("3-2");
    fire(body(), "pointermove", 14);
    expect(hint()).toBe("这两拍不在同一条主路");
    over = node("3-0");
    fire(body(), "pointerup", 16);
    const ask = plans("suggest").at(-1)!;
    // The beat a cause fills is its later end; the path runs up to its earlier one.
    expect(ask.request).toMatchObject({ at: 3, path: [], cause: [{ at: 1 }, { at: 3 }] });
    expect(q(".gm-running").textContent).toBe("正在推演因果…");
    answer("suggestions", ask, { status: "cause", story: "雨夜换船", gaps: ["船从哪来"] });
    expect(status()).toBe("已关联 01 → 03");
    expect(q(".gm-map-title").textContent).toContain("主路 3 拍");
    expect(dialog().querySelector(".is-origin")).toBeNull();
  });

  it("refuses a pair released on a neighbour and cancels a pull released outside the map", async () => {
    await workPage(2);
    const asked = plans("suggest").length;
    drag(node("1-pin"), node("2-0"), [8]);
    expect(status()).toBe("两拍已经直接相连");
    drag(node("1-pin"), q(".gm-head"), [8]);
    expect(status()).toBe("已取消拖线");
    // The click that ends a drag is swallowed, and only that one.
    fire(q(".gm-head"), "click", 8);
    await microtasks();
    fire(node("2-2"), "click", 8);
    expect(q(".gm-reader").textContent).toContain("候选详情");
    expect(plans("suggest")).toHaveLength(asked);
  });

  it("released on empty canvas opens a new beat after the node, and the form holds flushing and leaving", async () => {
    await workPage(2);
    drag(node("2-0"), q(".gm-canvas"), [8], true);
    expect(hint()).toBe("松手在第 2 拍后新建 · Esc 取消");
    fire(body(), "pointerup", 8);
    expect(q(".gm-write h4").textContent).toBe("新建节拍");
    expect(q(".gm-help").textContent).toBe("从「第2拍之1」接出新拍。已定内容保留，后续顺延。");
    submit();
    expect(q("[data-w-error]").textContent).toBe("请填写标题。");
    const title = q<HTMLInputElement>('[data-w="title"]');
    title.value = "渡口起雾";
    title.dispatchEvent(new Event("input", { bubbles: true }));
    // An answer arriving meanwhile redraws the page without losing the typing.
    answer("suggestions", plans("suggest").at(-1)!, { status: "beats", items: items(4) });
    expect(q<HTMLInputElement>('[data-w="title"]').value).toBe("渡口起雾");
    await expect(m.page.shell.plan!.flush()).rejects.toThrow(FORM_OPEN);
    expect(m.page.shell.plan!.pending()).toBe(true);
    q<HTMLButtonElement>('[data-gm="leave"]').click();
    // Read at once: the draft's own save may say "正在保存…" once its delay is up.
    expect(status()).toBe(FORM_OPEN);
    await microtasks();
    expect(dialog().hidden).toBe(false);
    submit();
    expect(q(".gm-map-title").textContent).toContain("全场 5 拍");
    expect(node("3-0").querySelector("text.gm-label")!.textContent).toBe("渡口起雾");
    expect(node("4-0").getAttribute("aria-label")).toBe("第 4 拍 · 第3拍之1");
  });

  it("checks a form's origin again when it is sent: a route changed meanwhile refuses it", async () => {
    await workPage(2);
    drag(node("3-0"), q(".gm-canvas"), [8]);
    await microtasks();
    const title = q<HTMLInputElement>('[data-w="title"]');
    title.value = "迟到的一拍";
    title.dispatchEvent(new Event("input", { bubbles: true }));
    // Choosing beat 2 again drops beat 3's candidates, the form's origin among them.
    fire(node("2-1"), "click", 0);
    q<HTMLElement>("[data-choose]").click();
    submit();
    expect(q("[data-w-error]").textContent).toBe("请先完成或取消当前生成");
    answer("suggestions", plans("suggest").at(-1)!, { status: "beats", items: items(3).map((it) => ({ ...it, title: `新${it.title}` })) });
    submit();
    expect(q("[data-w-error]").textContent).toBe("请选择当前路线上的节点");
    expect(q<HTMLInputElement>('[data-w="title"]').value).toBe("迟到的一拍");
    expect(q(".gm-map-title").textContent).toBe("选第 3 拍 · 全场 4 拍");
  });

  it("pans on empty canvas after 5 pixels and swallows the click that ends it", async () => {
    await workPage(0);
    // The camera moves the map's one layer.
    const moved = () => q("[data-gm-layer]").getAttribute("transform");
    const before = moved();
    fire(q(".gm-canvas"), "pointerdown", 0);
    fire(body(), "pointermove", 4);
    expect(moved()).toBe(before);
    fire(body(), "pointermove", 30);
    expect(moved()).not.toBe(before);
    fire(body(), "pointerup", 30);
    const reading = q(".gm-reader").textContent;
    fire(node("2-1"), "click", 30);
    expect(q(".gm-reader").textContent).toBe(reading);
  });
});

describe("editing beats, notes and the links panel", () => {
  it("edits a chosen beat from the reader, archived as 编辑前 and undone", async () => {
    await workPage(2);
    fire(node("2-0"), "click", 0);
    q<HTMLElement>("[data-gm-edit]").click();
    expect([q(".gm-write h4").textContent, q(".gm-help").textContent]).toEqual(["编辑第 2 拍", "只改路线草稿，应用前可以核对。"]);
    expect(q<HTMLInputElement>('[data-w="title"]').value).toBe("第2拍之1");
    const title = q<HTMLInputElement>('[data-w="title"]');
    title.value = "雾里开船";
    title.dispatchEvent(new Event("input", { bubbles: true }));
    submit();
    expect(node("2-0").querySelector("text.gm-label")!.textContent).toBe("雾里开船");
    q<HTMLElement>('[data-gm="undo"]').click();
    expect(node("2-0").querySelector("text.gm-label")!.textContent).toBe("第2拍之1");
  });

  it("shows a chosen beat's missing groundwork on the map and keeps it as a note", async () => {
    answer("draft", plans("draft-read")[0], { draft: null });
    await microtasks();
    q<HTMLButtonElement>('[data-gm="start"]').click();
    const withNeed = items(2).map((it, i) => (i === 0 ? { ...it, need: "先写渡口的船" } : it));
    answer("suggestions", plans("suggest").at(-1)!, { status: "beats", items: withNeed });
    fire(node("2-0"), "click", 0);
    expect(q(".gm-reader").textContent).toContain("需要铺垫 · 先写渡口的船");
    q<HTMLElement>("[data-choose]").click();
    expect(q(".gm-note").textContent).toBe("待补铺垫");
    fire(q(".gm-note"), "click", 0);
    expect(q(".gm-note-panel").textContent).toContain("先写渡口的船");
    q<HTMLElement>('[data-gm="note-keep"]').click();
    expect([q(".gm-note").textContent, q(".gm-reader .gm-need").textContent]).toEqual(["已留待补", "已留待补"]);
    expect(dialog().querySelector('[data-gm="note-keep"]')).toBeNull();
    q<HTMLElement>('[data-gm="note-close"]').click();
    expect(dialog().querySelector(".gm-note-panel")).toBeNull();
  });

  it("lists causes, shows one again when pulled anew, and takes one back", async () => {
    await workPage(2);
    drag(node("1-pin"), node("3-0"), [8]);
    await microtasks();
    answer("suggestions", plans("suggest").at(-1)!, { status: "cause", story: "雨夜换船", gaps: ["船从哪来"] });
    q<HTMLElement>('[data-gm="links"]').click();
    expect(q(".gm-links").textContent).toContain("01 → 03雨夜换船待补 · 1船从哪来");
    q<HTMLElement>('[data-gm="links-close"]').click();
    expect(dialog().querySelector(".gm-links")).toBeNull();
    const asked = plans("suggest").length;
    drag(node("1-pin"), node("3-0"), [8]);
    await microtasks();
    expect([plans("suggest").length, dialog().querySelector(".gm-links") !== null]).toEqual([asked, true]);
    // The keyboard's pair of beats goes through the same checks.
    q<HTMLElement>('[data-gm="links-close"]').click();
    q<HTMLSelectElement>('[data-cause="hi"]').value = "3";
    q<HTMLElement>('[data-gm="cause"]').click();
    expect([plans("suggest").length, dialog().querySelector(".gm-links") !== null]).toEqual([asked, true]);
    q<HTMLElement>('[data-gm="unlink"]').click();
    expect(dialog().querySelector(".gm-links")).toBeNull();
    expect(q(".gm-map-title").textContent).toContain("全场 4 拍");
    q<HTMLElement>('[data-gm="undo"]').click();
    expect(q(".gm-map-title").textContent).toContain("主路 3 拍");
  });
});
