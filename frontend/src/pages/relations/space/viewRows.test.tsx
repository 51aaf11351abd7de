import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act } from "react";
import type { PendingRelationEvidence, RelationChange, RelationsRead } from "../../../bridge/wireRelations";
import { settle, type FakeIpc } from "../../../test/fakeIpc";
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

beforeEach(() => freshRelationsWindow());
afterEach(() => unmountRelations());

describe("the relations page's reads", () => {
  it("draws the map from a first read without evidence rows, counting what waits", async () => {
    const ipc = await mountRelations(read, {});
    expect(ipc.commands().filter((c) => c.startsWith("relations_read"))).toEqual(["relations_read_map"]);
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
});
