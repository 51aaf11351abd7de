// One organise run end to end: the real page and the test host pointed at the
// fake model server. The author starts a run from the top bar's "AI 整理",
// confirms the cost, watches its progress while the server holds a reply and
// stops it, the reply in flight dropped and nothing of it written; a second run
// goes through every phase and leaves candidates to confirm; the review lists
// them, follows a run that ends while it is open, and the confirmed ones become
// cards in the book file. A last run finds a card's age told otherwise in a new
// chapter, has it checked, and the confirmed change holds from that chapter on.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, invokeOk, startWithBook, WAIT } from "./app.mjs";
import { readRows } from "./bookfile.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const CHAPTERS = [
  { title: "第一章 雪夜", content: "苏白下山那天，林照送到山门。\n雪落了一夜，青云宗的钟响了三回。" },
  { title: "第二章 渡口", content: "渡口的船家认得苏白。\n他说苏白是青云宗的人，每年冬天都从这里过江。" },
];
const KEY = "sk-e2e-run-5c1d";
const USAGE = { hit: 0, miss: 300, output: 80 };

const chat = (value, delayMs = 0) => ({ route: "chat", ...(delayMs ? { delayMs } : {}), chat: { content: JSON.stringify(value), usage: USAGE } });
const items = (...found) => chat({ items: found.map(([name, type, brief]) => ({ name, type, brief })) });
const FOUND = [
  ["苏白", "person", "下山的弟子"],
  ["林照", "person", "送行的人"],
  ["青云宗", "place", "苏白的宗门"],
];
// Each chapter has two paragraphs: a stage for each, and a mood for each unit.
const stages = (delayMs) =>
  chat(
    {
      stages: [
        { title: "下山", startParagraph: 0 },
        { title: "落雪", startParagraph: 1 },
      ],
    },
    delayMs,
  );
const moods = chat({
  moods: [0, 1].map((unit) => ({ startUnit: unit, endUnit: unit, reading: "苏白离开宗门", mood: "curiosity", intensity: 2 })),
});

// What the run leaves in the book: candidates, baselines, structures, arcs, cards.
const WRITTEN = ["ai_candidates", "ai_chapters", "ai_chapter_structures", "ai_chapter_arcs", "entities"];

