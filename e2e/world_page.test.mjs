// The world page in the real front end against the real host: 世界观 opened
// from the rail, a blank map started, two places recorded (their names typed
// through the input method) and placed by clicking the map, a road drawn
// between them, undone and redone, a second era in which the road goes by
// water, a picture as the background, and everything found again after the
// host restarts; screenshots in the four looks.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, invokeOk, startWithBook, WAIT } from "./app.mjs";
import { assertLauncherClear, LOOKS, shoot, useLook } from "./looks.mjs";
import { onMap, reopenAfterRestart, typeComposed } from "./world_steps.mjs";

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
    const at = await onMap(page, (await board()).world.map, x, y);
    await page.mouse.click(at.x, at.y);
  }
  const placeIn = (state, name) => {
    const card = state.cards.find((c) => c.name === name);
    return state.world?.features.find((f) => f.role === "place" && f.ref?.entity === card?.id)?.points[0];
  };

  async function recordPlace(name, letters, x, y) {
    const field = cardList().getByRole("textbox", { name: "新地点名" });
    await typeComposed(page, field, letters, name);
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
    // An empty map opens with the point tool.
    await toolbar().getByText("点一下地图，放第一个地点。").waitFor(WAIT);
    // The map alone fills the page's right side now.
    for (const look of [LOOKS[0], LOOKS[2]]) {
      await useLook(page, look);
      await assertLauncherClear(page, look, [page.getByRole("group", { name: "缩放" })]);
    }
    await useLook(page, LOOKS[0]);
    const made = await board();
    assert.equal(made.revision, 1);
    assert.deepEqual(
      made.world.eras.map((e) => e.title),
      ["故事开始"],
    );

    await recordPlace("渡口", ["d", "du", "duk"], 200, 300);
    // The second with the point tool: a click on the map opens the form for that spot.
    await toolbar().getByRole("button", { name: "◎ 标地点" }).click();
    await toolbar().getByText("点一下地图，放一个地点。").waitFor(WAIT);
    await clickMap(700, 260);
    const spot = page.getByRole("region", { name: "标地点" });
    // The name field suggests the existing names.
    const name = spot.getByRole("combobox", { name: "名字" });
    await typeComposed(page, name, ["q", "qing"], "青石镇");
    assert.equal(await name.inputValue(), "青石镇");
    await name.press("Enter");
    await page.locator(".toast").filter({ hasText: "设定已记下" }).waitFor(WAIT);
    await eventually(board, (s) => placeIn(s, "青石镇") !== undefined, "青石镇 placed");
    const placed = await board();
    assert.deepEqual(
      placed.cards.filter((c) => c.type === "place").map((c) => c.name),
      ["渡口", "青石镇"],
    );
    const [x1, y1] = placeIn(placed, "渡口");
    assert.ok(Math.abs(x1 - 200) < 3 && Math.abs(y1 - 300) < 3, `渡口 at ${x1},${y1}`);

    await toolbar().getByRole("button", { name: "⌁ 路线" }).click();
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

    // A second era, and the road switched to water from it on.
    const eras = page.getByRole("navigation", { name: "时代" });
    await eras.getByRole("button", { name: "＋ 时代" }).click();
    await eras.getByRole("textbox", { name: "时代名" }).fill("乱世");
    await eras.getByRole("button", { name: "接在最后" }).click();
    const two = await eventually(board, (s) => s.world.eras.length === 2, "a second era");
    await eras.getByRole("button", { name: "乱世" }).and(page.locator('[aria-pressed="true"]')).waitFor(WAIT);
    await toolbar().getByRole("button", { name: "看图" }).click();
    await clickMap(450, 280);
    const panel = page.getByRole("region", { name: "路线" });
    await panel.getByRole("heading", { name: "渡口 — 青石镇" }).waitFor(WAIT);
    await panel.getByText("走得通").waitFor(WAIT);
    await panel.getByRole("button", { name: "水路" }).click();
    const water = await eventually(board, (s) => s.world.ties.some((t) => t.mode === "water"), "the road by water");
    await panel.getByRole("button", { name: "水路" }).and(page.locator('[aria-pressed="true"]')).waitFor(WAIT);
    const [first, second] = two.world.eras.map((e) => e.id);
    const modeIn = (era) => {
      const at = (id) => water.world.eras.findIndex((e) => e.id === id);
      return water.world.ties
        .filter((t) => at(t.since) <= at(era) && (t.until == null || at(era) < at(t.until)))
        .map((t) => t.mode);
    };
    assert.deepEqual([modeIn(first), modeIn(second)], [["road"], ["water"]]);

    // A picture as the background; a file that is no picture is refused first.
    const picker = toolbar().locator('input[type="file"]');
    await picker.setInputFiles({ name: "说明.txt", mimeType: "text/plain", buffer: Buffer.from("不是图") });
    await page.getByText("请选择 24 MB 以内的 PNG、JPEG、WebP、GIF 或 BMP 图片。").first().waitFor(WAIT);
    const png = await page.screenshot({ clip: { x: 0, y: 0, width: 300, height: 150 } });
    await picker.setInputFiles({ name: "山河.png", mimeType: "image/png", buffer: png });
    const pictured = await eventually(board, (s) => s.world.map.base.kind === "image", "the picture as background");
    const frame = pictured.world.map.base.frame;
    assert.deepEqual(frame, { x: 0, y: 70, width: 1000, height: 500 });
    const stored = await invokeOk(host, bookPath, "world_image", { id: pictured.world.map.base.imageId });
    assert.ok(stored.startsWith("data:image/png;base64,"));

    for (const look of LOOKS) {
      await useLook(page, look);
      await map().waitFor(WAIT);
      await shoot(page, "world-page", look);
    }
    assert.deepEqual(errors, []);
  });

  it("finds the map again after the host restarts", async () => {
    ({ host, page } = await reopenAfterRestart({ app, host, bookPath, page, errors }));
    const eras = page.getByRole("navigation", { name: "时代" });
    await eras.getByRole("button", { name: "乱世" }).and(page.locator('[aria-pressed="true"]')).waitFor(WAIT);
    for (const name of ["渡口", "青石镇"]) {
      await cardList().getByRole("button", { name: new RegExp(`^${name}`) }).filter({ hasText: "已在图上" }).waitFor(WAIT);
    }
    assert.deepEqual(errors, []);
  });
});
