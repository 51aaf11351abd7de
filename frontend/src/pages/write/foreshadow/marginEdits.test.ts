import { describe, expect, it } from "vitest";
import { api } from "../../../bridge/api";
import type { RegistryView } from "../../../bridge/wireForeshadow";
import { deferred, installFakeIpc } from "../../../test/fakeIpc";
import { book, openFixtureBook, s } from "../../../test/storeFixture";
import { FORESHADOW_BUSY, foreshadowUndoStack, resetForeshadowUndo } from "../../foreshadow/undoStack";
import { checkReveal, LABELS, MarginEditRunner, REVEAL_CHANGED, type EditPlace } from "./marginEdits";
import { CHAPTER_SWITCHED } from "./registerFlow";

const view = (anchorId: number | null): RegistryView => ({
  session: "b2",
  anchors: [],
  clues: [],
  reveals: [{ id: 5, title: "来历", kind: "reveal", anchorId }],
  links: [],
});

function setup(open = 3) {
  resetForeshadowUndo();
  openFixtureBook();
  const committed: number[] = [];
  let busy: boolean[] = [];
  const runner = new MarginEditRunner((b) => busy.push(b));
  let order = 100;
  const place: EditPlace = {
    bookPath: book.path,
    bookRevision: s().bookRevision,
    chapterId: 3,
    openChapterId: () => open,
    undoMarker: () => {
      const mine = ++order;
      return { order: mine, committed: () => committed.push(mine) };
    },
  };
  return { runner, place, committed, busy: () => busy, resetBusy: () => (busy = []) };
}

const past = () => foreshadowUndoStack(book.path)!.past.map((e) => [e.undo.id, e.order]);

describe("running a margin edit", () => {
  it("records an edit that changed rows with the marker's order, commits the marker and offers undo under its label", async () => {
    const t = setup();
    installFakeIpc({ foreshadow_remove: () => ({ result: null, undo: { id: 9 } }) });
    await t.runner.run(t.place, LABELS.deleteClue, () => api.foreshadowRemove(book.path, "b2", [{ clueId: 1, revealId: null }], "clues"));
    expect(past()).toEqual([[9, 101]]);
    expect(t.committed).toEqual([101]);
    expect(s().toast).toMatchObject({ text: LABELS.deleteClue, action: { label: "撤销" } });
    expect(t.busy()).toEqual([true, false]);
  });

  it("shows the label of an edit that changed nothing and adds no undo entry", async () => {
    const t = setup();
    installFakeIpc({ foreshadow_accept_current: () => ({ result: 0, undo: null }) });
    await t.runner.run(t.place, LABELS.accept, () => api.foreshadowAcceptCurrent(book.path, "b2", 4));
    expect(past()).toEqual([]);
    expect(t.committed).toEqual([]);
    expect(s().toast).toMatchObject({ text: LABELS.accept });
    expect(s().toast?.action).toBeUndefined();
  });

  it("refuses a second edit while one runs, and sends nothing for it", async () => {
    const t = setup();
    const held = deferred<{ result: null; undo: { id: number } }>();
    const sent: string[] = [];
    installFakeIpc({
      foreshadow_remove: (a) => {
        sent.push(a.mode as string);
        return held.promise;
      },
    });
    const first = t.runner.run(t.place, LABELS.unlink, () => api.foreshadowRemove(book.path, "b2", [{ clueId: 1, revealId: 2 }], "links"));
    expect(t.runner.busy).toBe(true);
    await expect(t.runner.run(t.place, LABELS.deleteClue, () => api.foreshadowRemove(book.path, "b2", [], "clues"))).rejects.toBe(FORESHADOW_BUSY);
    held.resolve({ result: null, undo: { id: 3 } });
    await first;
    expect(sent).toEqual(["links"]);
    expect(past()).toEqual([[3, 101]]);
    expect(t.runner.busy).toBe(false);
  });

  it("refuses an edit once the chapter's editor is closed", async () => {
    const t = setup(8);
    await expect(t.runner.run(t.place, LABELS.rename, () => Promise.reject(new Error("sent")))).rejects.toBe(CHAPTER_SWITCHED);
    expect(t.busy()).toEqual([]);
  });

  it("sends nothing when the fresh check of a reveal fails", async () => {
    const t = setup();
    const sent: string[] = [];
    installFakeIpc({
      foreshadow_chapter_registry: () => view(12),
      foreshadow_remove_reveal: () => {
        sent.push("remove");
        return { result: null, undo: { id: 1 } };
      },
    });
    const run = t.runner.run(t.place, LABELS.deleteReveal, async () => {
      const fresh = await api.foreshadowChapterRegistry(book.path, 3);
      checkReveal(fresh, 5, 11);
      return api.foreshadowRemoveReveal(book.path, fresh.session, 5);
    });
    await expect(run).rejects.toBe(REVEAL_CHANGED);
    expect(sent).toEqual([]);
    expect(past()).toEqual([]);
    expect(t.busy()).toEqual([true, false]);
  });
});
