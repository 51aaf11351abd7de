// God mode's old roads in the real front end against the real host and the
// fake model server: a route is chosen through, an earlier choice changed
// (the old continuation stays faded on the map), "旧路对照" lists the
// archives newest first beside the current route, and restoring the old road
// puts its choices back, saved in the scene's route draft. The camera's dock
// zooms in steps and fits the whole map.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { eventually, invokeOk, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";
import { DAY, saveWeaveFacts, weaveBook, weaveFact as fact, weaveOf } from "./weave_steps.mjs";

const KEY = "sk-e2e-god-roads-7a2e";
const beats = (titles) => ({
  route: "chat",
  chat: {
    content: JSON.stringify({
      items: titles.map((title) => ({
        title,
        summary: `${title}之后`,
        need: null,
      })),
    }),
    usage: { hit: 0, miss: 40, output: 20 },
  },
});

describe("god mode's old roads", { timeout: 180_000 }, () => {
  const book = weaveBook(
    { file: "旧路.dirad", title: "旧路" },
    {
      server: { model: true },
      key: KEY,
      prepare: ({ host, bookPath }) =>
        saveWeaveFacts(host, bookPath, [fact("e1", "渡口夜谈", 2 * DAY, 8 * DAY), fact("s1", "登船", 2 * DAY, 4 * DAY, { parentId: "e1" })]),
    },
  );
  const weave = () => weaveOf(book.page);
  const god = () => weave().god();
  const draft = async () =>
    (await invokeOk(book.host, book.bookPath, "story_weave_plan_read", {
      targetId: "god:scene:s1",
    })) ?? {};
  /** Reads candidate `title` on the map and chooses it from the reader. */
  const choose = async (title, button) => {
    await god()
      .getByRole("button", { name: new RegExp(`^第 \\d+ 拍 · ${title}$`) })
      .click();
    await god().getByRole("button", { name: button }).click();
  };

  it("chooses a route through, changes the first choice and restores the old road from 旧路对照", async () => {
    await useLook(book.page, LOOKS[0]);
    await weave().openGod("e1", { total: 3, start: "夜雨登船", end: "靠岸分别" });

    await book.app.server.script(beats(["借船", "遇伏", "断桥", "夜雾", "回身"]));
    await god().getByRole("button", { name: "生成第 2 拍候选" }).click();
    const approval = book.page.getByRole("dialog", { name: "确认 AI 操作" });
    await approval
      .getByRole("button", { name: /同意并开始|开始/ })
      .first()
      .click();
    await god().getByRole("button", { name: "第 2 拍 · 借船" }).waitFor(WAIT);
    await choose("借船", "选这拍并继续");
    await god().locator(".gm-map-title").getByText("全场路线已定").waitFor(WAIT);
    assert.equal(await god().locator(".gm-ghost").count(), 0);

    await choose("遇伏", "改选这拍");
    await god().locator(".gm-map-title").getByText("全场路线已定").waitFor(WAIT);
    // The old continuation, the end it led to, hangs faded from 借船.
    assert.deepEqual(
      await god()
        .locator(".gm-ghost")
        .evaluateAll((g) => g.map((e) => e.getAttribute("aria-label"))),
      ["旧路 · 第 3 拍 · 靠岸分别"],
    );
    await god().getByRole("listitem").filter({ hasText: "旧路" }).first().waitFor(WAIT);
    await shoot(book.page, "god-mode-old-road", LOOKS[0]);

    await god().getByRole("button", { name: "旧路对照 · 2" }).click();
    const compare = god().getByRole("dialog", { name: "旧路对照" });
    await compare.waitFor(WAIT);
    const heads = await compare.locator(".gm-old > strong").allTextContents();
    assert.deepEqual(heads, ["2 · 改选前 · 第 2 拍", "1 · 选拍前 · 第 2 拍"]);
    const newest = compare.locator(".gm-old").first();
    assert.match(await newest.textContent(), /02 · 借船 · 借船之后.*03 · 靠岸分别.*02 · 遇伏 · 遇伏之后.*03 · 靠岸分别/s);
    await shoot(book.page, "god-mode-compare", LOOKS[0]);
    await newest.getByRole("button", { name: "恢复这条旧路" }).click();
    await compare.waitFor({ state: "hidden", ...WAIT });
    await god().locator(".gm-map-title").getByText("全场路线已定").waitFor(WAIT);
    assert.equal(await god().locator(".gm-ghost").count(), 0, "the restored road is the route again");

    const saved = await eventually(draft, (d) => d.chosen?.["2"]?.title === "借船", "the restored route saved");
    assert.deepEqual(
      saved.archives.map((a) => a.label),
      ["选拍前"],
    );
  });

  it("zooms by the dock's steps and fits the whole route at most at 100 %", async () => {
    const zoom = god().locator("[data-gm-zoom]");
    await god().getByRole("button", { name: "全图" }).click();
    await eventually(
      () => zoom.textContent(),
      (t) => Number.parseInt(t, 10) <= 100,
      "fitted at most at 100 %",
    );
    const fitted = Number.parseInt(await zoom.textContent(), 10);
    await god().getByRole("button", { name: "放大" }).click();
    const up = fitted + 15 > 100 ? Math.max(101, fitted + 15) : fitted + 15;
    await eventually(
      () => zoom.textContent(),
      (t) => t === `${up}%`,
      "one step up",
    );
    // Above 100 % the chosen beat shows its detail card on its own.
    while (Number.parseInt(await zoom.textContent(), 10) <= 100) await god().getByRole("button", { name: "放大" }).click();
    await god().locator('[data-card="2-0"]').getByText("借船之后").waitFor(WAIT);
    await shoot(book.page, "god-mode-card", LOOKS[0]);
    for (let i = 0; i < 20; i++) await god().getByRole("button", { name: "缩小" }).click();
    await zoom.getByText("14%").waitFor(WAIT);
    assert.equal(await god().locator(".gm-map.is-dots").count(), 1, "the map shows dots below 36 %");
    await shoot(book.page, "god-mode-dots", LOOKS[0]);
    await god().getByRole("button", { name: "全图" }).click();
    for (const look of LOOKS) {
      await useLook(book.page, look);
      const close = await god().getByRole("button", { name: "返回事件" }).boundingBox();
      assert.ok(close && close.x + close.width <= look.width && close.y >= 0, `返回事件 stays in the window at ${look.name}`);
      await shoot(book.page, "god-mode", look);
    }
    await useLook(book.page, LOOKS[0]);
    await god().getByRole("button", { name: "返回事件" }).click();
    await god().waitFor({ state: "hidden", ...WAIT });
    assert.deepEqual(book.errors, []);
  });
});
