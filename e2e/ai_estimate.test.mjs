// The AI control of the top bar against the real host on a small imported
// book with a working key: the range dialog shows the plan the host estimates (each target
// chapter with its reason, the text to read and the price), cancelling it
// starts nothing, and the waiting chip opens the review of stored candidates.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { invokeOk, startWithBook, WAIT } from "./app.mjs";
import { sql } from "./bookfile.mjs";
import { isInvokeOf } from "./browser.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const CHAPTERS = [
  { title: "第一章 雪夜", content: "苏白下山那天，林照送到山门。\n雪落了一夜，青云宗的钟响了三回。" },
  { title: "第二章 渡口", content: "渡口的船家认得苏白。\n他说青云宗的人每年冬天都从这里过江。" },
];

describe("the AI control of the top bar", { timeout: 180_000 }, () => {
  let app, host, bookPath, page;
  const errors = [];
  // The AI commands the page sent.
  const sent = [];

  before(async () => {
    // A working key first: without one the range dialog asks for it before it estimates.
    ({ app, host, bookPath, page } = await startWithBook({ book: { chapters: CHAPTERS }, errors, server: { model: true }, key: "sk-e2e-estimate-5c1e" }));
    page.on("request", (request) => {
      for (const cmd of ["ai_estimate", "ai_start"]) if (isInvokeOf(request, cmd)) sent.push(cmd);
    });
  });

  after(() => app?.stop());

  it("shows the host's estimate of the new chapters in the range dialog, and its cancel starts nothing", async () => {
    const planned = await invokeOk(host, bookPath, "ai_estimate", { mode: "new" });
    assert.deepEqual(
      planned.targetChapters.map((t) => [t.title, t.reason]),
      CHAPTERS.map((c) => [c.title, "new"]),
    );
    assert.ok(planned.estimatedChars > 0 && planned.maxFen > 0, JSON.stringify(planned));

    await page.getByRole("button", { name: "整理范围" }).click();
    const dialog = page.getByRole("dialog", { name: "让 AI 整理设定" });
    const targets = dialog.getByRole("region", { name: "本次整理的章节" });
    await targets.waitFor(WAIT);
    assert.deepEqual(
      await targets
        .locator("li")
        .evaluateAll((rows) =>
          rows.map((row) => [row.querySelector(".ai-estimate-target-title")?.textContent, row.querySelector(".ai-estimate-reason")?.textContent]),
        ),
      CHAPTERS.map((c) => [c.title, "新增"]),
    );
    assert.match(await targets.locator("h3").innerText(), /2 章/);
    await dialog.getByText("设定涉及 2 章。").waitFor(WAIT);
    const footer = await dialog.locator(".ai-estimate-footer").innerText();
    assert.ok(footer.startsWith(`待分析正文约 ${planned.estimatedChars} 字，预计花费 `), footer);
    assert.equal(await dialog.getByRole("button", { name: /开始整理/ }).isDisabled(), false);

    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "ai-estimate", look);
    }

    await dialog.getByRole("button", { name: "取消" }).click();
    await dialog.waitFor({ ...WAIT, state: "detached" });
    assert.ok(sent.includes("ai_estimate"), JSON.stringify(sent));
    assert.ok(!sent.includes("ai_start"), JSON.stringify(sent));
    assert.equal((await invokeOk(host, bookPath, "ai_status")).running, null);
    assert.deepEqual(errors, []);
  });

  it("opens the review of the stored candidates from the waiting chip", async () => {
    for (const name of ["苏白", "青云宗"])
      sql(bookPath, "INSERT INTO ai_candidates (type, name, aliases, brief, status, fields) VALUES ('person', ?1, '[]', '', 'pending', '[]')", [name]);
    // The status is read again on every load.
    await page.reload();
    await page.getByRole("navigation", { name: "书籍工作区" }).waitFor(WAIT);
    const chip = page.getByRole("button", { name: "2 个设定待确认" });
    await chip.waitFor(WAIT);
    assert.equal(await chip.innerText(), "待确认 2");
    await chip.click();
    await page.getByText("AI 从正文里找到 2 个设定").waitFor(WAIT);
    for (const name of ["苏白", "青云宗"]) await page.locator(".ai-review").getByText(name, { exact: true }).first().waitFor(WAIT);
    await chip.waitFor({ ...WAIT, state: "detached" });
    assert.deepEqual(errors, []);
  });
});
