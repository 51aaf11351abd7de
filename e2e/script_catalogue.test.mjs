// The screenplay page's catalogue walked as an author would, against the real
// back end: on a blank screenplay draft the author writes a line twice (so an
// earlier version is kept), adds two episodes, renames one, drags it to the
// front, renumbers the titles, deletes an episode and takes the deletion
// back, and puts the first version back from the history; every step is
// checked in the book as well. The page is shot in the four looks.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { commandOk, eventually, startWithBook, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const FIRST = "雨夜，客栈。";
const SECOND = "雨夜，客栈里没有人。";

describe("the screenplay page's catalogue, walked through", { timeout: 240_000 }, () => {
  let app, host, bookPath, page, draft;
  const errors = [];

  before(async () => {
    ({ app, host, bookPath } = await startWithBook({
      book: { chapters: [{ title: "第一章", content: "江上起了雾。" }] },
      section: null,
      prepare: async ({ host, bookPath }) => {
        draft = await commandOk(host, "draft_create", { bookPath, activeDraftId: 1, title: "渡口", blank: true, copyDirad: false });
        await commandOk(host, "draft_set_current", { bookPath, activeDraftId: 1, draftId: draft });
      },
    }));
    page = await app.openPage({ errors, ready: "书籍工作区", section: "写作" });
    await page.getByRole("combobox", { name: "切换稿件" }).selectOption(String(draft));
    await panel().waitFor(WAIT);
  });

  after(() => app?.stop());

  const panel = () => page.getByRole("complementary", { name: "分集和场次" });
  const title = (text) => panel().locator(".catalogue-title", { hasText: new RegExp(`^${text}$`) });
  const menuEntry = (name) => page.getByRole("menuitem", { name, exact: true });
  const notice = (text) => page.locator(".toast[role=status]", { hasText: text });
  const line = () => page.locator(".script-line input").first();
  const stored = async () =>
    (await commandOk(host, "list_volumes", { bookPath, activeDraftId: draft })).flatMap((v) => v.chapters);
  const storedTitles = async () => (await stored()).map((c) => c.title);
  const shownTitles = () => panel().locator(".catalogue-title").allTextContents();
  const waitForTitles = (want, what) =>
    eventually(
      async () => [await shownTitles(), await storedTitles()],
      ([shown, kept]) => JSON.stringify(shown) === JSON.stringify(want) && JSON.stringify(kept) === JSON.stringify(want),
      what,
    );
  const openMenu = async (episode) => {
    await panel().getByRole("button", { name: `${episode}：更多操作`, exact: true }).click();
  };
  const saved = () => page.locator(".script-save", { hasText: "已保存" }).waitFor(WAIT);

  it("shows the draft's catalogue: its title, the format, the one blank episode and the footer", async () => {
    await panel().getByText("渡口", { exact: true }).waitFor(WAIT);
    await panel().getByText("短剧", { exact: true }).waitFor(WAIT);
    await title("第1集").waitFor(WAIT);
    for (const name of ["智能排列集数", "+ 新的一集", "导出整稿…", "回到小说稿"]) await panel().getByRole("button", { name, exact: true }).waitFor(WAIT);
    await panel().getByText("整稿 0 字").waitFor(WAIT);
  });

  it("writes a line twice, so that the first version is kept", async () => {
    await line().fill(FIRST);
    await saved();
    await eventually(
      () => stored(),
      (list) => list[0].wordCount > 0,
      "the first text stored",
    );
    await line().fill(SECOND);
    await saved();
    await panel().getByText(/^整稿 \d+ 字$/).waitFor(WAIT);
  });

  it("adds two episodes; the last is opened", async () => {
    await panel().getByRole("button", { name: "+ 新的一集" }).click();
    await title("第2集").waitFor(WAIT);
    await panel().getByRole("button", { name: "+ 新的一集" }).click();
    await waitForTitles(["第1集", "第2集", "第3集"], "three episodes");
    await page.locator(".script-episode-head h2", { hasText: "第3集" }).waitFor(WAIT);
  });

  it("renames an episode from its menu", async () => {
    await openMenu("第3集");
    await menuEntry("改集名…").click();
    const dialog = page.getByRole("dialog", { name: "改集名" });
    await dialog.getByLabel("集名").fill("第3集 渡口");
    await dialog.getByRole("button", { name: "保存" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    await waitForTitles(["第1集", "第2集", "第3集 渡口"], "the renamed episode");
    await page.locator(".script-episode-head h2", { hasText: "第3集 渡口" }).waitFor(WAIT);
  });

  it("drags an episode to the front, and the notice names the move", async () => {
    await title("第3集 渡口").dragTo(title("第1集"), { targetPosition: { x: 10, y: 2 } });
    await notice("已把「第3集 渡口」移到「第1集」之前").waitFor(WAIT);
    await waitForTitles(["第3集 渡口", "第1集", "第2集"], "the order after the drop");
  });

  it("renumbers the titles to the new order", async () => {
    await panel().getByRole("button", { name: "智能排列集数" }).click();
    const dialog = page.getByRole("dialog", { name: "智能排列集数" });
    const list = dialog.getByRole("list", { name: "改名清单" });
    await list.waitFor(WAIT);
    assert.deepEqual(await list.locator("li").allTextContents(), ["第3集 渡口 → 第1集 渡口", "第1集 → 第2集", "第2集 → 第3集"]);
    await dialog.getByRole("button", { name: "确认改名" }).click();
    await notice("已更新 3 个剧集标题").waitFor(WAIT);
    await waitForTitles(["第1集 渡口", "第2集", "第3集"], "the renumbered titles");
    await page.locator(".script-episode-head h2", { hasText: "第1集 渡口" }).waitFor(WAIT);
  });

  it("deletes an episode and takes the deletion back", async () => {
    await openMenu("第3集");
    await menuEntry("删除这一集").click();
    await notice("已删除这一集").waitFor(WAIT);
    await waitForTitles(["第1集 渡口", "第2集"], "the episode deleted");
    await notice("已删除这一集").getByRole("button", { name: "撤销" }).click();
    await waitForTitles(["第1集 渡口", "第2集", "第3集"], "the episode restored");
  });

  it("puts the first version back from the history", async () => {
    await title("第2集").click();
    await eventually(
      () => line().inputValue(),
      (v) => v === SECOND,
      "the episode written twice",
    );
    await openMenu("第2集");
    await menuEntry("历史版本…").click();
    const dialog = page.getByRole("dialog", { name: "历史版本 · 第2集" });
    await dialog.getByText(FIRST).waitFor(WAIT);
    await dialog.getByText("自动保存").waitFor(WAIT);
    await dialog.getByRole("button", { name: "恢复此版本" }).first().click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    await notice("已恢复这个版本，恢复前的正文也已留存").waitFor(WAIT);
    await eventually(
      () => line().inputValue(),
      (v) => v === FIRST,
      "the restored line in the editor",
    );
    const episode = (await stored()).find((c) => c.title === "第2集");
    const chapter = await commandOk(host, "get_chapter", { bookPath, activeDraftId: draft, chapterId: episode.id });
    assert.equal(chapter.content, FIRST);
    assert.deepEqual(errors, []);
  });

  it("looks right in the four looks", async () => {
    await panel().getByRole("button", { name: "第1集 渡口：更多操作", exact: true }).click();
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "script-catalogue", look);
    }
    await page.keyboard.press("Escape");
    assert.deepEqual(errors, []);
  });
});
