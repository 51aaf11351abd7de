// The world page draws a board read without its kept versions' routes and
// fills them in after: with the routes' answer held back on its way, a drag
// (a patch) and a new era (a whole save) made meanwhile leave the stored
// routes as they were; the held answer, of an older board by then, is dropped
// and the routes are read again, after which the kept look is offered.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, invokeOk, startWithBook, WAIT } from "./app.mjs";
import { dragTo, onMap as onMapAt, readBoard } from "./world_steps.mjs";

const ROUTES = [
  { key: "links:1-2:road", points: [[100.5, 100], [500, 300.25], [900, 500]] },
  { key: "links:2-3:water", points: [[10, 10], [20, 20]] },
];

const BOARD = {
  version: 4,
  map: { width: 1000, height: 640, base: { kind: "drawn", style: "sketch", seed: 1, imageId: null, frame: null, opacity: 1 }, icons: [] },
  eras: [{ id: "e1", title: "开始", weaveFactIds: [] }],
  ties: [],
  features: [],
  versions: [{ id: "v1", era: "e1", title: "旧样子", ties: [], routes: ROUTES }],
};

describe("a world board drawn before its kept routes are read", { timeout: 180_000 }, () => {
  let app;
  let host;
  let bookPath;
  let page;
  const errors = [];
  const asked = [];
  let release;
  const held = new Promise((resolve) => (release = resolve));

  const board = () => readBoard(host, bookPath);

  before(async () => {
    ({ app, host, bookPath, page } = await startWithBook({
      book: { file: "旧路.dirad", title: "旧路" },
      errors,
      prepare: async ({ host, bookPath }) => {
        await invokeOk(host, bookPath, "create_entity", { kind: "place", name: "京城" });
        const s = await invokeOk(host, bookPath, "world_read", { editor: true });
        const edit = { revision: s.revision, stamp: s.stamp, draftStamp: s.draftStamp, world: BOARD, sim: null };
        await invokeOk(host, bookPath, "world_save", { edit });
      },
    }));
    // The first routes answer waits until the test lets it go; the board's saves are noted.
    await page.route("**/ipc/invoke", async (route) => {
      const body = route.request().postDataBuffer()?.toString() ?? "";
      const cmd = /"cmd":"(world_read_routes|world_save|world_patch)"/.exec(body)?.[1];
      if (cmd) asked.push(cmd);
      if (cmd === "world_read_routes" && asked.filter((c) => c === cmd).length === 1) {
        const response = await route.fetch();
        await held;
        await route.fulfill({ response });
        return;
      }
      await route.continue();
    });
  });
  after(async () => {
    release?.();
    await app?.stop();
  });

  it("keeps the stored routes through a patch and a whole save, then offers the kept look", async () => {
    await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "世界观", exact: true }).click();
    await page.getByRole("img", { name: "地图" }).waitFor(WAIT);
    await eventually(() => asked.includes("world_read_routes"), (yes) => yes, "the routes asked for");
    const start = (await board()).revision;
    const eras = page.getByRole("navigation", { name: "时代" });
    // The kept look waits for its routes.
    assert.equal(await eras.getByRole("button", { name: /留着/ }).count(), 0);

    // A drag goes out as a patch.
    const list = page.getByRole("complementary", { name: "设定卡" });
    await dragTo(page, list.getByRole("button", { name: /^京城/ }), await onMapAt(page, BOARD.map, 300, 200));
    await eventually(board, (s) => s.revision === start + 1, "the place saved");
    // A new era changes the eras: the whole document goes out.
    await eras.getByRole("button", { name: "＋ 时代" }).click();
    await eras.getByRole("textbox", { name: "时代名" }).fill("乱世");
    await eras.getByRole("button", { name: "接在最后" }).click();
    const two = await eventually(board, (s) => s.world.eras.length === 2, "a second era");
    assert.deepEqual(asked.filter((c) => c !== "world_read_routes"), ["world_patch", "world_save"]);
    assert.deepEqual(two.world.versions, BOARD.versions);
    assert.equal(two.world.features.length, 1);

    // The held answer is of the first board: dropped, and the routes are read again.
    release();
    await eventually(() => asked.filter((c) => c === "world_read_routes").length, (n) => n >= 2, "the routes asked again");
    await eras.getByRole("button", { name: "开始" }).click();
    await eras.getByRole("button", { name: "留着 1 份以前的" }).click();
    await eras.getByRole("button", { name: "旧样子" }).waitFor(WAIT);
    assert.deepEqual((await board()).world.versions, BOARD.versions);
    assert.deepEqual(errors, []);
  });
});
