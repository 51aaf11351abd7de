// The world board's back end through the real host: a board made on a fresh
// book, saved with new cards and a picture, undone and redone, a stale save
// refused, and the board read in both forms, also after the host restarts.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startHost } from "./host.mjs";

const STALE = "另一个窗口改过地图、设定或推演，未覆盖。请重新读取后核对。";
const TOUCHED = "新建的卡又有了改动，不能连同地图一起撤销。";
const PICTURE = `data:image/png;base64,${Buffer.from("not really a png, never decoded").toString("base64")}`;

function board(imageId, icons = []) {
  return {
    version: 4,
    map: {
      width: 1000,
      height: 640,
      base: imageId
        ? { kind: "image", style: "sketch", seed: 3, imageId, frame: { x: 0, y: 0, width: 1000, height: 640 }, opacity: 1 }
        : { kind: "drawn", style: "sketch", seed: 3, imageId: null, frame: null, opacity: 1 },
      icons,
    },
    eras: [{ id: "e1", title: "故事开始", weaveFactIds: [] }],
    ties: [],
    features: [],
    versions: [],
  };
}

describe("the world board through the host", { timeout: 120_000 }, () => {
  let base;
  let host;
  let bookPath;

  const call = (cmd, args = {}) => host.invoke("main", cmd, { bookPath, activeDraftId: 1, ...args });
  async function ok(cmd, args) {
    const answer = await call(cmd, args);
    assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer).slice(0, 500)}`);
    return answer.value;
  }
  const editOf = (state, changes) => ({
    revision: state.revision,
    stamp: state.stamp,
    draftStamp: state.draftStamp,
    world: state.world,
    sim: state.sim,
    ...changes,
  });
  const save = (edit) => ok("world_save", { edit });

  before(async () => {
    base = await mkdtemp(path.join(os.tmpdir(), "qs-world-"));
    host = await startHost({ base });
    bookPath = path.join(base, "documents", "长夜.dirad");
    const made = await host.invoke("main", "create_book", { path: bookPath, title: "长夜" });
    assert.equal(made.ok, true, JSON.stringify(made));
  });
  after(async () => {
    await host?.stop();
    await rm(base, { recursive: true, force: true });
  });

  it("saves, undoes, redoes, refuses a stale page and reads both forms", async () => {
    const person = (await ok("create_entity", { kind: "person", name: "林远" })).id;
    const empty = await ok("world_read", { editor: true });
    assert.deepEqual([empty.revision, empty.world, empty.sim, empty.nextId], [0, null, null, person + 1]);

    // A map with two new cards on it and a picture as its base.
    const made = [
      { id: person + 1, type: "place", name: "渡口" },
      { id: person + 2, type: "faction", name: "青云门" },
    ];
    const withCards = await save(
      editOf(empty, {
        world: board("pic-1", [{ entity: person + 1, icon: "port" }]),
        create: made,
        image: { id: "pic-1", data: PICTURE },
      }),
    );
    assert.equal(withCards.revision, 1);
    assert.deepEqual(
      withCards.cards.map((c) => c.name),
      ["林远", "渡口", "青云门"],
    );
    assert.equal(await ok("world_image", { id: "pic-1" }), PICTURE);

    // A page still holding the first read is refused, and nothing moves.
    const stale = await call("world_save", { edit: editOf(empty, { world: board(null) }) });
    assert.deepEqual(stale, { ok: false, error: STALE });
    assert.deepEqual(await ok("world_read", { editor: true }), withCards);

    // Undo takes the cards away with the map; redo brings both back.
    const undone = await save(editOf(withCards, { world: null, remove: made }));
    assert.deepEqual([undone.revision, undone.world, undone.cards.length], [2, null, 1]);
    const redone = await save(editOf(undone, { world: withCards.world, restore: made }));
    assert.equal(redone.revision, 3);
    assert.deepEqual(redone.world, withCards.world);
    assert.equal(redone.cards.length, 3);

    // Once the author touched a card, the undo of its making is refused.
    const card = await ok("get_entity", { entityId: person + 1 });
    await ok("save_entity", { entityId: person + 1, entity: { ...card, notes: "江边的渡口" }, draftId: 1, expectedFields: card.fields });
    const touched = await ok("world_read", { editor: true });
    const undo = await call("world_save", { edit: editOf(touched, { world: null, remove: made }) });
    assert.deepEqual(undo, { ok: false, error: TOUCHED });

    // The reduced view, after a restart too.
    await host.stop();
    host = await startHost({ base: path.join(base, "again") });
    const opened = await host.invoke("main", "open_book", { path: bookPath });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    const view = await ok("world_read");
    assert.deepEqual(Object.keys(view).sort(), ["cards", "revision", "stamp", "world"]);
    assert.equal(view.revision, 3);
    assert.deepEqual(view.world, withCards.world);
    assert.equal(view.stamp, touched.stamp);
  });
});
