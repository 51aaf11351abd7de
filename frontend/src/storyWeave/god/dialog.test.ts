import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Document } from "../model/types";
import { until } from "../../test/until";
import { microtasks, type Mounted } from "../test/frameFixture";
import { NOT_WRITTEN } from "./dialog";
import { answer, dialog, fiveItems, mountGod, plans, press, q, setUp } from "./dialogFixture";
import { UNREADABLE } from "./route";

let m: Mounted;
const stored = () => JSON.parse(m.page.documentText()) as Document;
/** Answers every draft save not answered yet, as the host does. */
function answerSaves(answered: Set<unknown>): void {
  for (const save of plans("draft-save")) {
    if (answered.has(save.requestId)) continue;
    answered.add(save.requestId);
    answer("draft", save, {});
  }
}
const items = fiveItems;

beforeEach(() => {
  m = mountGod();
});

describe("god mode from the event page", () => {
  it("reads the draft, sets ends, takes the model's five directions and applies the route as one step", async () => {
    expect(dialog().hidden).toBe(false);
    const read = plans("draft-read")[0];
    expect(read.targetId).toBe("god:scene:fact-s1");
    answer("draft", read, { draft: null });
    await microtasks();
    expect(q("[data-gm-status]").textContent).toBe("仅应用后改动节拍");
    setUp(3, ["出城", "入城"]);
    expect(q('[data-gm="start"]').textContent).toBe("生成第 2 拍候选");
    press('[data-gm="start"]');
    const ask = plans("suggest")[0];
    expect(ask.request).toMatchObject({ scene: "出城\n城门", total: 3, at: 2, path: [{ at: 1, text: "出城" }] });
    expect(q(".gm-running").textContent).toBe("正在构思第 2 拍…");
    answer("suggestions", ask, { status: "started" });
    answer("suggestions", ask, { status: "beats", items: items(2) });
    expect(dialog().querySelectorAll(".gm-node.is-next")).toHaveLength(5);
    (dialog().querySelector('[data-read="2-3"]') as HTMLElement).click();
    press("[data-choose]");
    expect(q(".gm-map-title").textContent).toContain("全场路线已定");
    press('[data-gm="preview"]');
    expect(q(".gm-preview").textContent).toContain("新增 3 拍 · 新增 0 条关联");
    press('[data-gm="apply"]');
    // The draft is saved before the route is applied; the host answers each save.
    const answered = new Set<unknown>();
    await until(() => {
      answerSaves(answered);
      expect(dialog().hidden).toBe(true);
    });
    expect(plans("draft-save").at(-1)!.draft).toMatchObject({ version: 1, active: true, config: { total: 3, start: "出城", end: "入城" } });
    expect(stored().facts[1].beats.map((b) => b.text)).toEqual(["出城", "第2拍之4", "入城"]);
    expect(plans("close")).toHaveLength(1);
    // The event page shows the scene that took the route, and says so.
    const toast = document.querySelector<HTMLElement>("#weave-event-page [data-ep-toast]")!;
    expect([toast.hidden, toast.firstChild!.textContent, toast.querySelector("button")?.textContent]).toEqual([false, "节拍已应用到本场景", "撤销"]);
    expect(document.querySelector('#weave-event-page .ep-bar.is-current[data-scene="fact-s1"]')).not.toBeNull();
    m.page.applyHistoryAction("undo");
    expect(stored().facts[1].beats).toEqual([]);
  });

  it("shows an unreadable draft's text and saves nothing over it", async () => {
    answer("draft", plans("draft-read")[0], { draft: { version: 9 } });
    await microtasks();
    expect(q(".gm-error").textContent).toBe(UNREADABLE);
    expect(q('[data-gm="retry-read"]')).not.toBeNull();
    press('[data-gm="leave"]');
    await microtasks();
    expect(plans("draft-save")).toHaveLength(0);
    expect(dialog().hidden).toBe(true);
  });

  const failures: [string, Record<string, unknown>, string][] = [
    ["four directions", { status: "beats", items: items(2).slice(0, 4) }, "没有收到完整结果，请重试。"],
    ["an expired session", { status: "error", error: "AI 编排会话已过期，可以重试。" }, "AI 编排会话已过期，可以重试。"],
    ["a cancelled request", { status: "cancelled" }, "已取消生成。"],
  ];
  it.each(failures)("takes %s as a failure and keeps the route", async (_name, reply, text) => {
    answer("draft", plans("draft-read")[0], { draft: null });
    await microtasks();
    press('[data-gm="start"]');
    answer("suggestions", plans("suggest")[0], reply);
    expect(q(".gm-error").textContent).toBe(text);
    expect(dialog().querySelectorAll(".gm-node.is-next")).toHaveLength(0);
  });

  it("refuses to write when the weave page refuses the document, and keeps the weave", async () => {
    answer("draft", plans("draft-read")[0], { draft: null });
    await microtasks();
    const total = q<HTMLSelectElement>("[data-gm-total]");
    total.value = "3";
    total.dispatchEvent(new Event("change", { bubbles: true }));
    press('[data-gm="start"]');
    answer("suggestions", plans("suggest")[0], { status: "beats", items: items(2) });
    (dialog().querySelector('[data-read="2-0"]') as HTMLElement).click();
    press("[data-choose]");
    press('[data-gm="preview"]');
    const before = m.page.documentText();
    vi.spyOn(m.page, "check").mockReturnValue(false);
    press('[data-gm="apply"]');
    const answered = new Set<unknown>();
    await until(() => {
      answerSaves(answered);
      expect(q("[data-gm-apply-error]").textContent).toBe(NOT_WRITTEN);
    });
    expect(m.page.documentText()).toBe(before);
    expect(dialog().hidden).toBe(false);
  });

  it("keeps a provisional scene's draft under its event, and once applied saves it under the new scene", async () => {
    press('[data-gm="leave"]');
    answer("draft", plans("draft-read")[0], { draft: null });
    await until(() => expect(dialog().hidden).toBe(true));
    const doc = stored();
    doc.facts.push({ id: "fact-e2", title: "夜归", track: "track-a", start: 2880, end: 4320, startClock: false, endClock: false, note: "", beats: [] });
    m.page.load(doc);
    m.page.openEvent("fact-e2");
    document.querySelector<HTMLElement>('#weave-event-page [data-ep="god"]')!.click();
    const read = plans("draft-read").at(-1)!;
    expect(read.targetId).toBe("god:event:fact-e2");
    answer("draft", read, { draft: null });
    await microtasks();
    const total = q<HTMLSelectElement>("[data-gm-total]");
    total.value = "3";
    total.dispatchEvent(new Event("change", { bubbles: true }));
    press('[data-gm="start"]');
    answer("suggestions", plans("suggest").at(-1)!, { status: "beats", items: items(2) });
    (dialog().querySelector('[data-read="2-1"]') as HTMLElement).click();
    press("[data-choose]");
    press('[data-gm="preview"]');
    press('[data-gm="apply"]');
    const answered = new Set<unknown>();
    await until(() => {
      answerSaves(answered);
      expect(dialog().hidden).toBe(true);
    });
    const scene = stored().facts.find((f) => f.parentId === "fact-e2")!;
    expect(scene).toMatchObject({ title: "场景 1", start: 2880, end: 4320, note: "" });
    expect(scene.beats.map((b) => b.text)).toEqual(["", "第2拍之2", ""]);
    expect(plans("draft-save").at(-1)!.targetId).toBe(`god:scene:${scene.id}`);
  });
});

