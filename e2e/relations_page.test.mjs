// The relations page in the real page against the host: a book with three
// person cards, card relations and two evidence rows; the map as of a chosen
// chapter, one pair's course, a keyframe added, moved, deleted and one taken
// back from its toast, the map zoomed, panned and previewed, a planned turn
// beyond the written chapters dragged later, the pair's evidence readings, the
// chart zoomed and the plan located again, evidence ignored and restored, an
// unchecked one refused adoption, the current relation edited and refused over
// a changed card link, an evidence corrected and its quote opened in the
// editor, all still there after a restart; then
// the page's four looks.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, inputMethod, invokeOk, startWithBook, WAIT } from "./app.mjs";
import { readRows, sql } from "./bookfile.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";
import { locatePlan } from "./relations_steps.mjs";

const TEXTS = ["林远初到青云门。", "林远拜苏晚为师父，从此随她习剑。", "赵衡与林远结为盟友。", "风雪夜。", "林远独行。"];

// The source hash the scan stores: 64-bit FNV-1a of the UTF-8 bytes, 16 hex digits.
function sourceHash(text) {
  let h = 0xcbf29ce484222325n;
  for (const byte of Buffer.from(text, "utf8")) {
    h ^= BigInt(byte);
    h = (h * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return h.toString(16).padStart(16, "0");
}

describe("the relations page", { timeout: 300_000 }, () => {
  let app;
  let page;
  let bookPath;
  let chapters;
  let people;
  const errors = [];
  const ok = (cmd, args) => invokeOk(app.host, bookPath, cmd, args);
  const observe = (chapter, quote, from, to, label, extra) => {
    const text = TEXTS[chapter];
    const payload = {
      change: {
        from: { name: from.name, entityId: from.id },
        to: { name: to.name, entityId: to.id },
        label,
        kind: "identity",
        direction: "forward",
      },
      relation_key: null,
      ...extra,
    };
    sql(bookPath, "INSERT INTO relation_observations (chapter_id, source_hash, start_offset, quote, payload) VALUES (?, ?, ?, ?, ?)", [
      chapters[chapter].id,
      sourceHash(text),
      text.indexOf(quote),
      quote,
      JSON.stringify(payload),
    ]);
  };

  before(async () => {
    ({ app, bookPath, chapters, page } = await startWithBook({
      errors,
      section: null,
      book: {
        chapters: TEXTS.map((content, i) => ({
          title: `第${i + 1}章`,
          content,
        })),
      },
    }));
    const make = async (name) => ({
      name,
      id: (await ok("create_entity", { kind: "person", name })).id,
    });
    people = {
      lin: await make("林远"),
      su: await make("苏晚"),
      zhao: await make("赵衡"),
    };
    // A card relation from the opening: 赵衡 is 林远's 朋友.
    const actors = (a, b) => [
      { entityId: a.id, name: a.name },
      { entityId: b.id, name: b.name },
    ];
    await ok("relations_edit_save", {
      actors: actors(people.lin, people.zhao),
      chapterId: null,
      label: "朋友",
    });
    await ok("relations_edit_save", {
      actors: actors(people.lin, people.su),
      chapterId: chapters[1].id,
      label: "师父",
    });
    for (const [i, text] of TEXTS.entries())
      sql(bookPath, "INSERT OR REPLACE INTO relation_scan_chapters (chapter_id, source_hash) VALUES (?, ?)", [chapters[i].id, "v8:" + sourceHash(text)]);
    observe(2, "赵衡与林远结为盟友", people.zhao, people.lin, "盟友", {
      uncertain_reason: "称呼指向的人物待核对",
    });
    observe(1, "林远拜苏晚为师父", people.lin, people.su, "师父", {
      suggest_adoption: true,
      automatic: true,
    });
    page = await app.openPage({
      errors,
      ready: "书籍工作区",
      section: "角色关系",
    });
  });

  after(async () => {
    await app?.stop();
  });

  const read = () => ok("relations_read", { wholeBook: true });
  const pairOf = async (name) => (await read()).pairs.find((p) => p.b.name === name);
  const chart = () => page.getByRole("img", { name: "关系变化" });
  // The chart's drawing units: 860 × 300, ordinals from 64 to 840 over the whole axis, five levels between 16 and 226.
  const chartPoint = async (ordinal, level, end) => {
    const box = await chart().boundingBox();
    const x = 64 + ((ordinal - 1) / (end - 1)) * 776;
    const y = 226 - ((level + 0.5) / 5) * 210;
    return {
      x: box.x + (x / 860) * box.width,
      y: box.y + (y / 300) * box.height,
    };
  };
  const drag = async (locator, to) => {
    const box = await locator.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 8, box.y + box.height / 2, {
      steps: 2,
    });
    await page.mouse.move(to.x, to.y, { steps: 6 });
    await page.mouse.up();
  };
  const editCurrent = async () => {
    await page.getByRole("button", { name: "⋯" }).click();
    await page.getByRole("menuitem", { name: "编辑当前关系" }).click();
  };
  const point = (kind, ordinal) => page.locator(`[data-kind="${kind}"][data-ordinal="${ordinal}"]`);
  const toast = (text) => page.getByText(text, { exact: true });
  const keyframeChapters = async () => (await pairOf("苏晚")).authorEdits.map((e) => e.chapterId);

  it("reads the map as of a chosen chapter", async () => {
    await page.getByText("截至第 5 章 · 3 人 · 2 对", { exact: false }).waitFor(WAIT);
    await page.getByRole("slider", { name: "截至章节" }).fill("0");
    await page.getByText("截至第 1 章 · 2 人 · 1 对", { exact: false }).waitFor(WAIT);
    assert.equal(await page.locator('[data-person="person:2"]').count(), 0, "苏晚 becomes 林远's teacher only in chapter 2");
    await page.getByRole("button", { name: "回到最新" }).click();
    await page.locator('[data-person="person:2"]').waitFor(WAIT);
    await page.getByRole("button", { name: "双人图" }).click();
    await page.getByRole("heading", { name: "林远 与 苏晚" }).waitFor(WAIT);
    await page.getByTestId("relpair-now").getByText("此时 · 第 5 章 师父").waitFor(WAIT);
  });

  it("zooms around the pointer, pans, previews a person and a pair, and groups by faction", async () => {
    await page.getByRole("button", { name: "← 返回全图" }).click();
    const map = page.getByRole("img", { name: "角色关系图" });
    const lin = page.locator('[data-person="person:1"]');
    await lin.waitFor(WAIT);
    const scale = async () => Number(await map.getAttribute("data-scale"));
    const fit = await scale();
    // The wheel zooms in around the pointer: the card under it stays put.
    const before = await lin.boundingBox();
    const pivot = {
      x: before.x + before.width / 2,
      y: before.y + before.height / 2,
    };
    await page.mouse.move(pivot.x, pivot.y);
    await page.mouse.wheel(0, -240);
    await eventually(scale, (s) => s > fit * 1.3, "the wheel zoomed in");
    const zoomed = await lin.boundingBox();
    assert.ok(Math.abs(zoomed.x + zoomed.width / 2 - pivot.x) < 3 && Math.abs(zoomed.y + zoomed.height / 2 - pivot.y) < 3, "the card under the pointer stayed");
    assert.ok(zoomed.width > before.width * 1.3);
    // The buttons stop at 3.2 and at the fit.
    for (let i = 0; i < 12; i++) await page.getByRole("button", { name: "放大" }).click();
    assert.equal(await scale(), 3.2);
    for (let i = 0; i < 16; i++) await page.getByRole("button", { name: "缩小" }).click();
    assert.ok(Math.abs((await scale()) - fit) < 0.002, "zooming out stops at the fit");
    // Two fingers spread apart on the empty canvas zoom in around the point between them.
    const canvas = await map.boundingBox();
    const centre = { x: canvas.x + 90, y: canvas.y + 14 };
    const held = await lin.boundingBox();
    const touch = await page.context().newCDPSession(page);
    const fingers = (left, right) => [
      { x: centre.x - left, y: centre.y, id: 1 },
      { x: centre.x + right, y: centre.y, id: 2 },
    ];
    const frame = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    try {
      await touch.send("Emulation.setTouchEmulationEnabled", {
        enabled: true,
        maxTouchPoints: 2,
      });
      await touch.send("Input.dispatchTouchEvent", {
        type: "touchStart",
        touchPoints: fingers(20, 20),
      });
      await frame();
      // One finger at a time, a frame apart: from 40 px apart to 96.
      for (const [left, right] of [
        [20, 34],
        [34, 34],
        [34, 48],
        [48, 48],
      ]) {
        await touch.send("Input.dispatchTouchEvent", {
          type: "touchMove",
          touchPoints: fingers(left, right),
        });
        await frame();
      }
      await touch.send("Input.dispatchTouchEvent", {
        type: "touchEnd",
        touchPoints: [],
      });
      const spread = Math.min(3.2, (fit * 96) / 40);
      await eventually(scale, (s) => Math.abs(s - spread) < 0.02, `the pinch zoomed from ${fit} to ${spread}, as the fingers spread`);
      // The card moved away from the fingers: the map grew around them.
      const pinched = await lin.boundingBox();
      assert.ok(pinched.width > held.width * 1.5);
      assert.ok(Math.abs(pinched.x + pinched.width / 2 - centre.x) > Math.abs(held.x + held.width / 2 - centre.x) * 1.5);
    } finally {
      await touch.send("Emulation.setTouchEmulationEnabled", {
        enabled: false,
      });
      await touch.detach();
    }
    for (let i = 0; i < 8; i++) await page.getByRole("button", { name: "缩小" }).click();
    assert.ok(Math.abs((await scale()) - fit) < 0.002, "back at the fit");
    // Dragging the empty canvas pans it.
    const box = await map.boundingBox();
    const start = await lin.boundingBox();
    await page.mouse.move(box.x + 12, box.y + 12);
    await page.mouse.down();
    await page.mouse.move(box.x + 60, box.y + 42, { steps: 5 });
    await page.mouse.up();
    const panned = await lin.boundingBox();
    assert.ok(
      Math.abs(panned.x - start.x - 48) < 2 && Math.abs(panned.y - start.y - 30) < 2,
      `panned by the drag: ${panned.x - start.x}, ${panned.y - start.y}`,
    );
    // Hovering a card previews the person; clicking the line previews the pair.
    await lin.hover();
    const person = page.getByRole("complementary", { name: "人物速览" });
    await person.getByText("2 条直连").waitFor(WAIT);
    await person.getByText("未分阵营").waitFor(WAIT);
    await page.mouse.move(box.x + 5, box.y + box.height - 60);
    await page.locator("[data-pair] .relmap-hit").first().waitFor(WAIT);
    const pairKey = (await pairOf("苏晚")).key;
    // A line takes the keyboard focus and Enter picks it as a click does.
    const other = (await page.locator("[data-pair]").evaluateAll((ls) => ls.map((l) => l.getAttribute("data-pair")))).find((k) => k !== pairKey);
    await page.locator(`[data-pair="${other}"]`).focus();
    await page.keyboard.press("Enter");
    await page.locator(`[data-pair="${other}"][aria-pressed="true"]`).waitFor(WAIT);
    // A focused line previews itself, as a hovered one does.
    await page.locator(`[data-pair="${other}"]`).evaluate((l) => l.blur());
    await page.locator(`[data-pair="${pairKey}"] .relmap-hit`).dispatchEvent("click");
    const pair = page.getByRole("complementary", { name: "关系速览" });
    await pair.getByText("苏晚是林远的师父").first().waitFor(WAIT);
    await pair.getByText("作者设定").waitFor(WAIT);
    await pair.getByText("第 2 章起", { exact: false }).first().waitFor(WAIT);
    assert.equal(await page.locator(".relmap-label").count(), 1, "only the selected pair is labelled");
    // The faction layout puts people without a faction in one region.
    await page.getByLabel("人物布局").selectOption("faction");
    await page.locator(".relmap-region", { hasText: "未分阵营" }).waitFor(WAIT);
    await page.getByLabel("关系线").selectOption("curve");
    await page.locator(".relmap-stroke[d*='Q']").first().waitFor(WAIT);
    await shoot(page, "relations-map-faction", LOOKS[0]);
    await page.getByLabel("人物布局").selectOption("auto");
    await page.getByLabel("关系线").selectOption("line");
    await pair.getByRole("button", { name: "看完整变化 →" }).click();
    await page.getByRole("heading", { name: "林远 与 苏晚" }).waitFor(WAIT);
  });

  it("adds, moves and deletes a keyframe and takes the delete back", async () => {
    // 5 written chapters: the chart runs to 11.
    const at = await chartPoint(4, 3, 11);
    await page.mouse.move(at.x, at.y);
    await page.mouse.move(at.x + 1, at.y);
    await page.getByRole("button", { name: "在正文区添加关键帧" }).click();
    const dialog = page.getByRole("dialog", { name: "添加正文关键帧" });
    await dialog.getByLabel("关系名称", { exact: true }).fill("字".repeat(49));
    await dialog.getByRole("button", { name: "保存" }).click();
    await dialog.getByText("关系说法最多 48 字。").waitFor(WAIT);
    assert.deepEqual(await keyframeChapters(), [chapters[1].id], "a refusal writes nothing");
    // Typed through an input method: only the chosen text counts.
    await dialog.getByLabel("关系名称", { exact: true }).fill("");
    await dialog.getByLabel("关系名称", { exact: true }).focus();
    const ime = await inputMethod(page);
    await ime.compose("x", "xi", "xin");
    await ime.choose("信任");
    await ime.detach();
    await dialog.getByRole("button", { name: "保存" }).click();
    await toast("已保存关系关键帧").waitFor(WAIT);
    assert.deepEqual((await keyframeChapters()).sort(), [chapters[1].id, chapters[3].id]);
    assert.equal((await pairOf("苏晚")).authorEdits.find((e) => e.chapterId === chapters[3].id).label, "信任");

    await drag(point("keyframe", 4), await chartPoint(3, 3, 11));
    await eventually(keyframeChapters, (c) => c.includes(chapters[2].id) && !c.includes(chapters[3].id), "the keyframe moved to chapter 3");

    await point("keyframe", 3).click();
    await page.getByRole("dialog", { name: "编辑正文关键帧" }).getByRole("button", { name: "删除关键帧" }).click();
    await toast("已删除关系关键帧").waitFor(WAIT);
    await eventually(keyframeChapters, (c) => !c.includes(chapters[2].id), "the keyframe is gone");
    await page.getByRole("button", { name: "撤销" }).click();
    await toast("已撤销关系修改。").waitFor(WAIT);
    await eventually(keyframeChapters, (c) => c.includes(chapters[2].id), "the keyframe is back");
    await point("keyframe", 3).waitFor(WAIT);
  });

  it("plans a turn beyond the written chapters and drags it later", async () => {
    await page.getByRole("button", { name: "⋯" }).click();
    await page.getByRole("menuitem", { name: "关系计划" }).click();
    await page.getByRole("dialog", { name: "关系计划" }).getByRole("button", { name: "＋计划转折" }).click();
    const dialog = page.getByRole("dialog", { name: "计划转折" });
    await dialog.getByText("第 6 章", { exact: true }).waitFor(WAIT);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "relations-plan", look);
    }
    await dialog.getByRole("button", { name: "调整章次" }).click();
    await dialog.getByLabel("章次", { exact: true }).fill("0");
    await dialog.getByRole("button", { name: "敌对" }).click();
    await dialog.getByRole("button", { name: "保存" }).click();
    await dialog.getByText("章次请输入 1 到 99999 的整数，或留空。").waitFor(WAIT);
    await dialog.getByLabel("章次", { exact: true }).fill("7");
    await dialog.getByRole("button", { name: "保存" }).click();
    await point("plan", 7).waitFor(WAIT);
    const pairKey = (await pairOf("苏晚")).key;
    const plans = () => ok("relations_plan_list", { pairKey });
    assert.deepEqual(
      (await plans()).map((p) => [p.targetOrdinal, p.label, p.affinity]),
      [[7, "敌对", "hostile"]],
    );
    await drag(point("plan", 7), await chartPoint(9, 0, 11));
    await eventually(plans, (list) => list[0]?.targetOrdinal === 9, "the plan moved to chapter 9");
    await point("plan", 9).waitFor(WAIT);
  });

  it("reads the pair's evidence, zooms the chart and locates a plan outside it", async () => {
    // The adopted 师父 is an identity reading: its basis beside the quote and its event on the chart.
    const evidence = page.locator(".relpair-lists li").filter({ hasText: "林远拜苏晚为师父" }).first();
    await evidence.locator(".relpair-basis").getByText("身份依据").waitFor(WAIT);
    await page.locator('.relpair-event[data-basis="identity"]').first().waitFor(WAIT);
    await page.locator(".relpair-asof").getByText("截至第 5 章", { exact: false }).waitFor(WAIT);
    const range = async () => {
      const svg = chart();
      return [Number(await svg.getAttribute("data-from")), Number(await svg.getAttribute("data-to"))];
    };
    assert.deepEqual(await range(), [1, 11]);
    const left = await chartPoint(2, 2, 11);
    await page.mouse.move(left.x, left.y);
    for (let i = 0; i < 4; i++) await page.mouse.wheel(0, -200);
    await eventually(range, ([, to]) => to < 9, "the wheel zoomed in around chapter 2");
    assert.equal(await point("plan", 9).count(), 0, "the plan lies outside the range");
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "relations-pair-zoomed", look);
    }
    await locatePlan(page);
    await page.locator('.relpair-point.is-marked[data-ordinal="9"]').waitFor(WAIT);
    const [from, to] = await range();
    assert.ok(from <= 9 && 9 <= to, `chapter 9 in view: ${from}–${to}`);
    await page.getByTestId("relpair-now").getByText("此时 · 第 9 章", { exact: false }).waitFor(WAIT);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "relations-pair-located", look);
    }
    await useLook(page, LOOKS[0]);
  });

  it("ignores evidence, restores it from the menu, and is refused adopting an unchecked one", async () => {
    await page.getByRole("button", { name: "← 返回全图" }).click();
    await page.getByRole("button", { name: "1 处要你定 · 去看看" }).click();
    const queue = page.getByRole("dialog", { name: "要你定" });
    await queue.getByRole("button", { name: "忽略" }).click();
    await eventually(read, (r) => r.pending.find((p) => p.evidence.quote.startsWith("赵衡"))?.ignored === true, "the evidence is ignored");
    // Set aside, it leaves the count and is found again through the menu.
    await queue.getByRole("button", { name: "关闭" }).click();
    await page.getByRole("button", { name: "1 处要你定 · 去看看" }).waitFor({ ...WAIT, state: "detached" });
    await page.getByRole("button", { name: "⋯" }).click();
    await page.getByRole("menuitem", { name: "核对记录与可选线索" }).click();
    await queue.getByRole("button", { name: "恢复" }).click();
    await eventually(read, (r) => r.pending.find((p) => p.evidence.quote.startsWith("赵衡"))?.ignored === false, "the evidence is back");
    // A judgement still to be checked is not adopted: the refusal shows and nothing changes.
    await queue.getByRole("button", { name: "采用" }).click();
    await queue.getByText("请先核对这条判断再采用。").waitFor(WAIT);
    const still = await read();
    assert.equal(still.pending.find((p) => p.evidence.quote.startsWith("赵衡"))?.ignored, false);
    assert.equal(still.pairs.find((p) => p.b.name === "赵衡").authorEdits.length, 1);
    await queue.getByRole("button", { name: "关闭" }).click();
  });

  it("edits the current relation, and keeps the typed text when the card changed since", async () => {
    await page.getByRole("button", { name: "双人图" }).click();
    await page.getByRole("heading", { name: "林远 与 苏晚" }).waitFor(WAIT);
    await editCurrent();
    const dialog = page.getByRole("dialog", { name: "编辑当前关系" });
    await dialog.getByText("林远与苏晚 · 第 5 章").waitFor(WAIT);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "relations-edit", look);
    }
    const name = dialog.getByLabel("关系名称", { exact: true });
    await name.focus();
    const ime = await inputMethod(page);
    await ime.compose("j", "ju", "juelie");
    await ime.choose("决裂");
    await ime.detach();
    await dialog.getByRole("button", { name: "保存本章节点" }).click();
    await toast("已保存关系").waitFor(WAIT);
    const at5 = async () => (await pairOf("苏晚")).authorEdits.find((e) => e.chapterId === chapters[4].id);
    await eventually(at5, (e) => e?.label === "决裂", "the keyframe of chapter 5 is saved");

    // The card link changes behind the page's back: the save is refused, nothing is written, the text stays.
    await editCurrent();
    const link = dialog.getByLabel(/^林远是苏晚的|^苏晚是林远的/);
    await link.fill("宿敌");
    sql(bookPath, "UPDATE entity_links SET sort = sort + 1 WHERE field = '关系' AND from_chapter = ?", [chapters[4].id]);
    await dialog.getByRole("button", { name: "保存本章节点" }).click();
    await dialog.getByText("这条关系刚在人物卡里改过，请刷新后再试。").waitFor(WAIT);
    assert.equal((await at5()).label, "决裂");
    assert.equal(await link.inputValue(), "宿敌");
    await dialog.getByRole("button", { name: "取消" }).click();
  });

  it("relabels a keyframe's card link in the keyframe editor, typed through an input method", async () => {
    await point("keyframe", 5).click();
    const dialog = page.getByRole("dialog", { name: "编辑正文关键帧" });
    const link = dialog.getByLabel(/^林远是苏晚的|^苏晚是林远的/).first();
    await link.fill("字".repeat(49));
    await dialog.getByRole("button", { name: "保存" }).click();
    await dialog.getByText("关系说法最多 48 字。").waitFor(WAIT);
    await link.fill("");
    await link.focus();
    const ime = await inputMethod(page);
    await ime.compose("s", "su", "sudi");
    await ime.choose("宿敌");
    await ime.detach();
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "relations-keyframe-links", look);
    }
    await dialog.getByRole("button", { name: "保存" }).click();
    await toast("已保存关系关键帧").waitFor(WAIT);
    const at5 = async () => (await pairOf("苏晚")).authorEdits.find((e) => e.chapterId === chapters[4].id);
    await eventually(at5, (e) => e?.links?.some((l) => l.label === "宿敌"), "the card link is relabelled");
  });

  it("finds it all after a restart", async () => {
    await app.restartHost();
    page = await app.openPage({
      errors,
      ready: "书籍工作区",
      section: "角色关系",
    });
    await page.getByText("截至第 5 章", { exact: false }).first().waitFor(WAIT);
    assert.ok((await keyframeChapters()).includes(chapters[2].id));
    const r = await read();
    assert.equal(r.pending.find((p) => p.evidence.quote.startsWith("赵衡"))?.ignored, false);
    await page.getByRole("button", { name: "双人图" }).click();
    await point("keyframe", 3).waitFor(WAIT);
    await point("plan", 9).waitFor(WAIT);
    assert.deepEqual(errors, []);
  });

  for (const look of LOOKS) {
    it(`looks right: ${look.name}`, async () => {
      await useLook(page, look);
      await page.getByRole("heading", { name: "林远 与 苏晚" }).waitFor(WAIT);
      await shoot(page, "relations-pair", look);
      await page.getByRole("button", { name: "← 返回全图" }).click();
      await page.locator('[data-person="person:1"]').waitFor(WAIT);
      await shoot(page, "relations-map", look);
      await page.getByRole("button", { name: "双人图" }).click();
    });
  }

  it("jumps to an evidence's quote in the editor and corrects the evidence", async () => {
    await page.getByRole("button", { name: "← 返回全图" }).click();
    const queue = page.getByRole("dialog", { name: "要你定" });
    await page.getByRole("button", { name: "1 处要你定 · 去看看" }).click();
    await queue.getByRole("button", { name: "查看原文" }).click();
    const editor = page.getByRole("textbox", { name: "章节正文" });
    await editor.waitFor(WAIT);
    await page.waitForFunction(() => window.getSelection()?.toString() === "赵衡与林远结为盟友", null, WAIT);
    // Back on the relations page, the review list is still open where it was.
    await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "角色关系", exact: true }).click();
    await queue.getByRole("button", { name: "核对这条依据" }).click();
    const dialog = page.getByRole("dialog", { name: "核对这条依据" });
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "relations-correct", look);
    }
    await dialog.getByLabel("关系", { exact: true }).fill("  同盟 ");
    await dialog.getByRole("button", { name: "保存纠正" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    const stored = () => JSON.parse(readRows(bookPath, "SELECT decision FROM relation_observations WHERE quote LIKE '赵衡%'")[0][0]);
    assert.equal(stored().correction.label, "同盟");
    assert.deepEqual(errors, []);
  });
});
