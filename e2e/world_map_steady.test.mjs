// The world page's map holds still while places are put on it: the drawn map
// keeps its scale and its place on the screen after a place is placed (though
// the card's panel opens beside it); the notice that follows leaves the zoom buttons free; the props tool
// shows its key mark with its name, in every look.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, startWithBook, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";
import { mapOf, onMap, readBoard } from "./world_steps.mjs";

const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

describe("the world map while places are placed", { timeout: 180_000 }, () => {
  let app, host, bookPath, page;
  const errors = [];
  const toolbar = () => page.getByRole("toolbar", { name: "地图工具" });

  before(async () => {
    ({ app, host, bookPath, page } = await startWithBook({ book: { file: "山河.dirad", title: "山河" }, errors }));
  });
  after(() => app?.stop());

  /** The drawn map's scale and where its top-left corner stands on the screen, to the pixel. */
  const mapState = async () => {
    const box = await mapOf(page).boundingBox();
    const [x, y] = (await mapOf(page).getAttribute("data-origin")).split(",").map(Number);
    return { zoom: await mapOf(page).getAttribute("data-zoom"), corner: [Math.round(box.x + x), Math.round(box.y + y)] };
  };

  it("keeps the drawn map's scale and place after placing, and the notice off the zoom buttons", async () => {
    await useLook(page, LOOKS[2]);
    await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "世界观", exact: true }).click();
    await page.getByRole("button", { name: /^创建空白/ }).click();
    await mapOf(page).waitFor(WAIT);
    // The map fills the space beside the list: the corner's notice would stand on its zoom buttons.
    const made = page.locator(".toast").filter({ hasText: "空白地图建好了" });
    await made.waitFor(WAIT);
    const zoom = page.getByRole("group", { name: "缩放" });
    assert.ok(!overlaps(await made.boundingBox(), await zoom.boundingBox()), "the first notice covers the zoom buttons");
    // And they work while it stands there.
    const whole = Number(await mapOf(page).getAttribute("data-zoom"));
    await zoom.getByRole("button", { name: "缩小" }).click({ timeout: 5_000 });
    assert.ok(Number(await mapOf(page).getAttribute("data-zoom")) < whole);
    await zoom.getByRole("button", { name: "全图" }).click({ timeout: 5_000 });
    await made.waitFor({ ...WAIT, state: "detached", timeout: 20_000 });
    for (const look of LOOKS) {
      await useLook(page, look);
      const close = page.getByRole("button", { name: "关上", exact: true });
      if (await close.count()) await close.click();
      const point = toolbar().getByRole("button", { name: "◎ 标地点" });
      if ((await point.getAttribute("aria-pressed")) !== "true") await point.click();
      await toolbar().getByText(/^点一下地图，放/).waitFor(WAIT);
      const before = await mapState();
      const at = await onMap(page, (await readBoard(host, bookPath)).world.map, 300, 200);
      await page.mouse.click(at.x, at.y);
      const name = `渡口${look.width}${look.theme}`;
      const field = page.getByRole("region", { name: "标地点" }).getByRole("combobox", { name: "名字" });
      await field.fill(name);
      await field.press("Enter");
      const notice = page.locator(".toast").filter({ hasText: "设定已记下" });
      await notice.waitFor(WAIT);
      await eventually(
        () => readBoard(host, bookPath),
        (s) => s.world.features.some((f) => f.role === "place" && s.cards.find((c) => c.id === f.ref?.entity)?.name === name),
        `${name} placed`,
      );
      await close.waitFor(WAIT);
      // Give the page the frames in which it used to move the map.
      await page.waitForTimeout(300);
      assert.deepEqual(await mapState(), before, look.name);
      assert.ok(!overlaps(await notice.boundingBox(), await zoom.boundingBox()), `${look.name}: the notice covers the zoom buttons`);
      await shoot(page, "world-placed", look);
      await notice.waitFor({ ...WAIT, state: "detached", timeout: 20_000 });
    }
    assert.deepEqual(errors, []);
  });

  it("draws the props tool's key mark, whatever fonts the system has", async () => {
    const props = toolbar().getByRole("button", { name: "⚿ 道具" });
    assert.equal((await props.innerText()).trim(), "道具");
    const mark = await props.locator("svg").boundingBox();
    assert.ok(mark && mark.width >= 10 && mark.height >= 10, JSON.stringify(mark));
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "world-props-tool", look);
    }
  });
});
