import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act } from "react";
import type { PendingRelationEvidence, RelationChange, RelationsRead } from "../../../bridge/wireRelations";
import { settle, type FakeIpc } from "../../../test/fakeIpc";
import { useAppStore } from "../../../store/appStore";
import { baseRead, click, freshRelationsWindow, lin, mountRelations, su, text, unmountRelations } from "../pair/pageMount";

const change = (id: number, chapterId: number, label: string, kind: RelationChange["kind"]): RelationChange => ({
  id,
  chapterId,
  label,
  kind,
  direction: "aToB",
  source: "ai",
  evidence: [{ id, chapterId, quote: `${label}之句`, start: 0, end: 4 }],
});
const waiting = (id: number, chapterId: number): PendingRelationEvidence => ({
  evidence: { id, chapterId, quote: `待定之句${id}`, start: 0, end: 5 },
  from: "林远",
  to: "苏晚",
  label: "旧识",
  kind: "interaction",
  direction: "forward",
  reason: "两人身份还需核对",
  ignored: false,
});
// A pair with a teacher's identity and a quarrel, and two items waiting, one from chapter 3.
const read: RelationsRead = {
  ...baseRead,
  pairs: [{ key: "pair:8", a: lin, b: su, changes: [change(11, 1, "师父", "identity"), change(12, 2, "争执", "interaction")], authorEdits: [] }],
  pending: [waiting(21, 2), waiting(22, 3)],
};
const calls = (ipc: FakeIpc, cmd: string) => ipc.calls.filter((c) => c.cmd === cmd);
const zhou = { key: "person:3", entityId: 3, name: "周岚" };
// Before the drawn pair, one the map does not draw: 林远 and 周岚 only met, no author edit.
const met: RelationsRead = {
  ...read,
  people: [lin, su, zhou],
  plannedPairs: [],
  pairs: [{ key: "pair:9", a: lin, b: zhou, changes: [change(13, 2, "同路", "interaction")], authorEdits: [] }, ...read.pairs],
};
/** The page the tab's history shows now. */
const shownPage = () => {
  const { entries, index } = useAppStore.getState().history!;
  return entries[index];
};
const choose = (select: HTMLSelectElement, value: string) =>
  act(async () => {
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!.call(select, value);
    select.dispatchEvent(new Event("change", { bubbles: true }));
    await settle(30);
  });

beforeEach(() => freshRelationsWindow());
afterEach(() => unmountRelations());

describe("the relations page's reads", () => {
  it("draws the map from a first read without evidence rows, counting what waits", async () => {
    const ipc = await mountRelations(read, {});
    expect(ipc.commands().filter((c) => c.startsWith("relations_read") && c !== "relations_read_titles")).toEqual(["relations_read_map"]);
    expect(text()).toContain("1 对");
    expect(text()).toContain("2 处要你定");
    expect(text()).not.toContain("争执");
  });

  it("reads the pair's whole state when its view opens, and the pending rows when the list opens", async () => {
    const ipc = await mountRelations(read, { pairKey: "pair:8" });
    expect(calls(ipc, "relations_read_evidence").map((c) => c.args)).toEqual([expect.objectContaining({ pairKey: "pair:8", offset: 0, wholeBook: true })]);
    expect(text()).toContain("原文 2");
    expect(text()).toContain("争执之句");
    expect(text()).toContain("待定之句22");
    unmountRelations();
    const map = await mountRelations(read, {});
    await click("2 处要你定 · 去看看");
    await act(async () => settle(30));
    expect(calls(map, "relations_read_evidence").at(-1)?.args).not.toHaveProperty("pairKey");
    expect(document.querySelector("[role=dialog]")?.textContent).toContain("待定之句21");
  });

  it("reads the pairs the map does not draw only once the edit dialog's chooser opens, and finds the chosen two among them", async () => {
    const ipc = await mountRelations(met, {}, { list_entities: () => [] });
    expect(ipc.commands().filter((c) => c.startsWith("relations_read") && c !== "relations_read_titles")).toEqual(["relations_read_map"]);
    expect(text()).toContain("1 对");
    await click("⋯");
    await click("编辑当前关系");
    expect(calls(ipc, "relations_read_pairs").map((c) => c.args)).toEqual([expect.objectContaining({ offset: 0, wholeBook: true })]);
    const [first, second] = document.querySelectorAll<HTMLSelectElement>("[role=dialog] select");
    await choose(first, lin.key);
    await choose(second, zhou.key);
    await click("查看双人依据");
    expect(shownPage()).toMatchObject({ view: "relations", pairKey: "pair:9" });
  });

  it("opens the book's first pair from 双人图 when the map does not draw it", async () => {
    const ipc = await mountRelations(met, {});
    expect(calls(ipc, "relations_read_pairs")).toEqual([]);
    await click("双人图");
    expect(calls(ipc, "relations_read_pairs").map((c) => c.args)).toEqual([expect.objectContaining({ limit: 1 })]);
    expect(shownPage()).toMatchObject({ pairKey: "pair:9" });
    // Its view reads the pair with its rows.
    unmountRelations();
    const view = await mountRelations(met, { pairKey: "pair:9" });
    expect(calls(view, "relations_read_evidence").at(-1)?.args).toMatchObject({ pairKey: "pair:9" });
    expect(text()).toContain("林远 与 周岚");
    expect(text()).toContain("同路之句");
  });
});
