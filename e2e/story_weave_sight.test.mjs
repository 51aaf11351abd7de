// The story weave draws the bars of the lanes in sight when it opens, and a
// lane's bars once a scroll brings it in: a weave of 600 events on 6 lines
// in a window that shows the first line only.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startApp, WAIT } from "./app.mjs";
import { bigWeave, harness } from "./bench/weave_drag.mjs";

describe("the story weave's lanes out of sight", { timeout: 120_000 }, () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(() => app?.stop());

  it("gets its bars when a scroll brings it in", async () => {
    const page = await app.browser.newPage({
      viewport: { width: 1400, height: 900 },
    });
    const url = new URL("/weave-sight", app.host.url).href;
    await page.route(url, (route) =>
      route.fulfill({
        status: 200,
        contentType: "text/html; charset=utf-8",
        body: harness(bigWeave(600).state),
      }),
    );
    await page.goto(url);
    const frame = page.frameLocator("#f");
    const bars = (track) =>
      frame.locator(`.sw-lane[data-track="${track}"] .sw-bar`);
    await bars("track-0").first().waitFor(WAIT);
    await frame.locator('.sw-lane[data-track="track-5"]').waitFor(WAIT);
    assert.equal(
      await bars("track-5").count(),
      0,
      "the last lane, out of sight, waits for a scroll",
    );
    await frame
      .locator('.sw-lane[data-track="track-5"]')
      .scrollIntoViewIfNeeded();
    await bars("track-5").first().waitFor(WAIT);
    assert.equal(await bars("track-5").count(), await bars("track-0").count());
    await page.close();
  });
});
