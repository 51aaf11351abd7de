// The world page in the real front end against the real host: 世界观 opened
// from the rail, a blank map started, two places recorded (their names typed
// through the input method) and placed by clicking the map, a road drawn
// between them, undone and redone, and everything found again after the host
// restarts; screenshots in the four looks.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, inputMethod, invokeOk, startWithBook, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

describe("the world page", { timeout: 180_000 }, () => {
  let app;
  let host;
  let bookPath;
  let page;
  const errors = [];

  const board = () => invokeOk(host, bookPath, "world_read", { editor: true });
  const map = () => page.getByRole("img", { name: "地图" });
  const toolbar = () => page.getByRole("toolbar", { name: "地图工具" });
  const cardList = () => page.getByRole("complementary", { name: "设定卡" });
  const rail = () => page.getByRole("navigation", { name: "书籍工作区" });

  /** Clicks the map at map units (x, y) through the view the canvas shows. */
  async function clickMap(x, y) {
    const box = await map().boundingBox();
    const k = Number(await map().getAttribute("data-zoom"));
    const { width, height } = (await board()).world.map;
    const ox = (box.width - width * k) / 2;
    const oy = (box.height - height * k) / 2;
    await page.mouse.click(box.x + ox + x * k, box.y + oy + y * k);
  }
  const placeIn = (state, name) => {
    const card = state.cards.find((c) => c.name === name);
    return state.world?.features.find((f) => f.role === "place" && f.ref?.entity === card?.id)?.points[0];
  };

  async function recordPlace(name, letters, x, y) {
    const field = cardList().getByRole("textbox", { name: "新地点名" });
    await field.click();
    const ime = await inputMethod(page);
    await ime.compose(...letters);
    await ime.choose(name);
    await ime.detach();
    assert.equal(await field.inputValue(), name);
    await field.press("Enter");
    await toolbar().getByText(`点地图放「${name}」`).waitFor(WAIT);
    await clickMap(x, y);
    await eventually(board, (s) => placeIn(s, name) !== undefined, `${name} placed`);
  }

  before(async () => {
    ({ app, host, bookPath, page } = await startWithBook({ book: { file: "山河.dirad", title: "山河" }, errors }));
  });
  after(async () => {
    await app?.stop();
  });

  it("starts a blank map, places two places and draws a road, with undo and redo", async () => {
    await rail().getByRole("button", { name: "世界观", exact: true }).click();
    await page.getByRole("heading", { name: "先有一张地图" }).waitFor(WAIT);
    await page.getByRole("button", { name: /^创建空白/ }).click();
    await map().waitFor(WAIT);
    const made = await board();
    assert.equal(made.revision, 1);
    assert.deepEqual(
      made.world.eras.map((e) => e.title),
      ["故事开始"],
    );

    await recordPlace("渡口", ["d", "du", "duk"], 200, 300);
    await recordPlace("青石镇", ["q", "qing"], 700, 260);
    const placed = await board();
    assert.deepEqual(
      placed.cards.filter((c) => c.type === "place").map((c) => c.name),
      ["渡口", "青石镇"],
    );
    const [x1, y1] = placeIn(placed, "渡口");
    assert.ok(Math.abs(x1 - 200) < 3 && Math.abs(y1 - 300) < 3, `渡口 at ${x1},${y1}`);

    await toolbar().getByRole("button", { name: "画路线" }).click();
    await clickMap(200, 300);
    await clickMap(700, 260);
    const roads = await eventually(board, (s) => s.world.ties.length === 1, "a road");
    const [road] = roads.world.ties;
    assert.equal(road.kind, "links");
    assert.equal(road.mode, "road");
    const line = roads.world.features.find((f) => f.role === "route");
    assert.equal(line.ref.tie, road.id);

    await toolbar().getByRole("button", { name: "撤销" }).click();
    await eventually(board, (s) => s.world.ties.length === 0 && !s.world.features.some((f) => f.role === "route"), "the road undone");
    await toolbar().getByRole("button", { name: "重做" }).click();
    const again = await eventually(board, (s) => s.world.ties.length === 1, "the road redone");
    assert.equal(again.world.ties[0].id, road.id);

    // Undoing the second place takes its new card away too; redoing brings it back.
    await toolbar().getByRole("button", { name: "撤销" }).click();
    await toolbar().getByRole("button", { name: "撤销" }).click();
    await eventually(board, (s) => !s.cards.some((c) => c.name === "青石镇"), "青石镇 undone");
    await toolbar().getByRole("button", { name: "重做" }).click();
    await toolbar().getByRole("button", { name: "重做" }).click();
    await eventually(board, (s) => s.cards.some((c) => c.name === "青石镇") && s.world.ties.length === 1, "both redone");
    await toolbar().getByRole("button", { name: "撤销" }).and(page.locator(":not([disabled])")).waitFor(WAIT);

    for (const look of LOOKS) {
      await useLook(page, look);
      await map().waitFor(WAIT);
      await shoot(page, "world-page", look);
    }
    assert.deepEqual(errors, []);
  });

  it("finds the map again after the host restarts", async () => {
    const before = await board();
    await page.close();
    host = await app.restartHost();
    page = await app.openPage({ errors, ready: "书籍工作区" });
    await rail().getByRole("button", { name: "世界观", exact: true }).click();
    await map().waitFor(WAIT);
    const after = await board();
    assert.equal(after.revision, before.revision);
    assert.deepEqual(after.world, before.world);
    for (const name of ["渡口", "青石镇"]) {
      await cardList().getByRole("button", { name: new RegExp(`^${name}`) }).filter({ hasText: "已在图上" }).waitFor(WAIT);
    }
    assert.deepEqual(errors, []);
  });
});
