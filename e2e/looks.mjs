// The four ways the page is looked at: light and dark, at the usual window and
// at the smallest one the desktop program allows. A test that covers how the
// page looks runs once for each.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { WAIT } from "./app.mjs";

export const LOOKS = [
  { name: "light 1400×900", theme: "light", width: 1400, height: 900 },
  { name: "dark 1400×900", theme: "dark", width: 1400, height: 900 },
  { name: "light 960×640", theme: "light", width: 960, height: 640 },
  { name: "dark 960×640", theme: "dark", width: 960, height: 640 },
];

/**
 * Sizes `page` and sets the system colour scheme, which the page follows while
 * the book's theme setting is "auto" (the default), and waits for the colours to settle.
 */
export async function useLook(page, look) {
  await page.setViewportSize({ width: look.width, height: look.height });
  await page.emulateMedia({ colorScheme: look.theme });
  await page.waitForFunction((theme) => document.documentElement.dataset.theme === theme, look.theme, WAIT);
  // The controls fade to the new colours; a shot taken mid-fade shows them half dimmed. Only running
  // animations that end are waited for (a pulse or a paused one never does), and never past 2 s.
  await page.evaluate(() =>
    Promise.race([
      Promise.all(
        document
          .getAnimations()
          .filter((a) => a.playState === "running" && Number.isFinite(a.effect?.getComputedTiming().endTime))
          .map((a) => a.finished.catch(() => undefined)),
      ),
      new Promise((resolve) => setTimeout(resolve, 2000)),
    ]),
  );
}


/**
 * The companion's launcher waits inside the book's rail, so that no page's control lies under it,
 * and covers none of the rail's buttons nor `controls` (locators, of the page or its frames) at `look`.
 */
export async function assertLauncherClear(page, look, controls) {
  const launcher = await page.getByRole("button", { name: "打开 AI vu" }).boundingBox();
  const rail = page.getByRole("navigation", { name: "书籍工作区" });
  const within = await rail.boundingBox();
  assert.ok(
    launcher.x >= within.x && launcher.x + launcher.width <= within.x + within.width,
    `at ${look.name} the launcher ${JSON.stringify(launcher)} stands outside the rail ${JSON.stringify(within)}`,
  );
  for (const control of [...(await rail.getByRole("button").all()), ...controls]) {
    const box = await control.boundingBox();
    if (!box) continue;
    const apart =
      box.x + box.width <= launcher.x ||
      launcher.x + launcher.width <= box.x ||
      box.y + box.height <= launcher.y ||
      launcher.y + launcher.height <= box.y;
    assert.ok(apart, `at ${look.name} the launcher ${JSON.stringify(launcher)} covers ${control} ${JSON.stringify(box)}`);
  }
}

/**
 * Saves a screenshot under $QUILLSTEAD_SHOTS (when set) as `<name>-<look>.png`,
 * for a person to look at; tests never compare them.
 */
export async function shoot(page, name, look) {
  const dir = process.env.QUILLSTEAD_SHOTS;
  if (!dir) return;
  await mkdir(dir, { recursive: true });
  const tag = `${look.theme}-${look.width}x${look.height}`;
  await page.screenshot({ path: path.join(dir, `${name}-${tag}.png`) });
}
