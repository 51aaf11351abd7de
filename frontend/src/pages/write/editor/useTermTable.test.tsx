import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Prefs } from "../../../bridge/api";
import { installFakeIpc, settle, type Handler } from "../../../test/fakeIpc";
import { openFixtureBook, s } from "../../../test/storeFixture";
import type { TermTable } from "./termCompletion";
import { FRAME_WAIT_MS } from "./afterFrame";
import { useTermTable, type TermTableInputs } from "./useTermTable";

let root: Root | null = null;
let read: () => TermTable | null = () => null;

function Probe(props: TermTableInputs) {
  read = useTermTable(props);
  return null;
}

const inputs = (savedRevision: number, ready = true): TermTableInputs => ({
  bookPath: "/books/长河.dirad",
  draftId: 1,
  chapterId: 11,
  chapterOrder: [10, 11],
  savedRevision,
  ready,
});

/** Past the next frame and the task after it, where the first read starts. */
const nextFrame = () => new Promise((resolve) => setTimeout(resolve, FRAME_WAIT_MS + 50));

/** Renders, then lets the effects' reads scheduled after the frame run and answer. */
async function render(props: TermTableInputs) {
  await act(async () => {
    root!.render(<Probe {...props} />);
    await settle(20);
  });
  await act(async () => {
    await nextFrame();
    await settle(20);
  });
}

function backEnd(index: Handler) {
  return installFakeIpc({
    list_entities: () => [
      { id: 1, type: "person", name: "林远", aliases: [], source: "manual", parentId: null },
      { id: 2, type: "person", name: "林中客", aliases: [], source: "manual", parentId: null },
    ],
    term_completion_index: index,
  });
}

beforeEach(() => {
  openFixtureBook();
  root = createRoot(document.createElement("div"));
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

const offered = () =>
  read()
    ?.suggest("林")
    .map((x) => x.term);

describe("the editor's term table", () => {
  it("reads the whole index once, then only the saved chapter, keeping the others' counts", async () => {
    const ipc = backEnd(({ chapterId }) =>
      chapterId === undefined ? { counts: { 10: { 林中客: 2 }, 11: { 林远: 1 } }, facts: [] } : { counts: { 11: { 林远: 5 } }, facts: [] },
    );
    await render(inputs(0));
    expect(offered()).toEqual(["林中客", "林远"]);
    await render(inputs(1));
    expect(offered()).toEqual(["林远", "林中客"]);
    expect(ipc.calls.filter((c) => c.cmd === "term_completion_index").map((c) => c.args.chapterId)).toEqual([undefined, 11]);
  });

  it("works with an empty index when the first read fails, and keeps the counts when a refresh fails", async () => {
    let fail = true;
    backEnd(({ chapterId }) => {
      if (fail) throw "数据库忙";
      if (chapterId !== undefined) throw "数据库忙";
      return { counts: { 10: { 林中客: 1 } }, facts: [] };
    });
    await render(inputs(0));
    expect(offered()).toEqual(["林远", "林中客"]);
    fail = false;
    await act(async () => {
      s().cardSaved("/books/长河.dirad");
      await settle(20);
    });
    await act(async () => {
      await nextFrame();
      await settle(20);
    });
    expect(offered()).toEqual(["林中客", "林远"]);
    await render(inputs(1));
    expect(offered()).toEqual(["林中客", "林远"]);
  });

  it("reads nothing until the page is ready, then after its frame, and not again when it reloads", async () => {
    const ipc = backEnd(() => ({ counts: { 10: { 林中客: 2 } }, facts: [] }));
    await render(inputs(0, false));
    expect(ipc.commands()).not.toContain("term_completion_index");
    expect(ipc.commands()).not.toContain("list_entities");
    await act(async () => {
      root!.render(<Probe {...inputs(0, true)} />);
      await settle(20);
    });
    // Not in the same turn as the frame that shows the page.
    expect(ipc.commands()).not.toContain("term_completion_index");
    await render(inputs(0, true));
    expect(offered()).toEqual(["林中客", "林远"]);
    // A reload of the catalogue makes the page briefly not ready; the index is not read again.
    await render(inputs(0, false));
    await render(inputs(0, true));
    expect(ipc.calls.filter((c) => c.cmd === "term_completion_index")).toHaveLength(1);
    expect(offered()).toEqual(["林中客", "林远"]);
  });

  it("drops a read that was scheduled when the page goes before its frame", async () => {
    const ipc = backEnd(() => ({ counts: {}, facts: [] }));
    await act(async () => {
      root!.render(<Probe {...inputs(0, true)} />);
      await settle(5);
    });
    act(() => root!.unmount());
    root = null;
    await nextFrame();
    expect(ipc.commands()).not.toContain("term_completion_index");
  });

  it("builds the table when a keystroke first asks for it, once per index and chapter", async () => {
    backEnd(() => ({ counts: { 10: { 林中客: 2 } }, facts: [] }));
    // A table maps the chapters' order once as it is built: these orders count the tables built.
    let built = 0;
    const counted = (ids: number[]) =>
      Object.assign(ids, {
        map(...args: Parameters<number[]["map"]>) {
          built += 1;
          return Array.prototype.map.apply(ids, args);
        },
      });
    const first = counted([10, 11]);
    await render({ ...inputs(0), chapterId: 10, chapterOrder: first });
    expect(built).toBe(0);
    expect(offered()).toEqual(["林中客", "林远"]);
    expect(offered()).toEqual(["林中客", "林远"]);
    expect(built).toBe(1);
    await render({ ...inputs(0), chapterId: 11, chapterOrder: counted([11, 10]) });
    expect(built).toBe(1);
    // The counts of chapter 10 come after chapter 11 now, so they no longer rank.
    expect(offered()).toEqual(["林远", "林中客"]);
    expect(built).toBe(2);
  });

  it("never asks while the preference is off", async () => {
    const ipc = backEnd(() => ({ counts: {}, facts: [] }));
    act(() => s().setPrefs({ ...(s().prefs as Prefs), termCompletion: false }));
    await render(inputs(0));
    await render(inputs(1));
    expect(read()).toBeNull();
    expect(ipc.commands()).not.toContain("term_completion_index");
  });
});
