import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { PendingRelationEvidence, RelationsRead } from "../../../bridge/wireRelations";
import { useAppStore } from "../../../store/appStore";
import { useTourStore } from "../../../store/tours";
import type { FakeIpc } from "../../../test/fakeIpc";
import { baseRead, button, click, lin, freshRelationsWindow, mountRelations, su, text, unmountRelations } from "./pageMount";

const base = baseRead;
const pendingItem = (extra: Partial<PendingRelationEvidence>): PendingRelationEvidence => ({
  evidence: { id: 31, chapterId: 2, quote: "林远拜苏晚为师。", start: 0, end: 8 },
  from: "林远",
  to: "苏晚",
  label: "师父",
  kind: "identity" as const,
  direction: "forward" as const,
  reason: "现有关系与依据不同",
  ignored: false,
  ...extra,
});
async function mount(read: RelationsRead, page: object = { view: "relations" }): Promise<FakeIpc> {
  return mountRelations(read, page, { relations_scan_estimate: () => ({ chapters: 0, targetChapters: [] }) });
}

const menu = async () => {
  await click("⋯");
  return [...document.querySelectorAll("[role=menuitem]")].map((b) => b.textContent);
};

beforeEach(() => {
  freshRelationsWindow();
  useTourStore.setState({ active: null, queue: [] });
});

afterEach(unmountRelations);

describe("the map's ⋯ menu", () => {
  it("holds its entries in order and no longer puts the scan picker in the header", async () => {
    await mount(base);
    expect(document.querySelector(".relspace-head")!.textContent).not.toContain("选择整理章节");
    expect(await menu()).toEqual(["编辑当前关系", "选择整理章节", "恢复当前布局", "这一页怎么用"]);
    await click("选择整理章节");
    expect(document.querySelector("[role=dialog] legend")!.textContent).toBe("选择整理章节");
  });

  it.each([
    ["AI off", () => useAppStore.setState({ prefs: { ...useAppStore.getState().prefs!, aiEnabled: false } })],
    ["a screenplay draft", () => useAppStore.getState().setDraftState({ drafts: useAppStore.getState().drafts, currentDraftId: 2 })],
  ])("leaves the scan picker out with %s", async (_, setUp) => {
    setUp();
    await mount(base);
    expect(await menu()).not.toContain("选择整理章节");
  });

  it.each([
    ["nothing set aside", base, false],
    ["an open item only", { ...base, pending: [pendingItem({})] }, false],
    ["an ignored item", { ...base, pending: [pendingItem({ ignored: true, reason: "作者已忽略" })] }, true],
    ["an optional item", { ...base, pending: [pendingItem({ optional: true })] }, true],
    ["an undated entry without ordinal", { ...base, undated: [{ from: lin, to: su, label: "师父" }] }, false],
    ["an undated entry with a plan ordinal", { ...base, undated: [{ planOrdinal: 5, from: lin, to: null, label: "决裂" }] }, true],
  ])("offers 核对记录与可选线索 as the records call for: %s", async (_, read, offered) => {
    await mount(read as RelationsRead);
    expect((await menu()).includes("核对记录与可选线索")).toBe(offered);
  });

  it("opens the review list with the set-aside items and the undated entries in their groups", async () => {
    await mount({
      ...base,
      pending: [pendingItem({ ignored: true, reason: "作者已忽略" })],
      undated: [
        { from: lin, to: su, label: "师父" },
        { factOrdinal: 2, planOrdinal: 4, from: su, to: null, label: "亲近", affinity: "close" },
        { planOrdinal: 5, from: lin, to: null, label: "决裂" },
      ],
    });
    await menu();
    await click("核对记录与可选线索");
    const dialog = document.querySelector("[role=dialog]")!;
    expect(dialog.querySelector("h2")!.textContent).toBe("要你定");
    expect(dialog.textContent).toContain("林远拜苏晚为师。");
    expect(button("恢复")).toBeDefined();
    const groups = [...dialog.querySelectorAll(".relqueue-undated")].map((g) => [
      g.querySelector("h3")!.textContent,
      [...g.querySelectorAll("li")].map((li) => li.textContent),
    ]);
    expect(groups).toEqual([
      ["设定已记 未标起始章", ["苏晚是林远的师父"]],
      ["关系概括 随章变化", ["第 2 章 · 苏晚 亲近 亲近"]],
      ["关系计划 未指定另一位人物", ["第 5 章 · 林远 决裂"]],
    ]);
  });
});

describe("这一页怎么用", () => {
  it.each([
    ["the map", {}, "relations"],
    ["the pair view", { pairKey: "pair:8" }, "relations-pair"],
  ])("opens the tour of %s", async (_, page, tour) => {
    await mount(base, page);
    await menu();
    await click("这一页怎么用");
    expect(useTourStore.getState().active?.id).toBe(tour);
  });

  it("is in the pair view's menu too, after the pair's own entries", async () => {
    await mount(base, { pairKey: "pair:8" });
    expect(await menu()).toEqual(["编辑当前关系", "关系计划", "选择整理章节", "这一页怎么用"]);
  });

  it("marks the pair view's targets", async () => {
    await mount(base, { pairKey: "pair:8" });
    for (const id of ["pair.timeline", "pair.evidence", "pair.plan", "pair.back"]) expect(document.querySelector(`[data-tour-id="${id}"]`), id).not.toBeNull();
    expect(text()).toContain("林远 与 苏晚");
  });
});
