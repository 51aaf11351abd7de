// Steps the world page's end-to-end files share: where map units land on the
// screen, typing a name through the input method, and reopening the page
// after the host restarts with the board unchanged.
import assert from "node:assert/strict";
import { eventually, inputMethod, invokeOk, steadyBox, WAIT } from "./app.mjs";

export const readBoard = (host, bookPath) => invokeOk(host, bookPath, "world_read", { editor: true });
export const mapOf = (page) => page.getByRole("img", { name: "地图" });

/** The screen position of map units (x, y) through the view the canvas shows, wherever it was zoomed or moved to. */
export async function onMap(page, map, x, y) {
  const box = await mapOf(page).boundingBox();
  const k = Number(await mapOf(page).getAttribute("data-zoom"));
  const origin = await mapOf(page).getAttribute("data-origin");
  if (origin) {
    const [ox, oy] = origin.split(",").map(Number);
    return { x: box.x + ox + x * k, y: box.y + oy + y * k };
  }
  const { width, height } = map;
  return { x: box.x + (box.width - width * k) / 2 + x * k, y: box.y + (box.height - height * k) / 2 + y * k };
}

/** Clicks a field (selecting what it holds, with `replace`) and types `text` into it by composing `letters` first. */
export async function typeComposed(page, field, letters, text, { replace = false } = {}) {
  await field.click();
  if (replace) await field.press("Control+A");
  const ime = await inputMethod(page);
  await ime.compose(...letters);
  await ime.choose(text);
  await ime.detach();
}

/** Restarts the host, opens 世界观 again and checks the board came back as it was. */
export async function reopenAfterRestart({ app, host, bookPath, page, errors }) {
  const before = await readBoard(host, bookPath);
  await page.close();
  const again = await app.restartHost();
  const reopened = await app.openPage({ errors, ready: "书籍工作区" });
  await reopened.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "世界观", exact: true }).click();
  await mapOf(reopened).waitFor(WAIT);
  const after = await readBoard(again, bookPath);
  assert.equal(after.revision, before.revision);
  assert.deepEqual(after.world, before.world);
  return { host: again, page: reopened, before, after };
}

/** Drags with the mouse from the middle of `from` (a locator) to the screen position `to`, in steps, past the 4-pixel click slack. */
export async function dragTo(page, from, to) {
  // The element may be drawn again, or still moving, between being found and being measured.
  const box = await steadyBox(from, "nothing to drag: the element has no box that holds still");
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 12, box.y + box.height / 2 + 6, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 10 });
  await page.mouse.up();
}
