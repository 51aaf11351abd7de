// A drag on the world page saves the moved shape alone: two cards dragged
// onto the map while the first save is held back by the network, then one
// moved again; each step goes out as a patch, in order, over the stamps the
// one before answered, and the board ends as the page shows it.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, invokeOk, startWithBook, WAIT } from "./app.mjs";
import { dragTo, onMap as onMapAt, readBoard } from "./world_steps.mjs";

const BLANK = {
  version: 4,
  map: {
    width: 1000,
    height: 640,
    base: {
      kind: "drawn",
      style: "sketch",
      seed: 1,
      imageId: null,
      frame: null,
      opacity: 1,
    },
    icons: [],
  },
  eras: [{ id: "e1", title: "开始", weaveFactIds: [] }],
  ties: [],
  features: [],
  versions: [],
};

describe("saving a drag on the world page", { timeout: 180_000 }, () => {
  let app;
  let host;
  let bookPath;
  let page;
  const errors = [];
  const sent = [];
  const sizes = [];
  let holdNext = false;

  const board = () => readBoard(host, bookPath);
  const onMap = async (x, y) => onMapAt(page, (await board()).world.map, x, y);
  const cardList = () => page.getByRole("complementary", { name: "设定卡" });
  const listed = (name) =>
    cardList().getByRole("button", { name: new RegExp(`^${name}`) });
  const pointOf = (state, name) => {
    const id = state.cards.find((c) => c.name === name)?.id;
    return state.world?.features.find(
      (f) => f.role === "place" && f.ref?.entity === id,
    )?.points[0];
  };
  // The map may move a little under the pointer while a save's notice shows.
  const near = (p, [x, y]) =>
    p !== undefined && Math.abs(p[0] - x) < 40 && Math.abs(p[1] - y) < 40;

  before(async () => {
    ({ app, host, bookPath, page } = await startWithBook({
      book: { file: "关山.dirad", title: "关山" },
      errors,
      prepare: async ({ host, bookPath }) => {
        for (const name of ["京城", "渡口"])
          await invokeOk(host, bookPath, "create_entity", {
            kind: "place",
            name,
          });
        const s = await invokeOk(host, bookPath, "world_read", {
          editor: true,
        });
        const edit = {
          revision: s.revision,
          stamp: s.stamp,
          draftStamp: s.draftStamp,
          world: BLANK,
          sim: null,
        };
        await invokeOk(host, bookPath, "world_save", { edit });
      },
    }));
    // The board's saves are noted, and one is held back on its way when asked.
    await page.route("**/ipc/invoke", async (route) => {
      const body = route.request().postDataBuffer()?.toString() ?? "";
      const cmd = /"cmd":"(world_save|world_patch)"/.exec(body)?.[1];
      if (cmd) {
        sent.push(cmd);
        sizes.push(body.length);
        if (holdNext) {
          holdNext = false;
          await new Promise((resolve) => setTimeout(resolve, 2_000));
        }
      }
      await route.continue();
    });
  });
  after(async () => {
    await app?.stop();
  });

  it("sends each drag as a patch, in order, while the save before it is slow", async () => {
    await page
      .getByRole("navigation", { name: "书籍工作区" })
      .getByRole("button", { name: "世界观", exact: true })
      .click();
    await page.getByRole("img", { name: "地图" }).waitFor(WAIT);
    const start = (await board()).revision;

    holdNext = true;
    await dragTo(page, listed("京城"), await onMap(300, 200));
    await eventually(
      () => sent.length,
      (n) => n === 1,
      "the first save went out",
    );
    await dragTo(page, listed("渡口"), await onMap(600, 400));
    const both = await eventually(
      board,
      (s) =>
        near(pointOf(s, "京城"), [300, 200]) &&
        near(pointOf(s, "渡口"), [600, 400]),
      "both placed",
    );
    assert.equal(both.revision, start + 2);

    await dragTo(page, listed("京城"), await onMap(500, 300));
    const moved = await eventually(
      board,
      (s) => near(pointOf(s, "京城"), [500, 300]),
      "京城 moved",
    );
    assert.equal(moved.revision, start + 3);
    assert.ok(near(pointOf(moved, "渡口"), [600, 400]));
    assert.equal(moved.world.features.length, 2);
    assert.deepEqual(sent, ["world_patch", "world_patch", "world_patch"]);
    await page
      .getByText(/另一个窗口改过/)
      .waitFor({ state: "detached", timeout: 1_000 });
    assert.deepEqual(errors, []);
  });

  it("sends a new place as a patch carrying its card, not the whole board", async () => {
    const before = await board();
    const from = sent.length;
    await page.getByLabel("新地点名").fill("白马寺");
    await page.getByRole("button", { name: "标上图" }).click();
    const at = await onMap(200, 500);
    await page.mouse.click(at.x, at.y);
    const made = await eventually(
      board,
      (s) => near(pointOf(s, "白马寺"), [200, 500]),
      "白马寺 placed",
    );
    assert.equal(made.revision, before.revision + 1);
    assert.equal(made.cards.length, before.cards.length + 1);
    assert.deepEqual(sent.slice(from), ["world_patch"]);
    // The point and its card alone: far less than the board it joins.
    assert.ok(sizes.at(-1) < 4_000, `${sizes.at(-1)} bytes sent`);
    // The page holds the new card: it is listed and chosen.
    await listed("白马寺").waitFor(WAIT);
    assert.deepEqual(errors, []);
  });
});
