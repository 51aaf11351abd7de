import { describe, expect, it } from "vitest";
import type { NewCard, WorldBoardState, WorldSim } from "../../../bridge/wireWorld";
import { emptyHistory, recordEntry } from "../board";
import { testBoard } from "../fixtures";
import { replayStepEdit, stepEdit, stepEntry, steppedHistory } from "./boardEdits";

const held = (more: Partial<WorldBoardState> = {}): WorldBoardState => ({
  cards: [],
  draftStamp: "d1",
  nextId: 9,
  revision: 4,
  sim: null,
  stamp: "s1",
  world: testBoard(["e1", "e2"], { 1: [10, 10] }),
  ...more,
});
const sim = (baseRevision: number) => ({ baseRevision, title: "断路" }) as unknown as WorldSim;
const card: NewCard = { id: 9, type: "place", name: "渡口" };

describe("a step's edit", () => {
  it("names the held revision and stamps, and carries new cards and pictures only when there are some", () => {
    const board = held();
    const world = testBoard(["e1", "e2"], { 1: [20, 10] });
    const plain = stepEdit(board, { world });
    expect(plain.edit).toEqual({ revision: 4, stamp: "s1", draftStamp: "d1", world, sim: null });
    expect(plain.changes).toBe(true);
    const made = stepEdit(board, { world, create: [card], image: { id: "i1", data: "data:," } });
    expect(made.edit.create).toEqual([card]);
    expect(made.edit.image).toEqual({ id: "i1", data: "data:," });
  });

  it.each([
    ["keeps the held draft when the step leaves it", undefined, sim(4)],
    ["drops it when the step clears it", null, null],
  ])("%s", (_name, given, kept) => {
    const board = held({ sim: sim(4) });
    expect(stepEdit(board, { world: board.world, sim: given }).sim).toEqual(kept);
  });

  it("records an entry that counts a revision only for a changed document and removes its cards on undo", () => {
    const board = held();
    const same = { world: board.world, create: [card] };
    const entry = stepEntry(board, same, stepEdit(board, same), "e1", "e2");
    expect(entry).toMatchObject({ beforeRevision: 4, afterRevision: 4, era: "e1", next: "e2", before: { remove: [card] }, after: { restore: [card] } });
    const moved = { world: testBoard(["e1", "e2"], { 1: [30, 10] }) };
    expect(stepEntry(board, moved, stepEdit(board, moved), "e1", "e1").afterRevision).toBe(5);
  });
});

describe("undo and redo", () => {
  const before = held();
  const after = testBoard(["e1", "e2"], { 1: [40, 10] });
  const made = { world: after, create: [card], sim: sim(4) };
  const entry = stepEntry(before, made, stepEdit(before, made), "e1", "e1");

  it("sends the side it goes back to, over the board now held, with the cards it removes or restores", () => {
    const now = held({ revision: 5, stamp: "s2", world: after });
    const undo = replayStepEdit(now, entry, "undo");
    expect(undo).toMatchObject({ revision: 5, stamp: "s2", world: before.world, remove: [card] });
    expect(undo.restore).toBeUndefined();
    const redo = replayStepEdit(held({ revision: 6 }), entry, "redo");
    expect(redo).toMatchObject({ world: after, restore: [card] });
    expect(redo.remove).toBeUndefined();
  });

  it("moves the draft's base along only when it was made on the entry's revision", () => {
    // Saved on revision 5 with a draft made on it; redone over revision 6, the changed document makes it 7.
    const onAfter = { world: after, sim: sim(5) };
    const fresh = stepEntry(before, onAfter, stepEdit(before, onAfter), "e1", "e1");
    expect(replayStepEdit(held({ revision: 6 }), fresh, "redo").sim).toMatchObject({ baseRevision: 7 });
    expect(replayStepEdit(held({ revision: 6 }), entry, "redo").sim).toMatchObject({ baseRevision: 4 });
  });

  it("moves the entry between the two lists", () => {
    const h = recordEntry(emptyHistory<string>(), "a");
    const undone = steppedHistory(h, "a", "undo");
    expect(undone).toEqual({ undo: [], redo: ["a"] });
    expect(steppedHistory(undone, "a2", "redo")).toEqual({ undo: ["a2"], redo: [] });
  });
});
