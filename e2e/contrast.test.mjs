// Every page of the window, light and dark, shows its text at a readable
// contrast: 4.5:1 for text and 3:1 for large text, against what stands behind it;
// the story weave's frame too.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startWithBook, WAIT } from "./app.mjs";
import { lowContrastText } from "./contrast.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const CHAPTERS = [
  { title: "第一章 雪夜", content: "苏白下山那天，林照送到山门。\n雪落了一夜，青云宗的钟响了三回。" },
  { title: "第二章 渡口", content: "渡口的船家认得苏白。\n他说青云宗的人每年冬天都从这里过江。" },
];

// The rail's pages of a book, by their button and the view they show.
const BOOK_PAGES = [
  ["首页", "home"],
  ["写作", "write"],
  ["设定", "lore"],
  ["伏笔", "tools"],
  ["人物出场", "overview"],
  ["角色关系", "relations"],
  ["世界观", "world"],
  ["梗词库", "memes"],
  ["设置", "settings"],
];

const report = (low) => low.map((l) => `${l.ratio}:1 < ${l.need} "${l.text}" ${l.color} on ${l.background} (${l.where})`).join("\n");

describe("the contrast of the text of every page", { timeout: 240_000 }, () => {
  let app, page;
  const errors = [];

  before(async () => {
    ({ app, page } = await startWithBook({ book: { chapters: CHAPTERS }, errors }));
  });
  after(() => app?.stop());

  /** Waits for the page to settle in `look`, shoots it as `name` and answers its low-contrast text. */
  const measure = async (name, look) => {
    await useLook(page, look);
    await page.waitForFunction(() => !document.querySelector("[role=tabpanel]:not([hidden]) .tab-wait"), null, WAIT);
    await shoot(page, `contrast-${name}`, look);
    const { low, measured } = await lowContrastText(page);
    // The rail alone holds ten lines: fewer means the walk saw nothing of the page.
    assert.ok(measured >= 8, `${name} (${look.name}): only ${measured} text nodes measured`);
    return low;
  };

  it("keeps every rail page of a book readable, light and dark, at both sizes", async () => {
    const rail = page.locator(".rail-spaces, .rail-foot");
    // The write page's status and catalogue first: the count and the save state show once the text is saved.
    await page.getByRole("textbox", { name: "章节正文" }).click();
    await page.keyboard.type("江上起了雾。");
    await page.getByText("已保存").first().waitFor(WAIT);
    const failures = [];
    for (const [name, view] of BOOK_PAGES) {
      await rail.getByRole("button", { name, exact: true }).click();
      await page.locator(`[role=tabpanel]:not([hidden])[data-view="${view}"]`).waitFor(WAIT);
      for (const look of LOOKS) {
        const low = await measure(view, look);
        if (low.length) failures.push(`${name} (${look.name}):\n${report(low)}`);
      }
    }
    assert.equal(failures.join("\n\n"), "");
    assert.deepEqual(errors, []);
  });

  it("keeps the story weave's toolbar and reading zone readable, light and dark", async () => {
    await page.locator(".rail-spaces").getByRole("button", { name: "故事脉络", exact: true }).click();
    const frame = await (await page.locator('iframe[title="故事脉络"]:visible').elementHandle()).contentFrame();
    await frame.locator(".weave-reading .rd-empty").waitFor(WAIT);
    const failures = [];
    for (const look of LOOKS.filter((l) => l.width === 1400)) {
      await useLook(page, look);
      await shoot(page, "contrast-weave", look);
      for (const zone of [".weave-toolbar", ".weave-reading"]) {
        const { low, measured } = await lowContrastText(frame, zone);
        assert.ok(measured >= 2, `${zone} (${look.name}): only ${measured} text nodes measured`);
        if (low.length) failures.push(`${zone} (${look.name}):\n${report(low)}`);
      }
    }
    assert.equal(failures.join("\n\n"), "");
  });

  it("keeps the welcome page and an import's review readable, light and dark, at both sizes", async () => {
    const { page: welcome, errors: welcomeErrors } = await app.openWelcome();
    page = welcome;
    const failures = [];
    for (const look of LOOKS) {
      const low = await measure("welcome", look);
      if (low.length) failures.push(`首页 (${look.name}):\n${report(low)}`);
    }
    const chooser = page.waitForEvent("filechooser", WAIT);
    await page.getByRole("button", { name: /^导入旧稿/ }).click();
    const text = "第一章 风起\n\u3000\u3000他走了。\n    她来了。\n第二章 雨落\n\t雨下了一夜。\n";
    await (await chooser).setFiles({ name: "缩进.txt", mimeType: "text/plain", buffer: Buffer.from(text) });
    await page.locator(".import-note").waitFor(WAIT);
    for (const look of LOOKS) {
      const low = await measure("import", look);
      if (low.length) failures.push(`导入 (${look.name}):\n${report(low)}`);
    }
    assert.equal(failures.join("\n\n"), "");
    assert.deepEqual(welcomeErrors, []);
  });
});