describe("a forced cause in god mode", () => {
  it("links the two beats of a loose route through the model's cause and applies it as a beat link", async () => {
    answer("draft", plans("draft-read")[0], { draft: null });
    await microtasks();
    setUp(2, ["出城", "入城"]);
    expect(q('[data-gm="start"]').textContent).toBe("打开两张独立节拍");
    press('[data-gm="start"]');
    expect(q(".gm-map-title").textContent).toContain("独立节拍");
    expect(dialog().querySelector('[data-gm="preview"]')).toBeNull();
    press('[data-gm="cause"]');
    const ask = plans("suggest").at(-1)!;
    expect(ask.request).toMatchObject({
      total: 2,
      cause: [
        { at: 1, text: "出城" },
        { at: 2, text: "入城" },
      ],
    });
    expect(q(".gm-running").textContent).toBe("正在推演因果…");
    answer("suggestions", ask, { status: "cause", story: "城门换防", gaps: ["换防的由来"] });
    expect(q("[data-gm-status]").textContent).toBe("已关联 01 → 02");
    expect(q(".gm-causes").textContent).toContain("01 → 02 · 城门换防 · 待补 · 1");
    press('[data-gm="preview"]');
    expect(q(".gm-preview").textContent).toContain("新增 2 拍 · 新增 1 条关联");
    press('[data-gm="apply"]');
    const answered = new Set<unknown>();
    await until(() => {
      answerSaves(answered);
      expect(dialog().hidden).toBe(true);
    });
    const [from, to] = stored().facts[1].beats;
    expect(stored().beatLinks).toEqual([
      { id: expect.any(String), from: { event: "fact-e1", scene: "fact-s1", beat: from.id }, to: { event: "fact-e1", scene: "fact-s1", beat: to.id } },
    ]);
  });
});