describe("an organise run through the host and the page", { timeout: 240_000 }, () => {
  let server, app, host, bookPath, page;
  const errors = [];

  before(async () => {
    ({ app, host, bookPath, page } = await startWithBook({
      book: { chapters: CHAPTERS },
      errors,
      server: { model: true },
      // A working key before the page starts: it asks for none.
      key: KEY,
    }));
    ({ server } = app);
    // Every text the run's progress shows, in order, as the page changes it.
    await page.evaluate(() => {
      window.__progress = [];
      const note = () => {
        const label = document.querySelector(".ai-control-progress")?.getAttribute("aria-label");
        if (label && window.__progress.at(-1) !== label) window.__progress.push(label);
      };
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
  });

  after(() => app?.stop());

  const counts = () => Object.fromEntries(WRITTEN.map((table) => [table, readRows(bookPath, `SELECT count(*) FROM ${table}`)[0][0]]));
  const progress = () => page.getByRole("status").and(page.locator(".ai-control-progress"));
  const toast = (text) => page.locator(".toast").filter({ hasText: text });
  const seenProgress = () => page.evaluate(() => window.__progress.splice(0));

  /** "AI 整理" in the top bar; the first start asks to confirm the cost and consent to sending the text. */
  async function startFromTopBar({ confirm }) {
    await page.getByRole("button", { name: "让 AI 整理设定" }).click();
    if (!confirm) return;
    const dialog = page.getByRole("dialog", { name: "确认 AI 操作" });
    await dialog.waitFor(WAIT);
    // The host's estimate of the two new chapters, priced and sent to the named service.
    const estimate = await invokeOk(host, bookPath, "ai_estimate", { mode: "new" });
    assert.deepEqual(
      estimate.targetChapters.map((t) => t.title),
      CHAPTERS.map((c) => c.title),
    );
    const shown = await dialog.innerText();
    assert.match(shown, /^¥0\.\d+–0\.\d+\n/);
    assert.match(shown, /相关正文与设定会发给 DeepSeek 整理。/);
    await dialog.getByRole("button", { name: "同意并开始" }).click();
    await dialog.waitFor({ ...WAIT, state: "detached" });
  }

  it("shows a run held on the model as working, and 停止 ends it at once, dropping the reply in flight", async (t) => {
    const before = counts();
    // The extraction's answer is held long enough to look at the running run and stop it. The
    // stop drops the request in flight: nothing of it is stored and nothing after it starts.
    const HELD_MS = 12_000;
    await server.script({ ...items(...FOUND), delayMs: HELD_MS });
    await startFromTopBar({ confirm: true });
    await progress().waitFor(WAIT);
    await eventually(
      () => server.pending(),
      (n) => n === 0,
      "the held reply was not asked for",
    );
    assert.equal(await progress().getAttribute("aria-label"), "AI 正在整理设定 0/1");
    assert.equal(await progress().innerText(), "AI 整理中 0/1");
    assert.equal((await invokeOk(host, bookPath, "ai_status")).running?.phase, "extract");
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "ai-run-working", look);
    }

    const stoppedAt = Date.now();
    await page.getByRole("button", { name: "停止" }).click();
    await progress().waitFor({ timeout: HELD_MS, state: "detached" });
    const leftAfter = Date.now() - stoppedAt;
    t.diagnostic(`running indicator gone ${leftAfter} ms after 停止`);
    // Gone well before the held reply would have come.
    assert.ok(leftAfter < HELD_MS / 2, `the running indicator stayed ${leftAfter} ms after 停止`);
    const notice = toast("AI 整理已停止");
    await notice.waitFor(WAIT);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "ai-run-stopped", look);
    }
    assert.equal(await notice.locator(".toast-text").innerText(), "AI 整理已停止。2 章的设定、2 章的篇章与子篇章未完成，可按原入口再次整理");
    const status = await invokeOk(host, bookPath, "ai_status");
    assert.equal(status.running, null);
    assert.equal(status.last.cancelled, true, JSON.stringify(status.last));
    assert.equal(status.pending, 0);
    assert.deepEqual(counts(), before);
    assert.equal((await server.requests()).filter((r) => r.target === "/chat/completions").length, 1);
    assert.equal(
      await page
        .locator(".ai-control")
        .getByRole("button", { name: /待确认/ })
        .count(),
      0,
    );
    assert.deepEqual(errors, []);
  });

  it("runs again for what the stopped run left, with the counts moving, and ends with the settings to confirm", async () => {
    await server.reset();
    await seenProgress();
    // The settings again, each chapter's structure (held a little, so that the counts can be seen)
    // and moods, the grouping of the found names, then the arcs (held too, so that a loaded
    // machine still shows the arcs phase before the run ends).
    await server.script([items(...FOUND), stages(1600), moods, stages(1600), moods, chat({ groups: [] }), chat({ arcs: [{ title: "下山", from: 1, to: 2 }] }, 1600)]);
    // The open chapter has no structure yet; its editor view is marked to see that it stays.
    const titles = () => page.evaluate(() => [...document.querySelectorAll(".stage-title")].map((e) => e.textContent).filter(Boolean));
    assert.deepEqual(await titles(), []);
    const openText = await page.locator(".write-chapter .ProseMirror").innerText();
    await page.locator(".write-chapter").evaluate((e) => (e.dataset.e2eView = "before-run"));
    await startFromTopBar({ confirm: false });
    const notice = toast("AI 整理完成");
    await notice.waitFor({ timeout: 30_000 });
    // The band shows the stages the run wrote for the open chapter without opening it again,
    // in the same editor view, its text as it was.
    await page.waitForFunction(
      () =>
        [...document.querySelectorAll(".stage-title")]
          .map((e) => e.textContent)
          .filter(Boolean)
          .join("|") === "下山|落雪",
      null,
      WAIT,
    );
    assert.equal(await page.locator(".write-chapter").getAttribute("data-e2e-view"), "before-run");
    assert.equal(await page.locator(".write-chapter .ProseMirror").innerText(), openText);
    const text = await notice.locator(".toast-text").innerText();
    assert.match(text, /更新了 2 章的主结构/);
    assert.match(text, /更新了 2 章的读者心理/);
    assert.match(text, /有 3 个设定等你确认/);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "ai-run-finished", look);
    }

    // The write page reads arcs and catalogue again: the chapters stand under the arc the run made.
    await page.locator(".catalogue-arc-title").filter({ hasText: "下山" }).waitFor(WAIT);
    assert.equal(await page.locator(".catalogue-badge-word").count(), 0);
    const seen = await seenProgress();
    // The structure phase counts up over both chapters, then the arcs phase shows.
    const structureCounts = seen.flatMap((s) => /^AI 正在分析章节结构与读者心理 (\d)\/2$/.exec(s)?.[1] ?? []).map(Number);
    assert.ok(structureCounts.length >= 2 && structureCounts.every((n, i) => i === 0 || n > structureCounts[i - 1]), JSON.stringify(seen));
    assert.ok(seen.indexOf("AI 正在整理篇章…") > seen.findLastIndex((s) => s.startsWith("AI 正在分析章节结构")), JSON.stringify(seen));

    assert.equal(await server.pending(), 0);
    const status = await invokeOk(host, bookPath, "ai_status");
    assert.equal(status.running, null);
    assert.deepEqual(
      { failed: status.last.failed, cancelled: status.last.cancelled, error: status.last.error, structures: status.last.structures, moods: status.last.moods },
      { failed: 0, cancelled: false, error: null, structures: 2, moods: 2 },
    );
    assert.deepEqual(
      readRows(bookPath, "SELECT name, type, status FROM ai_candidates ORDER BY id"),
      FOUND.map(([name, type]) => [name, type, "pending"]),
    );
    assert.equal(readRows(bookPath, "SELECT count(*) FROM ai_chapter_structures")[0][0], 2);
    assert.equal(await page.getByRole("button", { name: "3 个设定待确认" }).innerText(), "待确认 3");
    assert.deepEqual(errors, []);
  });

  it("lists the found settings for review, follows a run that ends while it is open, and makes cards of the confirmed ones", async () => {
    await page.getByRole("button", { name: "3 个设定待确认" }).click();
    await page.getByText("AI 从正文里找到 3 个设定").waitFor(WAIT);
    const review = page.locator(".ai-review");
    const tick = (name) => review.getByRole("checkbox", { name, exact: true });
    for (const [name] of FOUND) await tick(name).waitFor(WAIT);
    await tick("苏白").check();
    await tick("林照").uncheck();
    await tick("青云宗").check();

    // Another window adds a chapter and runs the organise while the review is open.
    const made = await invokeOk(host, bookPath, "create_chapter", {});
    const chapterId = made.id ?? made.chapterId;
    const { contentHash } = await invokeOk(host, bookPath, "get_chapter", { chapterId });
    await invokeOk(host, bookPath, "save_chapter", { chapterId, content: "老周撑船，送苏白过江。", expectedHash: contentHash });
    await server.reset();
    await server.script([
      // Held a little, so that the review is seen waiting.
      { ...items(["老周", "person", "船家"], ["苏白", "person", "下山的弟子"]), delayMs: 1500 },
      chat({ stages: [{ title: "过江", startParagraph: 0 }] }),
      chat({ moods: [{ startUnit: 0, endUnit: 0, reading: "苏白离开", mood: "compassion", intensity: 2 }] }),
      chat({ groups: [] }),
      chat({ arcs: [{ title: "下山", from: 1, to: 3 }] }),
    ]);
    const { permit } = await invokeOk(host, bookPath, "ai_check_key", { issuePermit: true });
    await invokeOk(host, bookPath, "ai_start", { mode: "new", permit });

    // The review waits out the run, and its end reaches it: the new row comes, the author's ticks stay.
    await page.getByText("AI 整理完成后可确认结果。").waitFor(WAIT);
    await page.getByText("AI 从正文里找到 4 个设定").waitFor({ timeout: 30_000 });
    await tick("老周").waitFor(WAIT);
    assert.deepEqual(await Promise.all(["苏白", "林照", "青云宗", "老周"].map((name) => tick(name).isChecked())), [true, false, true, false]);
    await eventually(
      () => invokeOk(host, bookPath, "ai_status"),
      (s) => s.running === null,
      "the run did not end",
    );

    await review.getByRole("button", { name: "加入设定库（2）" }).click();
    await page.getByRole("status").filter({ hasText: "已加入了 2 个设定" }).waitFor(WAIT);
    assert.deepEqual(
      readRows(bookPath, "SELECT name, type FROM entities ORDER BY name"),
      [
        ["苏白", "person"],
        ["青云宗", "place"],
      ].sort((a, b) => (a[0] < b[0] ? -1 : 1)),
    );
    assert.deepEqual(readRows(bookPath, "SELECT name, status FROM ai_candidates ORDER BY id"), [
      ["苏白", "accepted"],
      ["林照", "rejected"],
      ["青云宗", "accepted"],
      ["老周", "rejected"],
    ]);
    assert.deepEqual(errors, []);
  });

  it("checks a card's age that a later chapter tells otherwise, shows the change with its verdict, and records the confirmed one from that chapter on", async () => {
    // The card says 苏白 is seventeen; a new chapter says eighteen.
    const card = (await invokeOk(host, bookPath, "list_entities")).find((c) => c.name === "苏白");
    const stored = await invokeOk(host, bookPath, "get_entity", { entityId: card.id });
    const { name, notes, aliases, excludes, fields, links } = stored;
    await invokeOk(host, bookPath, "save_entity", {
      entityId: card.id,
      entity: { name, notes, aliases, excludes, fields: [...fields, { key: "年龄", value: "十七岁", fromChapter: null, untilChapter: null }], links },
      // The fields as read, so that the save may write them.
      expectedFields: fields,
    });
    const made = await invokeOk(host, bookPath, "create_chapter", {});
    const chapterId = made.id ?? made.chapterId;
    const { contentHash, title } = await invokeOk(host, bookPath, "get_chapter", { chapterId });
    await invokeOk(host, bookPath, "save_chapter", { chapterId, content: "过了一年，苏白十八岁了。\n他又回到渡口。", expectedHash: contentHash });

    await server.reset();
    await server.script([
      chat({ items: [{ name: "苏白", type: "person", brief: "下山的弟子", fields: { 年龄: "十八岁" } }] }),
      stages(0),
      moods,
      // The book's first detected change is the one asked about.
      chat({ items: [{ id: 1, verdict: "changed", reason: "过了一年" }] }),
      // The arcs are asked of the chapters around the new one: 第二章 to 第四章.
      chat({ arcs: [{ title: "下山", from: 1, to: 3 }] }),
    ]);
    await startFromTopBar({ confirm: false });
    await eventually(
      () => invokeOk(host, bookPath, "ai_status"),
      (s) => s.running === null && s.last?.runId === 4,
      "the run did not end",
    );
    const last = (await invokeOk(host, bookPath, "ai_status")).last;
    assert.deepEqual({ failed: last.failed, cancelled: last.cancelled, error: last.error }, { failed: 0, cancelled: false, error: null }, JSON.stringify(last));
    assert.match(await toast("AI 整理完成").locator(".toast-text").innerText(), /有 1 处资料变化等你确认/);
    assert.equal(await server.pending(), 0);
    const asked = (await server.requests()).filter((r) => r.target === "/chat/completions").map((r) => JSON.parse(r.body));
    const check = asked.find((body) => body.messages.some((m) => m.role === "user" && m.content.includes("编号 1｜")));
    assert.ok(check, "no check request asked about the change");
    assert.match(check.messages.at(-1).content, /编号 1｜设定：苏白｜资料：年龄\n原来：十七岁（作者在设定里写的）\n后来：十八岁/);
    assert.deepEqual(readRows(bookPath, "SELECT id, field, old_value, new_value, verdict, chapter_id FROM ai_changes"), [
      [1, "年龄", "十七岁", "十八岁", "changed", chapterId],
    ]);

    await page.locator(".ai-control-chip").click();
    const review = page.locator(".ai-review");
    const group = review.getByRole("region", { name: "资料变化" });
    await group.waitFor(WAIT);
    const toggle = group.locator(".review-group-toggle");
    if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
    const entry = group.locator(".review-entry").filter({ hasText: "苏白" });
    await entry.waitFor(WAIT);
    assert.equal(await entry.locator(".review-verdict").innerText(), "确实变了");
    assert.equal(await entry.locator(".review-line").innerText(), `年龄：十七岁 → 十八岁（${title}起）`);
    assert.equal(await entry.locator(".review-reason").innerText(), "过了一年");
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "ai-run-change", look);
    }

    // A change checked as "changed" comes ticked; the author's tick is what counts.
    const tick = entry.getByRole("checkbox");
    assert.equal(await tick.isChecked(), true);
    await tick.uncheck();
    await review.getByRole("button", { name: "确认（0）" }).waitFor(WAIT);
    await tick.check();
    await review.getByRole("button", { name: "确认（1）" }).click();
    await eventually(
      () => readRows(bookPath, "SELECT status FROM ai_changes WHERE id = 1")[0]?.[0],
      (s) => s !== "pending" && s != null,
      "the change was not confirmed",
    );
    // The old value stays; the new one holds from the chapter that says it.
    assert.deepEqual(readRows(bookPath, `SELECT key, value, from_chapter FROM entity_fields WHERE entity_id = ${Number(card.id)} ORDER BY sort`), [
      ["年龄", "十七岁", null],
      ["年龄", "十八岁", chapterId],
    ]);
    assert.equal(readRows(bookPath, "SELECT status FROM ai_changes WHERE id = 1")[0][0], "accepted");
    assert.deepEqual(errors, []);
  });
});
