// The relation scan started from the relations page against the host and the
// fake model server: the dialog chooses a range and shows its estimate, the
// author confirms the cost, the scan runs to its end, the result panel shows
// what was written and the batch is taken back; then the dialog's four looks;
// a scan stopped midway offers its remaining chapters, and continuing them
// through the dialog's resume mode finishes the batch.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, invokeOk, WAIT } from "./app.mjs";
import { readRows } from "./bookfile.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";
import { MENTOR, PEERS, reply, startWithScanBook } from "./relation_scan_book.mjs";

const CHAPTERS = [
  {
    title: "第一章 山门",
    content: "林照是苏白的师父。那年冬天，苏白拜入青云宗。",
  },
  { title: "第二章 渡口", content: "周渡是苏白的同门师兄。两人在渡口分别。" },
  { title: "第三章 夜雨", content: "雨下了一夜。" },
  { title: "第四章 雪山", content: "雪落满山。" },
  { title: "第五章 独行", content: "周渡独自离开。" },
];
describe("the relation scan dialog", { timeout: 240_000 }, () => {
  let server, app, host, bookPath, page;
  const errors = [];

  before(async () => {
    ({ server, app, host, bookPath } = await startWithScanBook({
      chapters: CHAPTERS,
      key: "sk-e2e-relations-dialog",
      errors,
    }));
    page = await app.openPage({
      errors,
      ready: "书籍工作区",
      section: "角色关系",
    });
  });

  after(() => app?.stop());

  const dialog = () => page.getByRole("dialog", { name: "整理角色关系" });
  // The chapter picker lives in the map's "⋯" menu.
  const openPicker = async () => {
    await page.getByRole("button", { name: "⋯" }).click();
    await page.getByRole("menuitem", { name: "选择整理章节" }).click();
  };
  const approval = () => page.getByRole("dialog", { name: "确认 AI 操作" });
  const written = () => readRows(bookPath, "SELECT label FROM entity_links WHERE field = '关系' ORDER BY id").map((r) => r[0]);

  it("chooses a range, estimates it, and runs the confirmed scan to its end and takes it back", async () => {
    await openPicker();
    await dialog().waitFor(WAIT);
    await dialog().getByText("全书5 章。仅整理新增或有改动的正文。").waitFor(WAIT);
    await dialog().getByText("新增 5 章 · 改动 0 章").waitFor(WAIT);
    // The last chapter left out: a range of two, estimated again.
    await dialog().getByLabel("结束章节").fill("2");
    await dialog().getByText("已选2 章。仅整理新增或有改动的正文。").waitFor(WAIT);
    await dialog().getByText("新增 2 章 · 改动 0 章").waitFor(WAIT);
    assert.match(
      await dialog()
        .getByText(/^第 2 章 · 第二章 渡口/)
        .innerText(),
      /渡口/,
    );
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "relations-scan-dialog", look);
    }
    assert.equal((await server.requests()).filter((r) => r.target === "/chat/completions").length, 0);

    await server.script([reply([MENTOR], 1500), reply([PEERS])]);
    await dialog().getByRole("button", { name: "开始整理" }).click();
    await approval().waitFor(WAIT);
    assert.match(await approval().innerText(), /相关正文与设定会发给 DeepSeek 整理人物关系。/);
    await approval().getByRole("button", { name: "同意并开始" }).click();
    await page.getByText(/^正在整理角色关系 \d\/2 章$/).waitFor(WAIT);
    assert.equal(await dialog().count(), 0);
    await page.getByText(/^关系整理完成 · 已完成2\/2 章/).waitFor(WAIT);
    await page.getByText("自动写入 2 处，0 处冲突待你决定。").waitFor(WAIT);
    assert.equal(written().length, 4, JSON.stringify(written()));
    const status = await invokeOk(host, bookPath, "relations_scan_status");
    assert.deepEqual([status.state, status.total], ["completed", 2]);

    await page.getByRole("button", { name: "撤销本次自动写入" }).click();
    await page.getByText("已撤销 2 处自动写入。").waitFor(WAIT);
    await eventually(
      async () => written().length,
      (n) => n === 0,
      "the undo left card relations behind",
    );
    assert.deepEqual(errors, []);
  });

  it("offers the rest of a stopped scan and finishes it through the dialog's resume mode", async () => {
    // Every paid start asks for approval from here on, so that "改范围" is offered.
    assert.equal(
      (
        await host.invoke("main", "update_prefs", {
          patch: { aiConfirmAboveFen: 0 },
        })
      ).ok,
      true,
    );
    await page.reload();
    await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "角色关系", exact: true }).click();
    // The second chapter's answer is slow, so that the stop lands between chapters.
    await server.script([reply([]), reply([], 8000)]);
    await openPicker();
    await dialog().getByText("新增 3 章 · 改动 0 章").waitFor(WAIT);
    await dialog().getByRole("button", { name: "开始整理" }).click();
    await approval()
      .getByRole("button", { name: /^(同意并)?开始$/ })
      .click();
    await page.getByText("正在整理角色关系 1/3 章").waitFor(WAIT);
    await page.getByRole("button", { name: /^停止整理/ }).click();
    await page.getByText(/^关系整理已停止 · 已保存1\/3 章/).waitFor({ timeout: 30_000 });
    const stopped = await invokeOk(host, bookPath, "relations_scan_status");
    assert.deepEqual(
      stopped.remainingChapters.map((c) => c.title),
      ["第四章 雪山", "第五章 独行"],
    );

    // The result panel's button asks for approval; "改范围" opens the dialog on the rest.
    await page.getByRole("button", { name: "继续整理未完成章节" }).click();
    await approval().getByRole("button", { name: "改范围" }).click();
    await dialog().getByText("继续本次未完成的 2 章。").waitFor(WAIT);
    await dialog().getByText("新增 2 章 · 改动 0 章").waitFor(WAIT);
    assert.equal(await dialog().getByLabel("起始章节").count(), 0);
    await useLook(page, LOOKS[0]);
    await shoot(page, "relations-scan-resume", LOOKS[0]);

    const before = (await server.requests()).filter((r) => r.target === "/chat/completions").length;
    await server.script([reply([]), reply([])]);
    await dialog().getByRole("button", { name: "开始整理" }).click();
    await approval()
      .getByRole("button", { name: /^(同意并)?开始$/ })
      .click();
    await page.getByText(/^关系整理完成 · 已完成2\/2 章/).waitFor(WAIT);
    assert.equal((await server.requests()).filter((r) => r.target === "/chat/completions").length, before + 2);
    assert.equal(await page.getByRole("button", { name: "继续整理未完成章节" }).count(), 0);
    assert.deepEqual(errors, []);
  });
});
