// Three steps of the world page in the real front end against the real host
// and the fake model server: a card opened from the card list brings its spot
// into a zoomed-in view; "帮我想" on a prop asks the model where it lies, refuses
// a suggestion for another prop and puts the ticked one at its place; and an
// era linked to a story-weave event made through the weave's own commands,
// kept as "保留原关联" once that event is gone. Each is looked at in the four looks.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { approveIfAsked, eventually, invokeOk, startWithBook, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";
import { dragTo, mapOf, onMap, readBoard, typeComposed } from "./world_steps.mjs";

const KEY = "sk-e2e-world-walk-3c9d";
const reply = (value) => ({
  route: "chat",
  chat: {
    content: JSON.stringify(value),
    usage: { hit: 0, miss: 200, output: 60 },
  },
});
const DAY = 1440;
const event = (id, title, start) => ({
  id,
  title,
  track: "t1",
  start,
  end: start + DAY,
  startClock: false,
  endClock: false,
  note: "",
  beats: [],
});

describe("the world page's card spots, prop suggestions and era links", { timeout: 240_000 }, () => {
  let server, app, host, bookPath, page;
  const errors = [];
  const board = () => readBoard(host, bookPath);
  const cardList = () => page.getByRole("complementary", { name: "设定卡" });
  const panel = () => page.getByRole("region", { name: "设定" });
  const eras = () => page.getByRole("navigation", { name: "时代" });
  const toast = (text) => page.locator(".toast").filter({ hasText: text });
  const listed = (name) => cardList().getByRole("button", { name: new RegExp(`^${name}`) });
  const idOf = (state, name) => state.cards.find((c) => c.name === name)?.id;
  const at = async (x, y) => onMap(page, (await board()).world.map, x, y);
  /** Whether map units (x, y) show inside the canvas, away from its edge. */
  async function inView(x, y) {
    const box = await mapOf(page).boundingBox();
    const spot = await at(x, y);
    return spot.x > box.x + 40 && spot.x < box.x + box.width - 40 && spot.y > box.y + 40 && spot.y < box.y + box.height - 40;
  }
  const looks = async (name) => {
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, name, look);
    }
    await useLook(page, LOOKS[0]);
  };

  before(async () => {
    ({ app, host, bookPath, page } = await startWithBook({
      book: { file: "山河.dirad", title: "山河" },
      errors,
      server: { model: true },
      key: KEY,
      prepare: async ({ host, bookPath }) => {
        for (const [kind, name] of [
          ["place", "渡口"],
          ["place", "雪岭"],
          ["item", "铜镜"],
          ["item", "旧剑"],
        ])
          await invokeOk(host, bookPath, "create_entity", { kind, name });
        // Two events of the story weave, written through its own save.
        const weave = await invokeOk(host, bookPath, "story_weave_read");
        const doc = structuredClone(weave.document);
        doc.facts = [event("ev-flood", "大水冲了渡口", 0), event("ev-war", "北军南下", 3 * DAY)].map((f) => ({ ...f, track: doc.tracks[0].id }));
        const written = await invokeOk(host, bookPath, "story_weave_save", {
          expectedRevision: weave.revision,
          document: doc,
        });
        assert.equal(written.status, "saved", JSON.stringify(written));
      },
    }));
    ({ server } = app);
  });
  after(() => app?.stop());

  it("moves a zoomed-in view to a card opened from the list", async () => {
    await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "世界观", exact: true }).click();
    await page.getByRole("button", { name: /^创建空白/ }).click();
    await mapOf(page).waitFor(WAIT);
    await eventually(board, (s) => s.world !== null, "the blank board");
    await page.getByRole("button", { name: "看图" }).click();
    // 渡口 in the far corner, 雪岭 near the middle, both dragged from the list.
    for (const [name, x, y] of [
      ["渡口", 940, 590],
      ["雪岭", 500, 320],
    ]) {
      await dragTo(page, listed(name), await at(x, y));
      await eventually(board, (s) => s.world.features.some((f) => f.role === "place" && f.ref?.entity === idOf(s, name)), `${name} placed`);
    }
    const zoom = page.getByRole("group", { name: "缩放" });
    for (let i = 0; i < 4; i++) await zoom.getByRole("button", { name: "放大" }).click();
    assert.equal(await inView(940, 590), false, "the corner is out of the zoomed view");
    const zoomed = await mapOf(page).getAttribute("data-zoom");

    await listed("渡口").click();
    await panel()
      .getByRole("heading")
      .or(panel().getByRole("textbox", { name: "名字" }))
      .first()
      .waitFor(WAIT);
    await eventually(
      () => inView(940, 590),
      (shown) => shown,
      "渡口 brought into view",
    );
    // The zoom stays; only the view moved.
    assert.equal(await mapOf(page).getAttribute("data-zoom"), zoomed);
    await looks("world-card-spot");
    // Resizing the window fits the whole map again, rather than going back to the card.
    assert.ok(Number(await mapOf(page).getAttribute("data-zoom")) < Number(zoomed), "the map fitted again after the resize");
    assert.ok(await inView(500, 320));

    // A card already in view leaves the view where it is.
    for (let i = 0; i < 2; i++) await zoom.getByRole("button", { name: "放大" }).click();
    const origin = await mapOf(page).getAttribute("data-origin");
    await listed("雪岭").click();
    await panel().getByRole("textbox", { name: "名字" }).waitFor(WAIT);
    assert.equal(await mapOf(page).getAttribute("data-origin"), origin);
    await zoom.getByRole("button", { name: "全图" }).click();
    assert.deepEqual(errors, []);
  });

  it("asks the model where a prop lies from its panel and puts it there", async () => {
    const state = await board();
    const [mirror, sword, ferry, ridge] = ["铜镜", "旧剑", "渡口", "雪岭"].map((n) => idOf(state, n));
    await listed("铜镜").click();
    await panel().getByRole("button", { name: "帮我想" }).click();
    const props = page.getByRole("region", { name: "放在哪里" });
    await props.getByText("把物品拖到地点或空地。每个时代只放一处。").waitFor(WAIT);
    assert.equal(await props.getByRole("combobox").inputValue(), String(mirror));

    // A suggestion for the other prop is refused and changes nothing.
    await server.script(
      reply({
        moves: [
          {
            prop: sword,
            place: ferry,
            why: "剑随人走",
            basis: [],
            leap: "猜的",
          },
        ],
        unsure: [],
      }),
    );
    await props.getByRole("button", { name: "帮我摆" }).click();
    await approveIfAsked(page, page.getByText("建议包含了没有选中的道具。").first());
    await page.getByText("建议包含了没有选中的道具。").first().waitFor(WAIT);
    assert.equal((await board()).revision, state.revision);

    await server.script(
      reply({
        moves: [
          {
            prop: mirror,
            place: ridge,
            why: "镜子挂在山神庙",
            basis: [],
            leap: "庙在雪岭",
          },
        ],
        unsure: ["庙的名字"],
      }),
    );
    await props.getByRole("button", { name: "帮我摆" }).click();
    await approveIfAsked(page, props.getByRole("checkbox", { name: "铜镜 → 雪岭" }));
    await props.getByRole("checkbox", { name: "铜镜 → 雪岭" }).waitFor(WAIT);
    await props.getByText("待定 · 庙的名字").waitFor(WAIT);
    const sent = (await server.requests()).filter((r) => r.target === "/chat/completions").at(-1);
    const asked = JSON.parse(JSON.parse(sent.body).messages[1].content);
    assert.deepEqual(
      asked.candidates.map((c) => c.name),
      ["铜镜", "渡口", "雪岭"],
    );
    // The suggestion shows ticked beside its place on the map, and the eras cannot be reordered meanwhile.
    const hint = page.locator(".world-prop-hint").filter({ hasText: "铜镜" });
    await hint.and(page.locator(".is-ticked")).waitFor(WAIT);
    const firstEra = eras().getByRole("button", { name: "故事开始" });
    assert.equal(await firstEra.getAttribute("title"), null);
    const choice = props.getByRole("checkbox", { name: "铜镜 → 雪岭" });
    await choice.uncheck();
    await hint.and(page.locator(":not(.is-ticked)")).waitFor(WAIT);
    await choice.check();
    await looks("world-prop-suggestion");
    await props.getByRole("button", { name: "就放这 1 件" }).click();
    await toast("道具已放好").waitFor(WAIT);
    const placed = await eventually(board, (s) => s.world.ties.some((t) => t.kind === "at"), "the prop put at 雪岭");
    assert.deepEqual(
      placed.world.ties.filter((t) => t.kind === "at").map((t) => [t.from, t.to, t.source]),
      [[mirror, ridge, "author"]],
    );
    await hint.waitFor({ state: "detached", timeout: WAIT.timeout });
    await props.getByRole("button", { name: "关上" }).click();
    assert.equal(await firstEra.getAttribute("title"), "拖到新的位置");
    assert.deepEqual(errors, []);
  });

  it("links a new era to a story-weave event and keeps the link once the event is gone", async () => {
    await eras().getByRole("button", { name: "＋ 时代" }).click();
    const form = eras().locator("form");
    await typeComposed(page, form.getByRole("textbox", { name: "时代名" }), ["d", "da", "dash"], "大水之后");
    const link = form.getByRole("combobox", { name: "关联脉络事件" });
    await link.waitFor(WAIT);
    assert.deepEqual(await link.locator("option").allTextContents(), ["先不关联", "大水冲了渡口", "北军南下"]);
    await link.selectOption({ label: "大水冲了渡口" });
    await looks("world-era-link");
    await form.getByRole("button", { name: "接在最后" }).click();
    await toast("新时代已记下").waitFor(WAIT);
    const linked = await eventually(board, (s) => s.world.eras.length === 2, "the linked era");
    assert.deepEqual(linked.world.eras[1].weaveFactIds, ["ev-flood"]);
    assert.equal(linked.world.eras[1].title, "大水之后");

    // The event leaves the weave; editing the era offers to keep the old link, and keeps it.
    const weave = await invokeOk(host, bookPath, "story_weave_read");
    const doc = structuredClone(weave.document);
    doc.facts = doc.facts.filter((f) => f.id !== "ev-flood");
    assert.equal(
      (
        await invokeOk(host, bookPath, "story_weave_save", {
          expectedRevision: weave.revision,
          document: doc,
        })
      ).status,
      "saved",
    );
    await eras().getByRole("button", { name: "修改" }).click();
    await link.waitFor(WAIT);
    await eventually(
      () => link.locator("option").allTextContents(),
      (o) => o.join() === "先不关联,北军南下,保留原关联",
      "the kept link offered",
    );
    assert.equal(await link.inputValue(), "ev-flood");
    await looks("world-era-link-kept");
    await form.getByRole("textbox", { name: "故事年份" }).fill("三年后");
    await form.getByRole("button", { name: "改好了" }).click();
    await toast("时代已改").waitFor(WAIT);
    const kept = await eventually(board, (s) => s.world.eras[1].when === "三年后", "the era edited");
    assert.deepEqual(kept.world.eras[1].weaveFactIds, ["ev-flood"]);

    // Choosing 先不关联 drops the link.
    await eras().getByRole("button", { name: "修改" }).click();
    await link.selectOption({ label: "先不关联" });
    await form.getByRole("button", { name: "改好了" }).click();
    const unlinked = await eventually(board, (s) => s.world.eras[1].weaveFactIds.length === 0, "the link dropped");
    assert.equal(unlinked.world.eras[1].when, "三年后");
    assert.deepEqual(errors, []);
  });
});
