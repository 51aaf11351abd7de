// The world page's cards in the real front end against the real host: places,
// an item and a faction dragged from the card list onto the map (the faction
// refused) and a rule onto a mark, who holds a place set from its panel, an era added and dragged to
// the front with every era keeping what it showed, a what-if draft written
// into the era with a kept version that is switched back, a place renamed
// together with one picked chapter hit (typed through the input method),
// undone and redone, the list searched through the input method and
// narrowed to the cards off the map, and everything found again after the
// host restarts.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, inputMethod, invokeOk, startWithBook, storedChapter, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";
import { dragTo, onMap as onMapAt, reopenAfterRestart, typeComposed } from "./world_steps.mjs";

/** Whether a row of the board is in force in the era. */
function inEra(world, row, eraId) {
  const at = (id) => (id == null ? world.eras.length : world.eras.findIndex((e) => e.id === id));
  return at(row.since) <= at(eraId) && at(eraId) < at(row.until);
}

const TEXT = "渡口边停着一条船。天亮后，他从渡口出发，往京城去。";

/** The keys and labels of the ties in force in an era, sorted, as a text to compare. */
function shownIn(world, eraId) {
  const at = (id) => (id == null ? world.eras.length : world.eras.findIndex((e) => e.id === id));
  const era = at(eraId);
  return world.ties
    .filter((t) => at(t.since) <= era && era < at(t.until))
    .map((t) => `${t.kind}:${t.from}-${t.to}:${t.label ?? ""}`)
    .sort()
    .join("|");
}

