import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act } from "react";
import type { RelationChange, RelationsRead } from "../../../bridge/wireRelations";
import { settle, type FakeIpc } from "../../../test/fakeIpc";
import { baseRead, freshRelationsWindow, lin, mountRelations, showRelationsAt, su, text, unmountRelations } from "../pair/pageMount";
import { evidenceRead, historyRead, mapRead } from "../relationFixture";

const zhou = { key: "person:3", entityId: 3, name: "周岚" };
const identity = (id: number, chapterId: number, label: string): RelationChange => ({
  id,
  chapterId,
  label,
  kind: "identity",
  direction: "aToB",
  source: "ai",
  evidence: [{ id, chapterId, quote: `${label}之句`, start: 0, end: 4 }],
});
// 林远 and 苏晚: teacher from chapter 1, allies from chapter 3; 林远 and 周岚 friends from chapter 2.
const read: RelationsRead = {
  ...baseRead,
  people: [lin, su, zhou],
  plannedPairs: [],
  pairs: [
    { key: "pair:8", a: lin, b: su, changes: [identity(11, 1, "师父"), identity(12, 3, "盟友")], authorEdits: [] },
    { key: "pair:9", a: lin, b: zhou, changes: [identity(13, 2, "朋友")], authorEdits: [] },
  ],
};

/** A history read held back until `release` is called. */
function heldHistory(of: RelationsRead = read) {
  let release = () => {};
  const answer = new Promise<ReturnType<typeof historyRead>>((resolve) => (release = () => resolve(historyRead(of))));
  return { answer, release: async () => (await pastFrame(), await act(async () => (release(), await settle(30)))) };
}
/** The map read as the host answers it: each pair's state at the last written chapter and the one asked for. */
const states = (args: unknown, of: RelationsRead = read) =>
  mapRead(of, { states: true, stateAtChapterId: (args as { stateAtChapterId?: number }).stateAtChapterId });
const summary = () => document.querySelector(".relspace-summary")?.textContent ?? "";
const marks = () => [...document.querySelectorAll(".relaxis-marks button")].map((b) => b.textContent);
const count = (ipc: FakeIpc, cmd: string) => ipc.commands().filter((c) => c === cmd).length;
/** Past the frame the page drew, where it sends the history read (a frame, then a task). */
const pastFrame = () =>
  act(async () => {
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    await settle(30);
  });

beforeEach(() => freshRelationsWindow());
afterEach(() => unmountRelations());

describe("the relations map before and after its pairs' history", () => {
  it("draws the first frame from the states, then reads the history once and shows the turns", async () => {
    const history = heldHistory();
    const ipc = await mountRelations(read, {}, { relations_read_map: states, relations_read_map_changes: () => history.answer });
    expect(summary()).toBe("截至第 3 章 · 3 人 · 2 对 · 2 项身份");
    expect(marks()).toEqual([]);
    expect(ipc.calls.find((c) => c.cmd === "relations_read_map")?.args).not.toHaveProperty("stateAtChapterId");
    await history.release();
    expect(count(ipc, "relations_read_map_changes")).toBe(1);
    expect(marks()).toEqual(["1", "2", "3"]);
    expect(summary()).toBe("截至第 3 章 · 3 人 · 2 对 · 2 项身份");
  });

  it("waits for the history at a chapter the read holds no state at, then shows that chapter's pairs", async () => {
    const history = heldHistory();
    await mountRelations(read, {}, { relations_read_map: states, relations_read_map_changes: () => history.answer });
    // The slider moved to chapter 1 before the history came.
    await showRelationsAt({ cutoffChapterId: 1 });
    expect(summary()).toBe("截至第 1 章 · 正在读取");
    expect(text()).toContain("正在读取各章的关系变化…");
    await history.release();
    expect(summary()).toBe("截至第 1 章 · 2 人 · 1 对 · 1 项身份");
    await showRelationsAt({ cutoffChapterId: 2 });
    expect(summary()).toBe("截至第 2 章 · 3 人 · 2 对 · 2 项身份");
  });

  it("opens on a remembered chapter with its state asked for, drawn before any history", async () => {
    const history = heldHistory();
    const ipc = await mountRelations(read, { cutoffChapterId: 1 }, { relations_read_map: states, relations_read_map_changes: () => history.answer });
    expect(ipc.calls.find((c) => c.cmd === "relations_read_map")?.args).toMatchObject({ stateAtChapterId: 1 });
    expect(summary()).toBe("截至第 1 章 · 2 人 · 1 对 · 1 项身份");
    // The latest chapter is held too: 回到最新 draws at once.
    await showRelationsAt({});
    expect(summary()).toBe("截至第 3 章 · 3 人 · 2 对 · 2 项身份");
    await history.release();
    expect(marks()).toEqual(["1", "2", "3"]);
  });

  it("waits with the recent filter, whose pairs need the chapter each relation began at", async () => {
    const history = heldHistory();
    await mountRelations(read, {}, { relations_read_map: states, relations_read_map_changes: () => history.answer });
    await act(async () => {
      [...document.querySelectorAll("button")].find((b) => b.textContent === "近期变化")!.click();
      await settle(30);
    });
    expect(summary()).toBe("截至第 3 章 · 正在读取");
    await history.release();
    expect(summary()).toBe("截至第 3 章 · 3 人 · 2 对 · 2 项身份");
  });

  it("opens a pair's view only with its whole course, never from the changes dated to the chapters shown", async () => {
    const history = heldHistory();
    let rows = () => {};
    const held = new Promise<void>((resolve) => (rows = resolve));
    await mountRelations(
      read,
      { pairKey: "pair:8" },
      {
        relations_read_map: states,
        relations_read_map_changes: () => history.answer,
        relations_read_evidence: async (args) => (await held, evidenceRead(read, args as { pairKey?: string })),
      },
    );
    expect(text()).toContain("正在读取角色关系…");
    expect(document.querySelectorAll('[data-kind="evidence"]').length).toBe(0);
    await act(async () => (rows(), await settle(30)));
    // The teacher of chapter 1 and the allies of chapter 3, each where it stands.
    expect([...document.querySelectorAll('[data-kind="evidence"]')].map((p) => p.getAttribute("data-ordinal"))).toEqual(["1", "3"]);
    await history.release();
    expect([...document.querySelectorAll('[data-kind="evidence"]')].map((p) => p.getAttribute("data-ordinal"))).toEqual(["1", "3"]);
  });

  it("reads the map again when the history is of other changes than its states, and keeps neither mixed", async () => {
    // Between the two reads 林远 and 周岚 became enemies at chapter 3: the history's stamp is another.
    const later: RelationsRead = { ...read, pairs: [read.pairs[0], { ...read.pairs[1], changes: [...read.pairs[1].changes, identity(14, 3, "仇人")] }] };
    let maps = 0;
    const ipc = await mountRelations(
      read,
      {},
      {
        relations_read_map: (args) => states(args, ++maps === 1 ? read : later),
        relations_read_map_changes: () => historyRead(later),
      },
    );
    await pastFrame();
    await pastFrame();
    expect(count(ipc, "relations_read_map")).toBe(2);
    expect(marks()).toEqual(["1", "2", "3"]);
    expect(summary()).toBe("截至第 3 章 · 3 人 · 2 对 · 2 项身份");
    expect(text()).toContain("仇人");
  });
});
