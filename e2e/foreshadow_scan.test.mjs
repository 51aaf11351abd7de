// One foreshadow scan end to end: the real page and the test host pointed at
// the fake model server. The author picks three chapters in the catalogue,
// opens "伏笔扫描", sees the price, confirms, follows the scan, reviews what it
// found, unticks one candidate and registers the scene, and the registry in
// the book file holds it. Then the refusals the page can meet (a catalogue
// reordered under it, a text changed after each estimate, another scan already
// running, a report renewed under the shown one) and a server that fails in
// the middle of a scan.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, invokeOk, WAIT } from "./app.mjs";
import { readRows } from "./bookfile.mjs";
import { foreshadowPage, startForeshadowBook } from "./foreshadow_page.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

// Every sentence is one anchor of the scan, numbered 0 to 5 across the three chapters.
const CHAPTERS = [
  { title: "第一章 槐树", content: "林照把铜钱埋在槐树下。那天夜里下着雨。" },
  { title: "第二章 渡口", content: "苏白在渡口等人。船家说起一枚旧铜钱。" },
  {
    title: "第三章 信物",
    content: "苏白挖开槐树下的土。原来铜钱是林照留下的信物。",
  },
];
const KEY = "sk-e2e-scan-41aa";
const USAGE = { hit: 0, miss: 400, output: 90 };

const chat = (value, delayMs = 0) => ({
  route: "chat",
  ...(delayMs ? { delayMs } : {}),
  chat: { content: JSON.stringify(value), usage: USAGE },
});
// Pass 1 finds a twist and a reveal in the last chapter, in text order.
const reveals = (delayMs = 0) =>
  chat(
    {
      memory: "林照埋下铜钱，苏白后来挖出。",
      notes: "铜钱与槐树。",
      scenes: [
        {
          anchorId: 4,
          kind: "twist",
          title: "挖开树下",
          question: "他为何会去挖树下？",
          suggestion: "写一笔他曾路过槐树。",
        },
        {
          anchorId: 5,
          kind: "reveal",
          title: "铜钱的来历",
          question: "前文哪里交代过铜钱？",
          suggestion: "",
        },
      ],
    },
    delayMs,
  );
// Pass 3 reads the one window again for both questions.
const clues = chat({
  results: [
    { sceneId: 0, clues: [] },
    {
      sceneId: 1,
      clues: [
        { anchorId: 0, kind: "direct", reason: "铜钱早被埋在树下" },
        { anchorId: 3, kind: "possible", reason: "船家提到一枚铜钱" },
      ],
    },
  ],
});

const STALE = "扫描范围或正文已变化，需要重新估算并确认是否发送";

