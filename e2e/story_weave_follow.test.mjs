// The story weave follows the window's look while its tab is in the
// background, so a tab shown again never flashes the old one.
import { describe, it } from "node:test";
import { WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";
import { weaveBook, weaveOf } from "./weave_steps.mjs";

describe("the story weave's look in a background tab", { timeout: 180_000 }, () => {
  const book = weaveBook({ file: "脉络随行.dirad", title: "脉络随行" });
  const weave = () => weaveOf(book.page);
  /** The theme of the weave's frame, shown or not. */
  const frameTheme = () => book.page.locator('iframe[title="故事脉络"]').evaluate((frame) => frame.contentDocument?.documentElement.dataset.theme ?? null);
  const waitForFrameTheme = (theme) =>
    book.page.waitForFunction(
      (want) => document.querySelector('iframe[title="故事脉络"]')?.contentDocument?.documentElement.dataset.theme === want,
      theme,
      WAIT,
    );

  it("takes the dark and the light look while another tab is shown", async () => {
    const page = book.page;
    await useLook(page, LOOKS[0]);
    await weave().open();
    await waitForFrameTheme("light");
    await weave().rail().getByRole("button", { name: "设定", exact: true }).click({ modifiers: ["Control"] });
    await page.locator('[role=tabpanel]:not([hidden])[data-view="lore"]').waitFor(WAIT);
    for (const look of [LOOKS[1], LOOKS[0], LOOKS[3]]) {
      await useLook(page, look);
      await waitForFrameTheme(look.theme).catch(async (error) => {
        throw new Error(`the hidden weave stayed ${await frameTheme()} in the ${look.name} look: ${error.message}`);
      });
    }
    await page.getByRole("tab").filter({ hasText: "故事脉络" }).click();
    await weave().saveLabel().waitFor(WAIT);
    await shoot(page, "story-weave-shown-again", LOOKS[3]);
  });
});
