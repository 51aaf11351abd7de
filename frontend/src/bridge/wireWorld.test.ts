import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeIpc } from "../test/fakeIpc";
import { worldApi, type WorldBoardState, type WorldEdit } from "./wireWorld";

const held: WorldBoardState = { cards: [], draftStamp: "d0", nextId: 4, revision: 2, sim: null, stamp: "s0", world: null };
const world = { version: 4 } as unknown as NonNullable<WorldEdit["world"]>;
const edit: WorldEdit = { revision: 2, stamp: "s0", draftStamp: "d0", world, sim: null };

afterEach(() => {
  delete window.__QUILLSTEAD_IPC__;
});

describe("reading the board from the test host", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    window.history.replaceState(null, "", "/");
    sessionStorage.clear();
  });

  it.each([
    ["read", () => worldApi.read("/b")],
    ["readBoard", () => worldApi.readBoard("/b")],
    ["readRoutes", () => worldApi.readRoutes("/b")],
  ])("%s sends its path as JSON text, not as a sliced Blob", async (_name, read) => {
    window.history.replaceState(null, "", "/?token=T1");
    const bodies: unknown[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (_url: string, init: RequestInit) => {
        bodies.push(init.body);
        return { ok: true, status: 200, json: async () => ({ ok: true, value: held }) };
      }),
    );
    await read();
    expect(bodies).toHaveLength(1);
    expect(typeof bodies[0]).toBe("string");
    expect(JSON.parse(bodies[0] as string).args).toMatchObject({ bookPath: "/b" });
  });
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

  it("sends only the changed shapes of a board it holds, and keeps the document it made", async () => {
    const board = {
      version: 4,
      map: {},
      eras: [],
      ties: [],
      versions: [],
      features: [
        { id: "a", points: [[1, 2]] },
        { id: "b", points: [[3, 4]] },
      ],
    };
    const moved = { ...board, features: [board.features[0], { id: "b", points: [[5, 6]] }] };
    const ipc = installFakeIpc({ world_patch: () => ({ revision: 3, stamp: "s0", draftStamp: "d0" }) });
    const before = { ...held, world: board as unknown as WorldBoardState["world"] };
    const state = await worldApi.save("/b", before, { ...edit, world: moved as unknown as WorldEdit["world"] });
    expect(ipc.calls[0].cmd).toBe("world_patch");
    expect(ipc.calls[0].args).toMatchObject({
      bookPath: "/b",
      edit: { revision: 2, stamp: "s0", draftStamp: "d0", patch: { features: { put: [{ id: "b", points: [[5, 6]] }] } }, sim: null },
    });
    expect(ipc.calls[0].args.edit).not.toHaveProperty("world");
    expect(state).toEqual({ ...before, revision: 3, world: moved });
  });

  it("sends a new place as a patch with its card, and takes the card list the answer brings", async () => {
    const board = { version: 4, map: {}, eras: [], ties: [], versions: [], features: [] };
    const point = { id: "p1", shape: "point", ref: { entity: 4 }, points: [[5, 6]] };
    const made = { ...board, features: [point] } as unknown as WorldEdit["world"];
    const card = { id: 4, type: "place" as const, name: "渡口" };
    const listed = [{ ...card, aliases: [], source: "manual", parentId: null }];
    const ipc = installFakeIpc({ world_patch: () => ({ revision: 3, stamp: "s1", draftStamp: "d0", cards: listed, nextId: 5 }) });
    const before = { ...held, world: board as unknown as WorldBoardState["world"] };
    const state = await worldApi.save("/b", before, { ...edit, world: made, create: [card] });
    expect(ipc.calls.map((c) => c.cmd)).toEqual(["world_patch"]);
    expect(ipc.calls[0].args.edit).toEqual({ revision: 2, stamp: "s0", draftStamp: "d0", patch: { features: { put: [point] } }, sim: null, create: [card] });
    expect(state).toEqual({ ...before, revision: 3, stamp: "s1", cards: listed, nextId: 5, world: made });
  });

  it("sends an undo that takes a card back as a patch too, and a new picture whole", async () => {
    const board = { version: 4, map: {}, eras: [], ties: [], versions: [], features: [{ id: "p1", points: [[5, 6]] }] };
    const emptied = { ...board, features: [] } as unknown as WorldEdit["world"];
    const card = { id: 4, type: "place" as const, name: "渡口" };
    const ipc = installFakeIpc({
      world_patch: () => ({ revision: 4, stamp: "s2", draftStamp: "d0", cards: [], nextId: 5 }),
      world_save: () => ({ revision: 5, stamp: "s2", draftStamp: "d0" }),
    });
    const before = { ...held, world: board as unknown as WorldBoardState["world"] };
    await worldApi.save("/b", before, { ...edit, world: emptied, remove: [card] });
    expect(ipc.calls[0].args.edit).toMatchObject({ patch: { features: { remove: ["p1"] } }, remove: [card] });
    await worldApi.save("/b", before, { ...edit, world: emptied, image: { id: "i1", data: "data:image/png;base64," } });
    expect(ipc.calls.map((c) => c.cmd)).toEqual(["world_patch", "world_save"]);
  });

  it("gives a document made before the routes came those of the board it holds, else asks the host to keep them", async () => {
    const route = { key: "links:1-2:road", points: [[1, 2]] };
    const lean = { version: 4, map: {}, eras: [], ties: [], features: [{ id: "a", points: [[1, 2]] }], versions: [{ id: "v1", ties: [] }] };
    const moved = { ...lean, features: [{ id: "a", points: [[3, 4]] }] } as unknown as WorldEdit["world"];
    const whole = { ...lean, versions: [{ id: "v1", ties: [], routes: [route] }] } as unknown as WorldBoardState["world"];
    const ipc = installFakeIpc({
      world_patch: () => ({ revision: 3, stamp: "s0", draftStamp: "d0" }),
      world_save: () => ({ revision: 3, stamp: "s0", draftStamp: "d0" }),
    });
    // The held board has the routes by now: the step goes out as a patch and the page keeps them.
    const state = await worldApi.save("/b", { ...held, world: whole }, { ...edit, world: moved });
    expect(ipc.calls[0].cmd).toBe("world_patch");
    expect(state.world?.versions[0].routes).toEqual([route]);
    // Neither has them: a whole save asks the host to keep the stored ones.
    await worldApi.save(
      "/b",
      { ...held, world: lean as unknown as WorldBoardState["world"] },
      { ...edit, world: { ...moved!, eras: [{ id: "e1" }] } as WorldEdit["world"] },
    );
    expect(ipc.calls[1]).toMatchObject({ cmd: "world_save", args: { keepRoutes: true } });
    await worldApi.save("/b", { ...held, world: whole }, { ...edit, world: { ...moved!, eras: [{ id: "e1" }] } as WorldEdit["world"] });
    expect(ipc.calls[2].args).not.toHaveProperty("keepRoutes");
    expect((ipc.calls[2].args.edit as WorldEdit).world?.versions[0].routes).toEqual([route]);
  });
});