describe("a foreshadow scan through the host and the page", { timeout: 300_000 }, () => {
  let server, app, host, bookPath, chapters, page;
  const errors = [];
  const { registry } = foreshadowPage({ page: () => page, host: () => host, bookPath: () => bookPath });

  before(async () => {
    ({ app, host, bookPath, chapters, page } = await startForeshadowBook({
      file: "长河.dirad",
      title: "长河",
      chapters: CHAPTERS,
      errors,
      server: { model: true },
      key: KEY,
    }));
    ({ server } = app);
  });

  after(() => app?.stop());

  const panel = () => page.getByRole("region", { name: "AI 扫描" });
  const startButton = () => panel().locator(".cost-button");
  const approval = () => page.getByRole("dialog", { name: "确认 AI 操作" });
  const scene = (title) => panel().getByRole("article", { name: title });
  const problem = () => panel().locator(".scan-controls .scan-problem");
  const toast = (text) => page.locator(".toast").filter({ hasText: text });
  const chatRequests = async () => (await server.requests()).filter((r) => r.target === "/chat/completions");
  const scanEnded = () =>
    eventually(
      () => invokeOk(host, bookPath, "foreshadow_state", { progressOnly: true }),
      (s) => s.running === null,
      "the scan did not end",
    );
  const prefs = async (patch) => assert.equal((await host.invoke("main", "update_prefs", { patch })).ok, true);

  /** The page loaded again, on its foreshadow tab. */
  async function reopen() {
    await page.reload();
    await page.getByRole("tab", { name: /伏笔/ }).click();
    await panel().waitFor(WAIT);
  }

  /** A scan started by the host itself, as another window of the book would. */
  async function startFromHost(replies) {
    await server.script(replies);
    const ids = chapters.map((c) => c.id);
    const { fingerprint } = await invokeOk(host, bookPath, "foreshadow_estimate", { chapterIds: ids });
    const { permit } = await invokeOk(host, bookPath, "ai_check_key", {
      issuePermit: true,
    });
    await invokeOk(host, bookPath, "foreshadow_start", {
      chapterIds: ids,
      fingerprint,
      permit,
    });
  }

  it("estimates, starts and follows a scan of the chapters picked in the catalogue, and registers what the author keeps", async () => {
    const title = (text) => page.getByRole("button", { name: text, exact: true });
    await title(CHAPTERS[0].title).click();
    await title(CHAPTERS[2].title).click({ modifiers: ["Shift"] });
    await page.getByText("已选 3 章").waitFor(WAIT);
    await page.getByRole("button", { name: "批量操作" }).click();
    await page.getByRole("menuitem", { name: "伏笔扫描" }).click();
    await panel().waitFor(WAIT);

    // The range is the picked chapters, and the price shows before anything is sent.
    const [first, last] = [panel().getByLabel("起始章"), panel().getByLabel("结束章")];
    assert.equal(await first.locator("option:checked").innerText(), "第 1 章 · 第一章 槐树");
    assert.equal(await last.locator("option:checked").innerText(), "第 3 章 · 第三章 信物");
    await panel().getByText("当前目录共 3 章。扫描范围以书里已有的正文为准。").waitFor(WAIT);
    await startButton().hover();
    const preview = page.getByRole("tooltip");
    await preview.getByText(/^第 1–3 章（共 3 章） · \d+ 字 · DeepSeek$/).waitFor(WAIT);
    assert.match(await preview.innerText(), /¥/);
    assert.equal((await chatRequests()).length, 0);

    // Pass 1 is held a moment, long enough to see the scan running.
    await server.script([reveals(2500), clues]);
    await startButton().click();
    await approval().waitFor(WAIT);
    assert.match(await approval().innerText(), /所选章节的正文会发给 DeepSeek 扫描伏笔。/);
    await approval().getByRole("button", { name: "同意并开始" }).click();
    const running = panel().getByRole("status").filter({ hasText: "正在找反转和揭示" });
    await running.waitFor(WAIT);
    await panel().getByRole("heading", { name: "扫描进度" }).waitFor(WAIT);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "foreshadow-scan-running", look);
    }
    await scene("铜钱的来历").waitFor(WAIT);
    await scene("挖开树下").waitFor(WAIT);
    assert.equal(await panel().getByRole("heading", { name: "扫描结果" }).count(), 1);
    await panel().getByText("第 1–3 章（共 3 章） · 2 处待登记").waitFor(WAIT);
    assert.equal((await chatRequests()).length, 2);

    // The reveal has both candidates, the twist none and says so.
    const reveal = scene("铜钱的来历");
    const direct = reveal.getByRole("checkbox", {
      name: "第一章 槐树，林照把铜钱埋在槐树下。",
    });
    const possible = reveal.getByRole("checkbox", {
      name: "第二章 渡口，船家说起一枚旧铜钱。",
    });
    await direct.waitFor(WAIT);
    assert.match(await reveal.innerText(), /直接呼应[\s\S]*铜钱早被埋在树下[\s\S]*可能呼应[\s\S]*船家提到一枚铜钱/);
    assert.match(await scene("挖开树下").innerText(), /本次扫描范围内未找到这处反转的伏笔。[\s\S]*写一笔他曾路过槐树。/);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "foreshadow-scan-report", look);
    }

    // The author points out a clue of the twist in the chapter before it, selecting with the keyboard.
    const twist = scene("挖开树下");
    await twist.getByRole("button", { name: "指出已有伏笔" }).click();
    const adding = page.getByRole("dialog", { name: "指出已有伏笔" });
    await adding.getByText("选择「挖开树下」之前的正文，在下面拖选原句或一段话。").waitFor(WAIT);
    assert.equal(await adding.getByLabel("伏笔所在章").locator("option:checked").innerText(), "第 2 章 · 第二章 渡口");
    const text = adding.getByRole("textbox", { name: "章节原文" });
    await text.waitFor(WAIT);
    // Dragged over the first sentence: its ends measured in the text field's own font.
    const quote = "苏白在渡口等人。";
    const at = await text.evaluate((node, quote) => {
      const style = getComputedStyle(node);
      const context = document.createElement("canvas").getContext("2d");
      context.font = style.font;
      const box = node.getBoundingClientRect();
      const left = box.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft);
      const top = box.top + parseFloat(style.borderTopWidth) + parseFloat(style.paddingTop);
      const line = parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.5;
      return { x0: left + 1, x1: left + context.measureText(quote).width + 2, y: top + line / 2 };
    }, quote);
    await page.mouse.move(at.x0, at.y);
    await page.mouse.down();
    await page.mouse.move(at.x1, at.y, { steps: 8 });
    await page.mouse.up();
    await adding.locator("blockquote").getByText(quote).waitFor(WAIT);
    await adding.getByRole("button", { name: "保存伏笔" }).click();
    await adding.waitFor({ ...WAIT, state: "detached" });
    const manual = twist.getByRole("checkbox", { name: "第二章 渡口，苏白在渡口等人。" });
    await manual.waitFor(WAIT);
    assert.equal(await manual.isChecked(), true);
    assert.match(await twist.innerText(), /作者指出/);

    // 定位原文 opens the clue's chapter with its passage selected, then the author comes back.
    await reveal.locator(".scan-candidate").first().getByRole("button", { name: "定位原文" }).click();
    await eventually(
      () => page.evaluate(() => document.getSelection()?.toString() ?? ""),
      (t) => t === "林照把铜钱埋在槐树下。",
      "the clue's passage is not selected in the editor",
    );
    await page.getByRole("tab", { name: /伏笔/ }).click();
    await reveal.waitFor(WAIT);

    // The author keeps only the direct echo and registers the reveal.
    // The boxes follow the report, which is read again after each choice.
    if (!(await direct.isChecked())) await direct.click();
    await eventually(() => direct.isChecked(), Boolean, "the direct clue is not ticked");
    if (await possible.isChecked()) await possible.click();
    await eventually(
      () => possible.isChecked(),
      (on) => !on,
      "the possible clue is still ticked",
    );
    await reveal.getByText("已选 1 条").waitFor(WAIT);
    await reveal.getByRole("button", { name: "登记伏笔" }).click();
    await toast("已登记伏笔").waitFor(WAIT);
    await reveal.waitFor({ ...WAIT, state: "detached" });
    await panel().getByText("第 1–3 章（共 3 章） · 1 处待登记").waitFor(WAIT);

    // The registry in the book file: the reveal on its passage, its one clue linked to it.
    const rows = readRows(
      bookPath,
      "SELECT r.title, r.kind, ra.quote, ca.quote, l.kind FROM foreshadow_registry_reveals r JOIN foreshadow_registry_anchors ra ON ra.id = r.anchor_id JOIN foreshadow_registry_links l ON l.reveal_id = r.id JOIN foreshadow_registry_clues c ON c.id = l.clue_id JOIN foreshadow_registry_anchors ca ON ca.id = c.anchor_id",
    );
    assert.deepEqual(rows, [["铜钱的来历", "reveal", "原来铜钱是林照留下的信物。", "林照把铜钱埋在槐树下。", "direct"]]);
    const view = await registry();
    assert.deepEqual(
      view.reveals.map((r) => r.title),
      ["铜钱的来历"],
    );
    // The library below the panel shows the new reveal with the kept clue only.
    const registered = page.locator(".fl-list").getByRole("article", { name: "揭示：铜钱的来历" });
    await registered.waitFor(WAIT);
    assert.match(await registered.innerText(), /林照把铜钱埋在槐树下。/);
    assert.doesNotMatch(await registered.innerText(), /船家说起一枚旧铜钱。/);
    assert.deepEqual(errors, []);
  });

  it("shows a catalogue reordered under the range, and reads it again", async () => {
    const ids = chapters.map((c) => c.id);
    const volumeId = chapters[0].volumeId;
    await invokeOk(host, bookPath, "reorder_chapters", {
      volumeId,
      orderedIds: [ids[2], ids[0], ids[1]],
    });
    await startButton().click();
    await problem().filter({ hasText: "请选择目录中连续的章节" }).waitFor(WAIT);
    // The catalogue read again shows the new order.
    await eventually(
      () => panel().getByLabel("起始章").locator("option").first().innerText(),
      (t) => t === "第 1 章 · 第三章 信物",
      "the catalogue was not read again",
    );
    await invokeOk(host, bookPath, "reorder_chapters", {
      volumeId,
      orderedIds: ids,
    });
  });

  it("refuses a registration on a report renewed under the one shown, then registers on the new one", async () => {
    await reopen();
    // Another window's scan renews the report that the page still shows.
    await startFromHost([reveals(), clues]);
    await scanEnded();
    const twist = scene("挖开树下");
    await twist.getByRole("button", { name: "登记伏笔" }).click();
    await problem().filter({ hasText: "扫描报告已更新，请重新查看" }).waitFor(WAIT);
    // The state was read again: the scene of the new report registers.
    await eventually(() => twist.getByRole("button", { name: "登记伏笔" }).isEnabled(), Boolean, "the new report is not reviewable");
    await twist.getByRole("button", { name: "登记伏笔" }).click();
    await toast("已登记伏笔").waitFor(WAIT);
    await twist.waitFor({ ...WAIT, state: "detached" });
    const view = await registry();
    assert.deepEqual(view.reveals.map((r) => r.title).sort(), ["挖开树下", "铜钱的来历"].sort());
    await server.reset();
  });

  it("estimates once more when the text changed after the estimate, and shows a second change", async () => {
    // Every start asks now, so that the text can change while the confirmation waits.
    await prefs({ aiConfirmAboveFen: 0 });
    await reopen();
    const before = (await chatRequests()).length;
    // Each confirmation is marked once answered, so that the next one is told apart.
    const unanswered = page.locator('[role="dialog"][aria-label="确认 AI 操作"]:not([data-answered])');
    await startButton().click();
    for (let attempt = 0; attempt < 2; attempt++) {
      await unanswered.waitFor(WAIT);
      const chapter = await invokeOk(host, bookPath, "get_chapter", {
        chapterId: chapters[1].id,
      });
      await invokeOk(host, bookPath, "save_chapter", {
        chapterId: chapters[1].id,
        content: chapter.content + "夜深了。",
        expectedHash: chapter.contentHash,
      });
      await unanswered.evaluate((node) => node.setAttribute("data-answered", ""));
      await approval().getByRole("button", { name: /开始/ }).click();
    }
    await problem().filter({ hasText: STALE }).waitFor(WAIT);
    assert.equal((await chatRequests()).length, before);
  });

  it("refuses a start while another scan of the book runs, then follows and stops that one", async () => {
    await startButton().click();
    await approval().waitFor(WAIT);
    // Another window starts a scan meanwhile; its first request is held.
    await startFromHost([reveals(20_000)]);
    await approval().getByRole("button", { name: /开始/ }).click();
    await problem().filter({ hasText: "这本书正在扫描伏笔，请等这次扫描结束" }).waitFor(WAIT);
    const stop = panel().getByRole("button", { name: "停止扫描" });
    await stop.waitFor(WAIT);
    await stop.click();
    await panel().getByText("扫描已停止，可以调整范围后重试。").waitFor(WAIT);
    assert.match(await startButton().innerText(), /重新扫描/);
    await scanEnded();
    await server.reset();
  });

  it("keeps the last report, books what was paid and says what failed when the server fails in the middle of a scan", async () => {
    const spent = async () => (await host.invoke("main", "ai_spend_today", {})).value;
    const before = await spent();
    await prefs({ aiConfirmAboveFen: 100 });
    await reopen();
    // Pass 1 answers; pass 3 gets the server's error.
    await server.script([reveals()]);
    await startButton().click();
    await panel()
      .getByText(/^扫描未完成。/)
      .waitFor({ timeout: 60_000 });
    assert.match(
      await panel()
        .getByText(/^扫描未完成。/)
        .innerText(),
      /核对伏笔的前文原句/,
    );
    await panel().getByRole("heading", { name: "上次扫描结果" }).waitFor(WAIT);
    await panel().locator(".scan-report").waitFor(WAIT);
    assert.match(await startButton().innerText(), /重新扫描/);
    assert.ok((await chatRequests()).length >= 2);
    // The answered pass 1 is booked.
    assert.ok(JSON.stringify(await spent()) !== JSON.stringify(before), `spend stayed ${JSON.stringify(before)}`);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "foreshadow-scan-failed", look);
    }
    assert.deepEqual(errors, []);
  });
  it("offers the scan in the organise dialog of the whole book, and opens its results from there", async () => {
    await page.getByRole("button", { name: "整理范围" }).click();
    const dialog = page.getByRole("dialog", { name: "让 AI 整理设定" });
    await dialog.waitFor(WAIT);
    await dialog.getByRole("checkbox", { name: "伏笔扫描" }).check();
    await dialog.getByText("伏笔扫描会把「第一章 槐树」至「第三章 信物」共 3 章的已保存正文发送给 DeepSeek。").waitFor(WAIT);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "foreshadow-scan-organise", look);
    }
    await dialog.getByRole("button", { name: "查看扫描结果" }).click();
    await dialog.waitFor({ ...WAIT, state: "detached" });
    await panel().waitFor(WAIT);
    assert.deepEqual(errors, []);
  });
});
