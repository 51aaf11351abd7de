import { describe, expect, it } from "vitest";
import { UndoStacks, UNDO_LIMIT, type UndoEntry } from "./undoStacks";

/** An entry that records its run and answers the opposite entry, or fails. */
function entries(log: string[]) {
  const make = (name: string, ok = true): UndoEntry => ({
    run: async () => {
      log.push(name);
      return ok ? make(`${name}'`) : null;
    },
  });
  return make;
}

describe("the undo and redo stacks", () => {
  it("undoes and redoes the newest step, moving it across only on success", async () => {
    const log: string[] = [];
    const make = entries(log);
    const s = new UndoStacks();
    s.follow("a");
    s.push(make("e1"));
    s.push(make("e2"));
    expect(await s.undo()).toBe(true);
    expect(await s.redo()).toBe(true);
    expect(log).toEqual(["e2", "e2'"]);
    expect(s.sizes()).toEqual({ undo: 2, redo: 0 });
    s.push(make("bad", false));
    expect(await s.undo()).toBe(false);
    expect(s.sizes()).toEqual({ undo: 3, redo: 0 });
  });

  it("keeps thirty steps, dropping the oldest, and a new edit clears redo", async () => {
    const make = entries([]);
    const s = new UndoStacks();
    for (let i = 0; i <= UNDO_LIMIT; i++) s.push(make(`e${i}`));
    expect(s.sizes().undo).toBe(30);
    await s.undo();
    expect(s.sizes()).toEqual({ undo: 29, redo: 1 });
    s.push(make("new"));
    expect(s.sizes()).toEqual({ undo: 30, redo: 0 });
  });

  it("forgets both stacks when the book, its revision or the draft changes, also mid-run", async () => {
    const make = entries([]);
    const s = new UndoStacks();
    s.follow("book\n1\n1");
    s.push(make("e1"));
    s.push(make("e2"));
    await s.undo();
    s.follow("book\n1\n2");
    expect(s.sizes()).toEqual({ undo: 0, redo: 0 });

    s.push({ run: async () => (s.follow("book\n2\n2"), make("late")) });
    expect(await s.undo()).toBe(false);
    expect(s.sizes()).toEqual({ undo: 0, redo: 0 });
  });

  it("knows whether an entry is still the newest", () => {
    const make = entries([]);
    const s = new UndoStacks();
    const first = make("e1");
    s.push(first);
    expect(s.isNewest(first)).toBe(true);
    s.push(make("e2"));
    expect(s.isNewest(first)).toBe(false);
  });
});
