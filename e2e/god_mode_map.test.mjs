// God mode's route map in the real front end against the real host and the
// fake model server: a candidate held for a second is chosen, a link pulled
// from a chosen beat to empty canvas writes the next beat by hand, a link
// pulled between two beats of the route asks the model for the cause that
// joins them, its button on the map opens it in the links panel, and the
// route applied lands in the scene with its link.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { eventually, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";
import { saveWeaveFacts, weaveBook, weaveFact as fact, weaveOf } from "./weave_steps.mjs";

const KEY = "sk-e2e-god-map-7a2e";
const DAY = 1440;
const chat = (value, extra = {}) => ({
  route: "chat",
  ...extra,
  chat: {
    content: JSON.stringify(value),
    finishReason: "stop",
    usage: { hit: 0, miss: 60, output: 30 },
  },
});
const five = (titles) =>
  chat({
    items: titles.map((title) => ({
      title,
      summary: `${title}之后`,
      need: null,
    })),
  });

describe("god mode's route map, walked by hand", { timeout: 240_000 }, () => {
  const book = weaveBook(
    { file: "路线图.dirad", title: "路线图" },
    {
      server: { model: true },
      key: KEY,
      prepare: ({ host, bookPath }) => saveWeaveFacts(host, bookPath, [fact("e1", "渡口夜谈", 2 * DAY, 8 * DAY), fact("s1", "登船", 2 * DAY, 4 * DAY, { parentId: "e1" })]),
    },
  );
  const weave = () => weaveOf(book.page);
  const god = () => weave().god();
  const node = (key) => god().locator(`.gm-node[data-node="${key}"]`);
  const centre = async (locator) => {
    const box = await locator.locator("circle").first().boundingBox();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  };
  /** Presses at `from`, moves in steps to `to` and releases there. */
  const pull = async (from, to) => {
    const mouse = book.page.mouse;
    await mouse.move(from.x, from.y);
    await mouse.down();
    for (let i = 1; i <= 10; i++) await mouse.move(from.x + ((to.x - from.x) * i) / 10, from.y + ((to.y - from.y) * i) / 10);
    await mouse.up();
  };
  const scene = async () => (await book.stored()).document.facts.find((f) => f.id === "s1");

  it("opens on a four-beat route and takes the model's five directions once approved", async () => {
    await weave().openGod("e1", { total: 4, start: "夜到渡口", end: "船到对岸" });
    await book.app.server.script([five(["借船", "遇伏", "断桥", "夜雾", "回身"]), five(["点灯", "问路", "落水", "争吵", "等潮"])]);
    await god().getByRole("button", { name: "生成第 2 拍候选" }).click();
    const approval = book.page.getByRole("dialog", { name: "确认 AI 操作" });
    await approval.waitFor(WAIT);
    await approval
      .getByRole("button", { name: /同意并开始|开始/ })
      .first()
      .click();
    await god().locator(".gm-node.is-next").nth(4).waitFor(WAIT);
    assert.equal(await god().locator(".gm-map-title").textContent(), "选第 2 拍 · 全场 4 拍");
  });

  it("chooses a candidate held for a second, and only reads one released early", async () => {
    const at = await centre(node("2-2"));
    await book.page.mouse.move(at.x, at.y);
    await book.page.mouse.down();
    await god().locator(".gm-ring").waitFor(WAIT);
    assert.equal(await god().locator("[data-gm-hint]").textContent(), "按满 1 秒选第 2 拍 · 松开只查看");
    await node("2-2").and(god().locator(".is-chosen")).waitFor(WAIT);
    await book.page.mouse.up();
    await god().locator(".gm-node.is-next").nth(4).waitFor(WAIT);
    assert.equal(await god().locator(".gm-map-title").textContent(), "选第 3 拍 · 全场 4 拍");
    const early = await centre(node("3-1"));
    await book.page.mouse.move(early.x, early.y);
    await book.page.mouse.down();
    await book.page.waitForTimeout(300);
    await book.page.mouse.up();
    await god().locator(".gm-reader").getByText("候选详情").waitFor(WAIT);
    assert.equal(await god().locator(".gm-node.is-chosen").count(), 1);
  });

  it("writes the next beat by hand when a link from the chosen beat is released on empty canvas", async () => {
    const from = await centre(node("2-2"));
    const map = await god().locator(".gm-map").boundingBox();
    await pull(from, { x: map.x + 6, y: map.y + 6 });
    const form = god().getByRole("form", { name: "新建节拍" });
    await form.waitFor(WAIT);
    assert.equal(await form.locator(".gm-help").textContent(), "从「断桥」接出新拍。使用下一空拍。");
    await form.getByRole("textbox", { name: "标题" }).fill("船家改道");
    await form.getByRole("button", { name: "新建并接上" }).click();
    await god().locator(".gm-map-title").getByText("全场路线已定 · 全场 4 拍").waitFor(WAIT);
    assert.equal(await node("3-5").getAttribute("aria-label"), "第 3 拍 · 船家改道");
  });

  it("asks the model for a cause when a link is pulled between two beats of the route, and applies it", async () => {
    await book.app.server.script([chat({ story: "雾里换了船", gaps: ["换船的由来"] })]);
    await pull(await centre(node("1-pin")), await centre(node("3-5")));
    await god().locator(".gm-map-title").getByText("全场路线已定 · 主路 3 拍").waitFor(WAIT);
    // The cause's own button on the map opens the links panel on it.
    const button = god().getByRole("button", { name: "外力待补 · 01 → 03" });
    assert.equal(await button.textContent(), "外力待补");
    await button.click();
    for (const look of LOOKS) {
      await useLook(book.page, look);
      await shoot(book.page, "god-mode-cause", look);
    }
    assert.match(await god().getByRole("group", { name: "关联因果" }).textContent(), /01 → 03雾里换了船待补 · 1换船的由来/);
    await god().getByRole("button", { name: "预览应用" }).click();
    await god().getByRole("button", { name: "应用到本场景" }).click();
    await god().waitFor({ state: "hidden", ...WAIT });
    const stored = await eventually(scene, (s) => s.beats.length === 3, "the route applied");
    assert.deepEqual(
      stored.beats.map((b) => b.text),
      ["夜到渡口", "船家改道", "船到对岸"],
    );
    const links = (await book.stored()).document.beatLinks;
    assert.deepEqual(
      links.map((l) => [l.from.beat, l.to.beat]),
      [[stored.beats[0].id, stored.beats[1].id]],
    );
  });
});
