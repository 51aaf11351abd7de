import { beforeEach, describe, expect, it } from "vitest";
import type { Patch } from "../../bridge/wireFacts";
import { deferred, installFakeIpc } from "../../test/fakeIpc";
import { book, drafts, openFixtureBook, s } from "../../test/storeFixture";
import { followFactScope, redoFacts, sendPatch, undoFacts } from "./factRunner";
import { factUndo } from "./undoStacks";
import { row } from "./testRows";

const edit = (value: string): Patch => ({ facts: [{ before: row(), after: row({ value }) }], plans: [] });
const inverse = (p: Patch): Patch => ({ facts: p.facts.map((d) => ({ before: d.after, after: d.before })).reverse(), plans: [] });

beforeEach(() => {
  openFixtureBook();
  followFactScope();
  factUndo.follow("reset");
  followFactScope();
});

describe("running fact edits", () => {
  it("keeps the answered inverse as the undo step and the restore's answer as the redo step", async () => {
    const ipc = installFakeIpc({ facts_edit: ({ patch }) => inverse(patch as Patch), facts_restore: ({ patch }) => inverse(patch as Patch) });
    const cards = s().loreVersion;
    expect(await sendPatch(1, edit("金丹"), "已移动「金丹」")).toBe(true);
    expect(s().toast?.text).toBe("已移动「金丹」");
    expect(s().loreVersion).toBe(cards + 1);
    expect(await undoFacts()).toBe(true);
    expect(s().toast?.text).toBe("已撤销设定变化");
    expect(await redoFacts()).toBe(true);
    const restores = ipc.calls.filter((c) => c.cmd === "facts_restore").map((c) => (c.args.patch as Patch).facts[0].after?.value);
    expect(restores).toEqual(["筑基", "金丹"]);
    expect(ipc.calls[0].args).toMatchObject({ bookPath: book.path, draftId: 1, activeDraftId: 1 });
  });

  it("drops an answer that arrives after the draft changed, and empties the stacks", async () => {
    const late = deferred<Patch>();
    installFakeIpc({ facts_edit: () => late.promise });
    const cards = s().loreVersion;
    const running = sendPatch(1, edit("金丹"), "已移动「金丹」");
    await new Promise((r) => setTimeout(r, 0));
    s().setDraftState({ drafts, currentDraftId: 2 });
    late.resolve(edit("x"));
    expect(await running).toBe(false);
    followFactScope();
    expect(factUndo.sizes()).toEqual({ undo: 0, redo: 0 });
    expect(s().loreVersion).toBe(cards);
    expect(s().loreMoving).toBeNull();
  });

  it("shows a refusal, hands it to the editor and leaves the stacks as they were", async () => {
    installFakeIpc({ facts_edit: () => Promise.reject("这项内容已经改动，请重新打开后再试") });
    let told = "";
    expect(await sendPatch(1, edit("金丹"), "x", (text) => (told = text))).toBe(false);
    expect(told).toBe("这项内容已经改动，请重新打开后再试");
    expect(s().toast?.text).toBe("这项内容已经改动，请重新打开后再试");
    expect(factUndo.sizes()).toEqual({ undo: 0, redo: 0 });
  });

  it("lets the toast of an older edit undo nothing once a newer edit was made", async () => {
    const ipc = installFakeIpc({ facts_edit: ({ patch }) => inverse(patch as Patch), facts_restore: ({ patch }) => inverse(patch as Patch) });
    await sendPatch(1, edit("金丹"), "first");
    const olderUndo = s().toast!.action!;
    await sendPatch(1, edit("元婴"), "second");
    olderUndo.run();
    await new Promise((r) => setTimeout(r, 0));
    expect(ipc.commands().filter((c) => c === "facts_restore")).toEqual([]);
    expect(factUndo.sizes()).toEqual({ undo: 2, redo: 0 });
  });

  it("refuses an edit for a draft that is not the one open", async () => {
    const ipc = installFakeIpc({ facts_edit: ({ patch }) => inverse(patch as Patch) });
    expect(await sendPatch(2, edit("金丹"), "x")).toBe(false);
    expect(ipc.commands()).toEqual([]);
  });
});
