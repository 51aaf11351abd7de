import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { PlanRecord, RelationsRead } from "../../../bridge/wireRelations";
import { AiKeyGate } from "../../../shell/AiKeyGate";
import { initialAppState, useAppStore } from "../../../store/appStore";
import { attachRoot, detachRoot } from "../../../test/domRoot";
import { installFakeIpc, settle, type FakeIpc, type Handler } from "../../../test/fakeIpc";
import { book, openFixtureBook } from "../../../test/storeFixture";
import { RelationSpace } from "../RelationSpace";
import { clearPlanDrafts, keepPlanDraft, planDraftKey } from "./planDrafts";

const lin = { key: "person:1", entityId: 1, name: "林远" };
const su = { key: "person:2", entityId: 2, name: "苏晚" };
const chapters = [1, 2, 3].map((id) => ({
  id,
  title: `第${id}章`,
  volumeTitle: null,
  arcId: null,
  arcTitle: null,
  ordinal: id,
  hasContent: true,
  status: "ready" as const,
  ruleUpdate: false,
  contextUpdate: false,
  ignored: false,
}));
const read: RelationsRead = {
  chapters,
  cutoffChapterId: null,
  latestChapterId: 3,
  lastWrittenOrdinal: 3,
  people: [lin, su],
  pairs: [],
  plannedPairs: [{ key: "pair:8", a: lin, b: su }],
  pending: [],
  undated: [],
};
const saved: PlanRecord = { id: 4, targetOrdinal: 6, label: "决裂", trigger: "" };
const idle = { state: "idle", done: 0, total: 0, costFen: 0, error: null, autoWritten: 0, conflicts: 0, undoAvailable: false };

let root: Root | null = null;
let container: HTMLElement;

/** The pair view of pair:8, with a draft of plan 4 kept from the pair's earlier token pair:2. */
async function mount(list: Handler): Promise<FakeIpc> {
  keepPlanDraft(planDraftKey(book.path, read.plannedPairs[0]), {
    plan: saved,
    openedUnder: "pair:2",
    ordinal: "7",
    level: "hostile",
    label: "反目成仇",
    trigger: "师门被灭",
  });
  const ipc = installFakeIpc({
    relations_read: () => read,
    relations_scan_status: () => idle,
    relations_plan_list: list,
    relations_plan_save: (args) => ({ ...(args.draft as object), id: 9 }),
  });
  ({ container, root } = attachRoot());
  await act(async () => {
    root!.render(
      <AiKeyGate checkAtStart={false}>
        <RelationSpace page={{ view: "relations", pairKey: "pair:8" }} tabId="tab-r" />
      </AiKeyGate>,
    );
    await settle(30);
  });
  return ipc;
}

const text = () => document.body.textContent ?? "";
const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === label);

beforeEach(() => {
  useAppStore.setState(initialAppState, true);
  openFixtureBook();
  useAppStore.setState({ view: "relations" });
  clearPlanDrafts();
});

afterEach(() => {
  if (root) detachRoot(root, container);
  root = null;
});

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
    if (root) detachRoot(root, container);
    root = null;
    await mount(() => {
      throw "读取计划失败";
    });
    expect(text()).toContain("无法核对原计划。读取计划失败");
    expect(button("保存")!.disabled).toBe(true);
  });
});