describe("the world page's cards", { timeout: 240_000 }, () => {
  let app;
  let host;
  let bookPath;
  let chapters;
  let page;
  const errors = [];

  const board = () => invokeOk(host, bookPath, "world_read", { editor: true });
  const map = () => page.getByRole("img", { name: "地图" });
  const cardList = () => page.getByRole("complementary", { name: "设定卡" });
  const panel = () => page.getByRole("region", { name: "设定" });
  const eras = () => page.getByRole("navigation", { name: "时代" });
  const rail = () => page.getByRole("navigation", { name: "书籍工作区" });
  const idOf = (state, name) => state.cards.find((c) => c.name === name)?.id;
  const pointOf = (state, role, name) => state.world?.features.find((f) => f.role === role && f.ref?.entity === idOf(state, name))?.points[0];

  /** The screen position of map units (x, y) through the view the canvas shows. */
  const onMap = async (x, y) => onMapAt(page, (await board()).world.map, x, y);
  const drag = (from, to) => dragTo(page, from, to);
  const listed = (name) => cardList().getByRole("button", { name: new RegExp(`^${name}`) });
  const near = ([x, y], [ex, ey]) => Math.abs(x - ex) < 3 && Math.abs(y - ey) < 3;

  before(async () => {
    ({ app, host, bookPath, chapters, page } = await startWithBook({
      book: { file: "江湖.dirad", title: "江湖", content: TEXT },
      errors,
      prepare: async ({ host, bookPath }) => {
        for (const [kind, name] of [
          ["place", "京城"],
          ["faction", "青云门"],
          ["item", "玉佩"],
          ["rule", "禁刀令"],
        ])
          await invokeOk(host, bookPath, "create_entity", { kind, name });
      },
    }));
  });
  after(async () => {
    await app?.stop();
  });

  it("places cards by dragging, sets a holder, moves an era and writes a what-if draft", async () => {
    await rail().getByRole("button", { name: "世界观", exact: true }).click();
    await page.getByRole("button", { name: /^创建空白/ }).click();
    await map().waitFor(WAIT);

    // A new place recorded by name through the input method, then clicked onto the map.
    const field = cardList().getByRole("textbox", { name: "新地点名" });
    await typeComposed(page, field, ["d", "du", "duk"], "渡口");
    await field.press("Enter");
    const at = await onMap(200, 300);
    await page.mouse.click(at.x, at.y);
    await eventually(board, (s) => pointOf(s, "place", "渡口") !== undefined, "渡口 placed");

    await drag(listed("京城"), await onMap(650, 250));
    const capital = await eventually(board, (s) => pointOf(s, "place", "京城") !== undefined, "京城 dragged onto the map");
    assert.ok(near(pointOf(capital, "place", "京城"), [650, 250]), JSON.stringify(pointOf(capital, "place", "京城")));
    await drag(listed("玉佩"), await onMap(420, 420));
    await eventually(board, (s) => pointOf(s, "prop", "玉佩") !== undefined, "玉佩 dragged onto the map");

    const beforeFaction = (await board()).revision;
    await drag(listed("青云门"), await onMap(500, 100));
    await page.getByText("势力不能直接放上图，请在地点小卡上写归谁管。").first().waitFor(WAIT);
    assert.equal((await board()).revision, beforeFaction);
    // The refusal stays in the status line with a way to the card, until another card is chosen.
    await page.getByRole("button", { name: "去写", exact: true }).waitFor(WAIT);

    // 渡口 is held by 青云门 from its panel.
    await listed("渡口").click();
    await page.getByRole("button", { name: "去写", exact: true }).waitFor({ state: "detached", timeout: WAIT.timeout });
    await panel().getByRole("group", { name: "归谁管" }).getByRole("combobox").selectOption({ label: "青云门" });
    const held = await eventually(board, (s) => s.world.ties.some((t) => t.kind === "holds"), "a holder");
    const sect = idOf(held, "青云门");
    assert.deepEqual(
      held.world.ties.map((t) => [t.kind, t.from, t.to]),
      [["holds", sect, idOf(held, "渡口")]],
    );
    await panel().getByText(/归属 · 青云门 · 渡口/).waitFor(WAIT);
    // The faction's icon, shared by every era, marks the places it holds.
    await listed("青云门").click();
    await panel().getByRole("group", { name: "地图图标" }).getByRole("button", { name: "王冠" }).click();
    await eventually(board, (s) => s.world.map.icons?.some((i) => i.entity === sect && i.icon === "crown"), "the faction's icon");
    await listed("渡口").click();
    // With a holder in force the map can show what each place's faction has.
    const toolbar = page.getByRole("toolbar", { name: "地图工具" });
    await toolbar.getByRole("button", { name: "显示势力和资源" }).click();
    await toolbar.getByText("◆ 这里产　◇ 势力有").waitFor(WAIT);
    await toolbar.getByRole("button", { name: "显示势力和资源" }).and(page.locator('[aria-pressed="true"]')).waitFor(WAIT);
    for (const look of [LOOKS[0], LOOKS[3]]) {
      await useLook(page, look);
      await shoot(page, "world-supply", look);
    }

    // A second era where 渡口 no longer has a holder, then dragged to the front.
    await eras().getByRole("button", { name: "＋ 时代" }).click();
    await eras().getByRole("textbox", { name: "时代名" }).fill("乱世");
    await eras().getByRole("button", { name: "接在最后" }).click();
    await eras().getByRole("button", { name: "乱世" }).and(page.locator('[aria-pressed="true"]')).waitFor(WAIT);
    // The era keys step back and forth while no field has the focus.
    await page.keyboard.press("ArrowLeft");
    await eras().getByRole("button", { name: "故事开始" }).and(page.locator('[aria-pressed="true"]')).waitFor(WAIT);
    await page.keyboard.press("ArrowRight");
    await eras().getByRole("button", { name: "乱世" }).and(page.locator('[aria-pressed="true"]')).waitFor(WAIT);
    await panel().getByRole("button", { name: /^去掉 归属/ }).click();
    const split = await eventually(board, (s) => s.world.ties.every((t) => t.until), "the holder ended in 乱世");
    const look = Object.fromEntries(split.world.eras.map((e) => [e.id, shownIn(split.world, e.id)]));
    await eras().getByText("新增 0 · 更改 0 · 消失 1").waitFor(WAIT);

    const first = eras().getByRole("button", { name: "故事开始" });
    const box = await first.boundingBox();
    await drag(eras().getByRole("button", { name: "乱世" }), { x: box.x + box.width / 2, y: box.y + box.height / 2 });
    const moved = await eventually(board, (s) => s.world.eras[0].title === "乱世", "乱世 moved to the front");
    for (const era of moved.world.eras) assert.equal(shownIn(moved.world, era.id), look[era.id], `${era.title} shows what it showed`);
    await page.getByText("顺序已调整，各时代内容保持原样。").first().waitFor(WAIT);

    // What if 青云门 held 京城 in 乱世? Written into the era, the old look is kept.
    await eras().getByRole("button", { name: "乱世" }).and(page.locator('[aria-pressed="true"]')).waitFor(WAIT);
    await listed("青云门").click();
    await panel().getByRole("button", { name: "要是它变了" }).click();
    await panel().getByRole("group", { name: "管着哪里" }).getByRole("combobox").selectOption({ label: "京城" });
    const drafted = await eventually(board, (s) => s.sim !== null, "a what-if draft");
    assert.equal(drafted.revision, moved.revision);
    assert.equal(drafted.sim.title, "要是「青云门」变了");
    const draft = page.getByRole("region", { name: "推演" });
    await draft.getByText("别处会读到 · ").waitFor(WAIT);
    for (const l of LOOKS.slice(0, 2)) {
      await useLook(page, l);
      await shoot(page, "world-draft", l);
    }
    await draft.getByRole("button", { name: "就这样定…" }).click();
    await draft.getByRole("button", { name: "确认写入" }).click();
    const written = await eventually(board, (s) => s.sim === null && s.world.versions.length === 1, "the draft written");
    const chaos = written.world.eras[0].id;
    assert.equal(shownIn(written.world, chaos), `holds:${sect}-${idOf(written, "京城")}:`);
    assert.deepEqual(
      [written.world.versions[0].title, written.world.versions[0].sim, written.world.versions[0].era],
      ["更新前 · 1", drafted.sim.id, chaos],
    );

    // The kept look, switched back: the era shows no holder again and the look just replaced is kept too.
    await eras().getByRole("button", { name: "留着 1 份以前的" }).click();
    await eras().getByRole("button", { name: "更新前 · 1" }).click();
    const bar = page.getByRole("region", { name: "旧样子" });
    await bar.getByText("续写仍用现在的正式设定。").waitFor(WAIT);
    await bar.getByRole("button", { name: "换回来" }).click();
    const back = await eventually(board, (s) => s.world.versions.length === 2, "switched back");
    assert.equal(shownIn(back.world, chaos), "");
    assert.equal(back.world.versions[1].sim, undefined);

    // A rule dragged onto 渡口's mark applies to it from the era shown.
    await drag(listed("禁刀令"), await onMap(200, 300));
    const ruled = await eventually(board, (s) => s.world.ties.some((t) => t.kind === "applies"), "the rule on 渡口");
    const rule = ruled.world.ties.find((t) => t.kind === "applies");
    assert.deepEqual([rule.from, rule.to, rule.since], [idOf(ruled, "禁刀令"), idOf(ruled, "渡口"), chaos]);
    await page.getByText("「禁刀令」已适用于「渡口」").first().waitFor(WAIT);
    assert.deepEqual(errors, []);
  });

  it("renames a place with a picked chapter hit, undoes and redoes it", async () => {
    await listed("渡口").click();
    const name = panel().getByRole("textbox", { name: "名字" });
    await typeComposed(page, name, ["g", "gu", "gud"], "古渡", { replace: true });
    const rename = panel().getByRole("group", { name: "改名" });
    await rename.getByText("当前名字「渡口」。取消后保留这个名字。").waitFor(WAIT);
    await rename.getByText(/^正文 2 处默认不变。/).waitFor(WAIT);
    await rename.getByRole("checkbox", { name: /^第一章/ }).first().check();
    await rename.getByText("正文也换掉 · 已选 1 处").waitFor(WAIT);
    for (const l of LOOKS) {
      await useLook(page, l);
      await shoot(page, "world-cards", l);
    }
    await rename.getByRole("button", { name: "就改成这个" }).click();
    const renamed = await eventually(board, (s) => s.cards.some((c) => c.name === "古渡"), "渡口 renamed");
    assert.deepEqual(renamed.cards.find((c) => c.name === "古渡").aliases, ["渡口"]);
    const chapter = () => storedChapter(host, bookPath, chapters[0].id);
    assert.equal((await chapter()).content, TEXT.replace("渡口", "古渡"));

    const toolbar = page.getByRole("toolbar", { name: "地图工具" });
    await toolbar.getByRole("button", { name: "撤销" }).click();
    await eventually(board, (s) => s.cards.some((c) => c.name === "渡口"), "the rename undone");
    assert.equal((await chapter()).content, TEXT);
    // The host holds the undo before the page has read its reply; redo once the list shows it.
    await listed("渡口").waitFor(WAIT);
    await toolbar.getByRole("button", { name: "重做" }).click();
    await eventually(board, (s) => s.cards.some((c) => c.name === "古渡"), "the rename redone");
    assert.equal((await chapter()).content, TEXT.replace("渡口", "古渡"));
    await listed("古渡").waitFor(WAIT);
    assert.deepEqual(errors, []);
  });

  it("finds cards by name or alias through the input method and lists those not on the map", async () => {
    const search = cardList().getByRole("searchbox", { name: "找一条" });
    const names = async () => (await cardList().locator(".world-card-name").allTextContents()).sort();
    const groups = () => cardList().getByRole("heading", { level: 4 }).allTextContents();
    const all = ["京城", "古渡", "玉佩", "禁刀令", "青云门"].sort();
    await eventually(names, (n) => n.join() === all.join(), "the list after the redo");
    // Half-typed syllables do not narrow the list; the chosen word does, and the old name is an alias of 古渡.
    await search.click();
    const ime = await inputMethod(page);
    await ime.compose("d", "du");
    assert.deepEqual(await names(), all);
    await ime.choose("渡口");
    await ime.detach();
    await eventually(names, (n) => n.join() === "古渡", "the search by the alias");
    assert.deepEqual(await groups(), ["地点1"]);
    await search.fill("ＪＩＮ");
    await eventually(names, (n) => n.length === 0, "a full-width needle matching nothing");
    await search.fill("");

    // In 乱世 the rule applies to 古渡, so only the faction, which is never on the map, is left out of it.
    const state = await board();
    const chaos = state.world.eras[0].id;
    const standing = new Set([
      ...state.world.features.filter((f) => f.shape === "point" && inEra(state.world, f, chaos)).map((f) => f.ref?.entity),
      ...state.world.ties.filter((t) => t.kind === "at" && inEra(state.world, t, chaos)).map((t) => t.from),
    ]);
    const off = state.cards.filter((c) => c.type !== "rule" && !standing.has(c.id)).map((c) => c.name);
    assert.ok(off.includes("青云门"));
    await cardList().getByRole("button", { name: "没上图" }).click();
    await eventually(names, (n) => n.join() === off.sort().join(), "only the cards off the map");
    await cardList().getByText("1 处").waitFor({ state: "detached", timeout: WAIT.timeout });
    for (const look of [LOOKS[0], LOOKS[3]]) {
      await useLook(page, look);
      await shoot(page, "world-card-filter", look);
    }
    await cardList().getByRole("button", { name: "全部" }).click();
    await listed("禁刀令").filter({ hasText: "1 处" }).waitFor(WAIT);
    assert.deepEqual(await names(), all);

    // A card let go off the map leaves the board as it was.
    const unmoved = (await board()).revision;
    const aside = await cardList().boundingBox();
    await drag(listed("京城"), {
      x: aside.x + aside.width / 2,
      y: aside.y + aside.height - 20,
    });
    await page.getByText("没有放到图上，位置没变。").first().waitFor(WAIT);
    assert.equal((await board()).revision, unmoved);
    assert.deepEqual(errors, []);
  });

  it("finds it all again after the host restarts", async () => {
    let before, after;
    ({ host, page, before, after } = await reopenAfterRestart({ app, host, bookPath, page, errors }));
    assert.deepEqual(
      after.cards.map((c) => c.name),
      before.cards.map((c) => c.name),
    );
    await listed("古渡").filter({ hasText: "已在图上" }).waitFor(WAIT);
    await eras().getByRole("button", { name: "乱世" }).click();
    await eras().getByRole("button", { name: "留着 2 份以前的" }).waitFor(WAIT);
    assert.deepEqual(errors, []);
  });
});
