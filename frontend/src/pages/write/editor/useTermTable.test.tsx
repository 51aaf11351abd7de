import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Prefs } from "../../../bridge/api";
import { installFakeIpc, settle, type Handler } from "../../../test/fakeIpc";
import { openFixtureBook, s } from "../../../test/storeFixture";
import type { TermTable } from "./termCompletion";
import { useTermTable, type TermTableInputs } from "./useTermTable";

let root: Root | null = null;
let read: () => TermTable | null = () => null;

function Probe(props: TermTableInputs) {
  read = useTermTable(props);
  return null;
}

const inputs = (savedRevision: number): TermTableInputs => ({
  bookPath: "/books/长河.dirad",
  draftId: 1,
  chapterId: 11,
  chapterOrder: [10, 11],
  savedRevision,
});

async function render(props: TermTableInputs) {
  await act(async () => {
    root!.render(<Probe {...props} />);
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
    expect(offered()).toEqual(["林中客", "林远"]);
    await render(inputs(1));
    expect(offered()).toEqual(["林中客", "林远"]);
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
