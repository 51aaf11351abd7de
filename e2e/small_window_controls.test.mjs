// At the smallest window, light and dark, the floating controls keep clear of
// the buttons: the story weave's help button over none of its toolbar's buttons,
// the weave's open inspector over none of its zones' tools, and neither a help
// button nor the price question over the event page's or god mode's header.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startWithBook, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";
import { DAY, saveWeaveFacts, weaveFact, weaveOf } from "./weave_steps.mjs";

const LINES = Array.from({ length: 30 }, (_, i) => `第${i + 1}段，江上起了雾，船家说雾散之前不开船，林照坐在岸边等着，一直等到天亮。`).join("\n");
const overlap = (a, b) => Math.max(0, Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x)) * Math.max(0, Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y));

describe("the floating controls at the small window", { timeout: 180_000 }, () => {
  let app, page;
  const errors = [];

  before(async () => {
    ({ app, page } = await startWithBook({ book: { file: "小窗.dirad", title: "小窗", chapters: [{ title: "第一章", content: LINES }] },
      errors,
      server: { model: true },
      key: "sk-e2e-small-window-5b7e",
      prepare: ({ host, bookPath }) => saveWeaveFacts(host, bookPath, [weaveFact("e1", "渡口夜谈", 2 * DAY, 6 * DAY)]),
    }));
  });
  after(() => app?.stop());

  for (const look of LOOKS.filter((l) => l.width === 960)) {
    it(`keeps the help button off the weave's buttons and the inspector off its tools (${look.name})`, async () => {
      await useLook(page, look);
      const rail = page.getByRole("navigation", { name: "书籍工作区" });
      await rail.getByRole("button", { name: "写作", exact: true }).click();
      const editor = page.locator(".tab-panel:not([hidden])").getByRole("textbox", { name: "章节正文" });
      await editor.locator("p").first().waitFor(WAIT);
      await shoot(page, "small-write", look);

      const weave = weaveOf(page);
      await weave.open();
      const help = await page.getByRole("button", { name: "故事脉络说明" }).boundingBox();
      const buttons = weave.frame().locator("#weave-toolbar button:visible");
      await weave.frame().getByRole("button", { name: "从正文篇章导入" }).waitFor(WAIT);
      const covered = [];
      for (let i = 0; i < (await buttons.count()); i++) {
        const box = await buttons.nth(i).boundingBox();
        if (box && overlap(help, box) > 0) covered.push(await buttons.nth(i).textContent());
      }
      await shoot(page, "small-weave", look);
      assert.deepEqual(covered, [], `the help button ${JSON.stringify(help)} lies over buttons`);

      await weave.frame().locator('.sw-bar[data-fact="e1"]').click();
      await weave.backFromEventPage();
      const inspector = weave.frame().locator("#weave-inspector");
      await inspector.waitFor({ state: "visible", ...WAIT });
      const panel = await inspector.boundingBox();
      const tools = weave.frame().locator("#weave-deck header button:visible");
      const under = [];
      for (let i = 0; i < (await tools.count()); i++) {
        const box = await tools.nth(i).boundingBox();
        if (box && overlap(panel, box) > 0) under.push((await tools.nth(i).getAttribute("aria-label")) ?? (await tools.nth(i).textContent()));
      }
      await shoot(page, "small-weave-inspector", look);
      assert.ok((await tools.count()) >= 4, "the zones' tools were not found");
      assert.deepEqual(under, [], "the inspector lies over the zones' tools");

      // The event page and god mode bring headers of their own: the help button gives them the room.
      await weave.frame().locator('.sw-bar[data-fact="e1"]').click();
      await weave.eventPage().waitFor({ state: "visible", ...WAIT });
      await page.getByRole("button", { name: "故事脉络说明" }).waitFor({ state: "detached", ...WAIT });
      await weave.eventPage().getByRole("button", { name: "上帝模式 · 为当前场景推演节拍" }).click();
      await weave.god().waitFor(WAIT);
      await shoot(page, "small-weave-god", look);
      assert.equal(await page.getByRole("button", { name: "故事脉络说明" }).count(), 0, "the help button lies over god mode");
      // The price question stands by what asked, not over god mode's header: first from the set-up's
      // start; then, the route kept, god mode asks again for the open beat as it comes back.
      if (look.theme === "light") {
        await weave.god().getByRole("combobox", { name: "总拍数" }).selectOption("4");
        await weave.god().getByRole("textbox", { name: "起点" }).fill("夜到渡口");
        await weave.god().getByRole("textbox", { name: "终点" }).fill("船到对岸");
        await weave.god().getByRole("button", { name: "生成第 2 拍候选" }).click();
      }
      const approval = page.getByRole("dialog", { name: "确认 AI 操作" });
      await approval.waitFor(WAIT);
      const head = await weave.god().locator(".gm-head").boundingBox();
      const asked = await approval.boundingBox();
      await shoot(page, "small-weave-god-price", look);
      assert.equal(overlap(asked, head), 0, `the price question ${JSON.stringify(asked)} lies over god mode's header ${JSON.stringify(head)}`);
      await approval.getByRole("button", { name: "取消" }).click();
      await approval.waitFor({ state: "detached", ...WAIT });
      await weave.god().getByRole("button", { name: "返回事件" }).click();
      await weave.backFromEventPage();
      await page.getByRole("button", { name: "故事脉络说明" }).waitFor(WAIT);
      assert.deepEqual(errors, []);
    });
  }
});
