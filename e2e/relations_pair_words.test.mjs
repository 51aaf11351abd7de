// The pair view in the author's words, in the real page against the host: a
// two-chapter book's chart numbers its two chapters only, its cursor slider
// is the theme's, an empty plan list says what a plan is and how to add one,
// a saved turn carries its words on the chart, and the opening relation of a
// pair is edited as "from the opening", not as a chapter "0". Then the pair
// view's four looks.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { invokeOk, startWithBook, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

describe("the pair view in the author's words", { timeout: 120_000 }, () => {
  let app;
  let page;
  const errors = [];
  const nav = () => page.getByRole("navigation", { name: "书籍工作区" });
  const chart = () => page.getByRole("img", { name: "关系变化" });

  before(async () => {
    ({ app, page } = await startWithBook({
      errors,
      book: { chapters: [{ title: "第一章", content: "林远初到青云门。" }, { title: "第二章", content: "林晚下山。" }] },
      section: "角色关系",
      prepare: async ({ host, bookPath }) => {
        const person = async (name) => ({ name, entityId: (await invokeOk(host, bookPath, "create_entity", { kind: "person", name })).id });
        await invokeOk(host, bookPath, "relations_edit_save", { actors: [await person("林远"), await person("林晚")], chapterId: null, label: "旧识" });
      },
    }));
    await page.getByRole("button", { name: "双人图" }).click();
    await page.getByRole("heading", { name: "林远 与 林晚" }).waitFor(WAIT);
  });

  after(() => app?.stop());

  it("numbers the written chapters and draws the cursor slider as the theme's", async () => {
    assert.deepEqual(await chart().locator(".relpair-tick").allTextContents(), ["1", "2"]);
    const slider = page.getByRole("slider", { name: "光标章次" });
    assert.equal(await slider.evaluate((el) => getComputedStyle(el).appearance), "none");
  });

  it("says what an empty plan list is for, and labels a saved turn on the chart", async () => {
    await page.getByRole("button", { name: "⋯" }).click();
    await page.getByRole("menuitem", { name: "关系计划" }).click();
    const list = page.getByRole("dialog", { name: "关系计划" });
    await list.getByText(/^还没有计划转折。/).waitFor(WAIT);
    assert.match(await list.textContent(), /点「＋计划转折」/);
    await list.getByRole("button", { name: "＋计划转折" }).click();
    const editor = page.getByRole("dialog", { name: "计划转折" });
    await editor.getByText("第 3 章", { exact: true }).waitFor(WAIT);
    await editor.getByRole("button", { name: "同盟" }).click();
    await editor.getByRole("button", { name: "保存" }).click();
    const turn = chart().locator('[data-kind="plan"][data-ordinal="3"]');
    await turn.waitFor(WAIT);
    assert.equal(await turn.locator(".relpair-marklabel").textContent(), "同盟");
    // The planned chapter is numbered in the plan area, beside the two written ones.
    assert.deepEqual(await chart().locator(".relpair-tick").allTextContents(), ["1", "2", "3"]);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "relations-pair-words", look);
    }
    await useLook(page, LOOKS[0]);
  });

  it("edits the opening relation from the opening, not from a chapter 0", async () => {
    while (await page.getByRole("dialog").count()) await page.keyboard.press("Escape");
    await nav().getByRole("button", { name: "设定", exact: true }).click();
    await page.locator(".lore-views").getByRole("button", { name: "变化" }).click();
    // A relation that never changed waits in the card's folded rows.
    const lane = page.locator('.fact-page .fact-lane[data-lane="与林晚"]');
    const folded = page.locator(".fact-page").getByText(/项资料一直没变/).first();
    await lane.or(folded).first().waitFor(WAIT);
    if (!(await lane.isVisible())) await folded.click();
    await lane.locator('.fact-bar[data-at="0"]').click();
    const pop = page.getByRole("dialog", { name: "角色关系" });
    const start = pop.getByLabel("从第几章起");
    await start.waitFor(WAIT);
    assert.equal(await start.inputValue(), "");
    assert.equal(await start.getAttribute("placeholder"), "开头");
    await pop.getByText("从开头起").waitFor(WAIT);
    assert.deepEqual(errors, []);
  });
});
