// Guided tours against the real page: the bubble keeps clear of the page's own
// buttons, names where the help button really is, and gives way to a modal dialog.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { createNovel, startApp, WAIT } from "./app.mjs";

/** The page's controls (outside the bubble) that the bubble's box overlaps, by their text. */
function coveredControls(page) {
  return page.evaluate(() => {
    const bubble = document.querySelector(".tour-bubble").getBoundingClientRect();
    return [...document.querySelectorAll("button, a[href], input, select, textarea")]
      .filter((el) => !el.closest(".tour-bubble") && el.getClientRects().length > 0)
      .filter((el) => {
        const r = el.getBoundingClientRect();
        return r.left < bubble.right && bubble.left < r.right && r.top < bubble.bottom && bubble.top < r.bottom;
      })
      .map((el) => el.textContent.trim() || el.getAttribute("aria-label"));
  });
}

describe("guided tours", { timeout: 180_000 }, () => {
  let app;

  before(async () => {
    app = await startApp();
  });

  after(() => app?.stop());

  for (const [width, height] of [
    [1400, 900],
    [960, 640],
  ]) {
    it(`keeps the welcome bubbles off the page's buttons at ${width}×${height}`, async () => {
      const { page, errors } = await app.openWelcome({ tours: "on" });
      await page.setViewportSize({ width, height });
      const bubble = page.locator(".tour-bubble");
      await bubble.waitFor(WAIT);
      for (const title of ["开始一部新作品", "导入旧稿"]) {
        await page.getByRole("dialog", { name: title }).waitFor(WAIT);
        assert.deepEqual(await coveredControls(page), [], title);
        const box = await bubble.boundingBox();
        assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height, JSON.stringify(box));
        if (title === "导入旧稿") {
          // The help button stands beside the studio's name, not in a corner.
          assert.equal(await bubble.locator(".tour-note").textContent(), "以后想再看，点“砚川”旁边的问号。");
          await bubble.getByRole("button", { name: "知道了" }).click();
        } else {
          await bubble.getByRole("button", { name: "下一步" }).click();
        }
      }
      await bubble.waitFor({ ...WAIT, state: "detached" });
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  it("keeps every step clear of the page's buttons with a recent book listed, at both sizes", async () => {
    const { page, errors } = await app.openWelcome();
    await createNovel(page, app.host, "旧河", "旧河.dirad");
    const rail = page.getByRole("navigation", { name: "书籍工作区" });
    await rail.getByRole("button", { name: /旧河/ }).first().click();
    await page.getByRole("menuitem", { name: "关闭这本书" }).click();
    await page.getByRole("region", { name: "最近作品" }).getByRole("button", { name: /旧河/ }).first().waitFor(WAIT);
    for (const [width, height] of [
      [1400, 900],
      [960, 640],
    ]) {
      await page.setViewportSize({ width, height });
      await page.getByRole("button", { name: "本页说明" }).click();
      const bubble = page.locator(".tour-bubble");
      await bubble.waitFor(WAIT);
      const titles = [];
      for (;;) {
        const title = await bubble.locator(".tour-head strong").textContent();
        titles.push(title);
        assert.deepEqual(await coveredControls(page), [], `${title} at ${width}×${height}`);
        const next = bubble.getByRole("button", { name: "下一步" });
        if ((await next.count()) === 0) break;
        await next.click();
        await page.waitForFunction((before) => document.querySelector(".tour-bubble strong")?.textContent !== before, title);
      }
      assert.deepEqual(titles.slice(0, 3), ["开始一部新作品", "导入旧稿", "最近作品"]);
      assert.equal(await bubble.locator(".tour-note").textContent(), "以后想再看，点“砚川”旁边的问号。");
      await bubble.getByRole("button", { name: "知道了" }).click();
      await bubble.waitFor({ ...WAIT, state: "detached" });
    }
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("shows the write page's tour at the smallest window beside the page, off the rail and the companion's launcher", async () => {
    const made = await app.openWelcome();
    await createNovel(made.page, app.host, "小窗", "小窗.dirad");
    await made.page.close();
    const errors = [];
    const page = await app.openPage({ tours: "on", errors, ready: "书籍工作区" });
    await page.setViewportSize({ width: 960, height: 640 });
    const rail = page.getByRole("navigation", { name: "书籍工作区" });
    await rail.getByRole("button", { name: "写作", exact: true }).click();
    const editor = page.locator(".tab-panel:not([hidden])").getByRole("textbox", { name: "章节正文" });
    await editor.waitFor(WAIT);
    await editor.pressSequentially("江上起了雾。");
    // The launcher waits where it hides no text: not over the chapter, not over the rail's buttons.
    const launcher = await page.getByRole("button", { name: "打开 AI vu" }).boundingBox();
    const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    assert.ok(!overlaps(launcher, await editor.boundingBox()), `the launcher ${JSON.stringify(launcher)} lies over the text`);
    for (const button of await rail.getByRole("button").all()) {
      const box = await button.boundingBox();
      assert.ok(!box || !overlaps(launcher, box), `the launcher lies over the rail's ${await button.textContent()}`);
    }
    const railBox = await rail.boundingBox();
    const bubble = page.locator(".tour-bubble");
    await bubble.waitFor(WAIT);
    const titles = [];
    for (;;) {
      const title = await bubble.locator(".tour-head strong").textContent();
      titles.push(title);
      const box = await bubble.boundingBox();
      assert.ok(box.x >= railBox.x + railBox.width, `${title} stands over the rail: ${JSON.stringify(box)}`);
      assert.ok(!overlaps(box, launcher), `${title} hides the launcher`);
      const next = bubble.getByRole("button", { name: "下一步" });
      if ((await next.count()) === 0) break;
      await next.click();
      await page.waitForFunction((before) => document.querySelector(".tour-bubble strong")?.textContent !== before, title);
    }
    assert.deepEqual([titles[0], titles.at(-1)], ["章节列表", "字数与显示设置"]);
    assert.ok(titles.includes("让 AI 续写"), titles.join(" → "));
    await bubble.getByRole("button", { name: "知道了" }).click();
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("hides behind the mentions dialog; Escape closes the dialog, then the tour", async () => {
    const { page, errors } = await app.openWelcome();
    await createNovel(page, app.host, "长河", "长河.dirad");
    await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "设定", exact: true }).click();
    await page.getByText("还没有设定").waitFor(WAIT);
    await page.getByRole("button", { name: "+ 人物" }).click();
    await page.getByRole("button", { name: "设定页说明" }).click();
    const bubble = page.getByRole("dialog", { name: "找设定" });
    await bubble.waitFor(WAIT);
    assert.equal(await bubble.locator(".tour-count").textContent(), "1/3");
    // At the smallest window the new card's row hugs the search field: the bubble stands past it.
    await page.setViewportSize({ width: 960, height: 640 });
    await page.waitForFunction(() => {
      const b = document.querySelector(".tour-bubble")?.getBoundingClientRect();
      return b && b.right <= 960 && b.bottom <= 640;
    });
    assert.deepEqual(await coveredControls(page), []);

    await page.locator(".lore-pane").getByRole("button", { name: /^(全书提到 \d+ 次|查看全书提及)$/ }).click();
    const mentions = page.getByRole("dialog", { name: /的全书提及$/ });
    await mentions.waitFor(WAIT);
    await bubble.waitFor({ ...WAIT, state: "hidden" });

    await page.keyboard.press("Escape");
    await mentions.waitFor({ ...WAIT, state: "detached" });
    await bubble.waitFor(WAIT);
    assert.equal(await bubble.locator(".tour-count").textContent(), "1/3");

    await page.keyboard.press("Escape");
    await page.locator(".tour-bubble").waitFor({ ...WAIT, state: "detached" });
    assert.deepEqual(errors, []);
    await page.close();
  });
});
