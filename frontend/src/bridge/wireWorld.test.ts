import { afterEach, describe, expect, it } from "vitest";
import { installFakeIpc } from "../test/fakeIpc";
import { worldApi, type WorldBoardState, type WorldEdit } from "./wireWorld";

const held: WorldBoardState = { cards: [], draftStamp: "d0", nextId: 4, revision: 2, sim: null, stamp: "s0", world: null };
const world = { version: 4 } as unknown as NonNullable<WorldEdit["world"]>;
const edit: WorldEdit = { revision: 2, stamp: "s0", draftStamp: "d0", world, sim: null };

afterEach(() => {
  delete window.__QUILLSTEAD_IPC__;
});

describe("saving the board", () => {
  it("asks for the stamps alone and puts them on the board it holds with what it sent", async () => {
    const ipc = installFakeIpc({ world_save: () => ({ revision: 3, stamp: "s0", draftStamp: "d1" }) });
    const state = await worldApi.save("/b", held, edit);
    expect(ipc.calls[0].args).toMatchObject({ bookPath: "/b", edit, stampsOnly: true });
    expect(state).toEqual({ ...held, revision: 3, draftStamp: "d1", world, sim: null });
  });

  it("takes a whole board when the answer is one", async () => {
    const whole = { ...held, revision: 3, cards: [{ id: 4, type: "place", name: "渡口", aliases: [], source: "manual", parentId: null }], nextId: 5 };
    installFakeIpc({ world_save: () => whole });
    expect(await worldApi.save("/b", held, { ...edit, create: [{ id: 4, type: "place", name: "渡口" }] })).toEqual(whole);
  });
});
