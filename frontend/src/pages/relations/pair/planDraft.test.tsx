import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { PlanRecord } from "../../../bridge/wireRelations";
import { settle, type FakeIpc, type Handler } from "../../../test/fakeIpc";
import { book } from "../../../test/storeFixture";
import { keepPlanDraft, PLAN_MOVING, planDraftKey, planMoveKey, setPlanMoving } from "./planDrafts";
import { baseRead, button, freshRelationsWindow, mountRelations, text, unmountRelations } from "./pageMount";

const read = baseRead;
const saved: PlanRecord = { id: 4, targetOrdinal: 6, label: "决裂", trigger: "" };

/** The pair view of pair:8, with a draft of plan 4 kept from the pair's earlier token pair:2. */
async function mount(list: Handler, keep = true): Promise<FakeIpc> {
  if (keep)
    keepPlanDraft(planDraftKey(book.path, read.plannedPairs[0]), {
      plan: saved,
      openedUnder: "pair:2",
      ordinal: "7",
      level: "hostile",
      label: "反目成仇",
      trigger: "师门被灭",
      approximate: false,
      adjusting: false,
    });
  return mountRelations(
    read,
    { pairKey: "pair:8" },
    {
      relations_plan_list: list,
      relations_plan_save: (args) => ({ ...(args.draft as object), id: 9 }),
    },
  );
}

beforeEach(freshRelationsWindow);

afterEach(unmountRelations);

describe("a plan draft kept from an earlier pair token", () => {
  it("comes back with its typed text and saves as a new plan when the saved plan changed since", async () => {
    const ipc = await mount(() => [{ ...saved, label: "和解" }]);
    expect(text()).toContain("原计划的保存版本已变化。可以将草稿另存为新计划。");
    expect(document.querySelector<HTMLTextAreaElement>(".reldialog textarea")!.value).toBe("师门被灭");
    expect(button("删除计划")).toBeUndefined();
    await act(async () => {
      button("另存为新计划")!.click();
      await settle(30);
    });
    const sent = ipc.calls.find((c) => c.cmd === "relations_plan_save")!.args;
    expect(sent).toMatchObject({ pairKey: "pair:8", draft: { targetOrdinal: 7, label: "反目成仇", trigger: "师门被灭", affinity: "hostile" } });
    expect(sent.draft).not.toHaveProperty("id");
  });

  it("saves over the plan when it is listed unchanged", async () => {
    const ipc = await mount(() => [saved]);
    expect(text()).not.toContain("原计划的保存版本已变化");
    expect(button("删除计划")).toBeDefined();
    await act(async () => {
      button("保存")!.click();
      await settle(30);
    });
    expect(ipc.calls.find((c) => c.cmd === "relations_plan_save")!.args.draft).toMatchObject({ id: 4 });
  });

  it("waits while the list loads, and offers 重试 when it fails", async () => {
    await mount(() => new Promise(() => {}));
    expect(text()).toContain("正在核对原计划…");
    expect(button("保存")!.disabled).toBe(true);
    unmountRelations();
    await mount(() => {
      throw "读取计划失败";
    });
    expect(text()).toContain("无法核对原计划。读取计划失败");
    expect(button("保存")!.disabled).toBe(true);
  });
});

describe("the plan editor and the pair's one draft or move", () => {
  const click = async (label: string) =>
    act(async () => {
      button(label)!.click();
      await settle(30);
    });

  it("shows where the plan lies, and the number field with 待定 once adjusted", async () => {
    const ipc = await mount(() => [saved]);
    expect(document.querySelector("[data-testid=relplan-position]")!.textContent).toBe("第 7 章");
    expect(document.querySelector(".reldialog input[inputmode=numeric]")).toBeNull();
    await click("调整章次");
    expect(document.querySelector("[data-testid=relplan-position]")).toBeNull();
    await click("待定");
    expect(document.querySelector<HTMLInputElement>(".reldialog input[inputmode=numeric]")!.value).toBe("");
    await click("保存");
    expect(ipc.calls.find((c) => c.cmd === "relations_plan_save")!.args.draft).toMatchObject({ id: 4, targetOrdinal: null });
  });

  it("keeps a kept draft back while the pair's plan moves, and shows it once the move ends", async () => {
    const moving = planMoveKey(book.path, "pair:8");
    setPlanMoving(moving, true);
    await mount(() => [saved]);
    expect(document.querySelector(".reldialog")).toBeNull();
    await act(async () => {
      setPlanMoving(moving, false);
      await settle(30);
    });
    expect(document.querySelector("[data-testid=relplan-position]")!.textContent).toBe("第 7 章");
  });

  it("refuses a new draft from the plan list while the plan moves", async () => {
    const ipc = await mount(() => [saved], false);
    await click("⋯");
    await click("关系计划");
    expect(text()).toContain("第 6 章 · 决裂");
    act(() => setPlanMoving(planMoveKey(book.path, "pair:8"), true));
    await click("＋计划转折");
    expect(document.querySelector("[role=dialog] [role=alert]")!.textContent).toBe(PLAN_MOVING);
    expect(document.querySelector("[data-testid=relplan-position]")).toBeNull();
    act(() => setPlanMoving(planMoveKey(book.path, "pair:8"), false));
    await click("第 6 章 · 决裂");
    expect(document.querySelector("[data-testid=relplan-position]")!.textContent).toBe("第 6 章");
    expect(ipc.calls.some((c) => c.cmd === "relations_plan_save")).toBe(false);
  });
});
