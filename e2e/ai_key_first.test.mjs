// Without an API key the page says so before anything else: "验证并保存" with
// an empty field names what is missing, and an AI action asks for the key
// before it estimates or quotes a price; once a key is saved the action goes
// on to its estimate and confirmation as usual.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startWithBook, WAIT } from "./app.mjs";
import { isInvokeOf } from "./browser.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const KEY = "sk-e2e-first-4b2d71";
const CHAPTERS = [{ title: "第一章 雪夜", content: "苏白下山那天，林照送到山门。\n雪落了一夜，青云宗的钟响了三回。" }];
const EMPTY_KEY = "请先输入 API Key，再验证并保存。";

describe("the key comes first", { timeout: 180_000 }, () => {
  let app, server, page;
  const errors = [];
  // The AI commands the page sent, in order.
  const sent = [];

  const dialog = () => page.getByRole("dialog", { name: "配置 AI 服务" });
  const confirmation = () => page.getByRole("dialog", { name: "确认 AI 操作" });

  before(async () => {
    ({ app, page } = await startWithBook({ book: { chapters: CHAPTERS }, errors, server: { model: true } }));
    ({ server } = app);
    page.on("request", (request) => {
      for (const cmd of ["ai_estimate", "ai_save_key", "ai_start"]) if (isInvokeOf(request, cmd)) sent.push(cmd);
    });
    await page.setViewportSize({ width: 1400, height: 900 });
  });
  after(() => app?.stop());

  it("says the key is missing when 验证并保存 is pressed with an empty field", async () => {
    await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "设置", exact: true }).click();
    await page.getByRole("button", { name: "配置", exact: true }).click();
    const field = dialog().getByPlaceholder("输入 API Key");
    for (const typed of ["", "   "]) {
      await field.fill(typed);
      await dialog().getByRole("button", { name: "验证并保存" }).click();
      await dialog().getByRole("alert").filter({ hasText: EMPTY_KEY }).waitFor(WAIT);
      assert.equal(await field.getAttribute("aria-invalid"), "true");
    }
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "ai-key-empty", look);
    }
    await page.setViewportSize({ width: 1400, height: 900 });
    // Typing takes the line away; nothing was sent anywhere.
    await field.pressSequentially("sk");
    await dialog().getByText(EMPTY_KEY).waitFor({ ...WAIT, state: "detached" });
    assert.deepEqual(sent, []);
    assert.deepEqual(await server.requests(), []);
    await dialog().getByRole("button", { name: "取消" }).click();
    await dialog().waitFor({ ...WAIT, state: "detached" });
  });

  it("asks for the key before the quick start and the range dialog estimate, then goes on to the price", async () => {
    await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "写作", exact: true }).click();
    const start = page.getByRole("button", { name: "让 AI 整理设定" });
    const range = page.getByRole("button", { name: "整理范围" });
    for (const button of [start, range]) {
      await button.click();
      await dialog().getByText("验证通过后会继续整理设定。").waitFor(WAIT);
      await dialog().getByText("尚未配置 API Key。").waitFor(WAIT);
      assert.equal(await confirmation().count(), 0);
      assert.deepEqual(sent, [], "no estimate before the key");
      await dialog().getByRole("button", { name: "稍后再说" }).click();
      await dialog().waitFor({ ...WAIT, state: "detached" });
      assert.deepEqual(sent, [], "no estimate after the key was put off");
    }

    await start.click();
    await dialog().getByPlaceholder("输入 API Key").fill(KEY);
    await dialog().getByRole("button", { name: "验证并保存" }).click();
    await dialog().waitFor({ ...WAIT, state: "detached" });
    await confirmation().waitFor(WAIT);
    await confirmation().getByText(/^¥|免费/).first().waitFor(WAIT);
    assert.deepEqual(sent, ["ai_save_key", "ai_estimate"]);
    await confirmation().getByRole("button", { name: "取消" }).click();
    await confirmation().waitFor({ ...WAIT, state: "detached" });
    assert.ok(!sent.includes("ai_start"));
    assert.deepEqual(errors, []);
  });
});
