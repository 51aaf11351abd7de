// The drafts of a book in the main window against the real back end: a new
// screenplay draft from the book menu, the rail's switcher and the manage dialog.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, renameSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { createNovel, startApp, WAIT } from "./app.mjs";
import { readRows } from "./bookfile.mjs";

async function draftsOf(host, bookPath = path.join(host.dirs.HOME, "潮汐.dirad")) {
  const answer = await host.invoke("main", "drafts_list", { bookPath, activeDraftId: 1 });
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value;
}

const rowsOf = readRows;

describe("drafts in the main window", { timeout: 120_000 }, () => {
  let app;
  let host;
  let page;
  const errors = [];

  before(async () => {
    app = await startApp();
    ({ host } = app);
    page = await app.openPage({ errors, ready: "砚川导航" });
    await createNovel(page, host, "潮汐", "潮汐.dirad");
  });

  after(() => app?.stop());

  const menu = async (entry) => {
    await page.locator(".rail-menu-button").click();
    await page.getByRole("menuitem", { name: entry }).click();
  };
  const switcher = () => page.getByRole("combobox", { name: "切换稿件" });
  const current = async () => (await host.invoke("main", "current_book", {})).value.draftId;

  it("creates a screenplay draft from the book menu and shows it", async () => {
    await menu("新建剧本稿…");
    const dialog = page.getByRole("dialog", { name: "新建剧本稿" });
    await dialog.getByLabel("稿名").fill(" 第一季 ");
    // The box starts ticked; this draft starts without the novel's setting.
    const copy = dialog.getByLabel("复制小说稿的设定、人物关系和故事事件");
    assert.equal(await copy.isChecked(), true);
    await copy.uncheck();
    await dialog.getByRole("button", { name: "开始写" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    const listing = await draftsOf(host);
    const made = listing.drafts.find((d) => d.kind === "script");
    assert.equal(made?.title, "第一季");
    assert.equal(listing.currentDraftId, made.id);
    assert.equal(await switcher().inputValue(), String(made.id));
  });

  it("switches back to the novel and to the screenplay again", async () => {
    const script = (await draftsOf(host)).drafts.find((d) => d.kind === "script");
    await switcher().selectOption("1");
    await page.waitForFunction(() => document.querySelector(".rail-drafts")?.value === "1", null, WAIT);
    assert.equal((await draftsOf(host)).currentDraftId, 1);
    await switcher().selectOption(String(script.id));
    await page.waitForFunction((id) => document.querySelector(".rail-drafts")?.value === String(id), script.id, WAIT);
    assert.equal((await draftsOf(host)).currentDraftId, script.id);
    assert.equal(await current(), script.id);
    // The window's own switches are no news to it: past the time the back end's word takes to arrive, no notice.
    await page.waitForTimeout(500);
    assert.equal(await page.locator(".book-elsewhere").count(), 0);
  });

  it("renames, deletes and restores the screenplay draft in the manage dialog", async () => {
    await menu("管理稿…");
    const dialog = page.getByRole("dialog", { name: "管理稿件" });
    const line = dialog.getByRole("listitem").filter({ hasText: "第一季" });
    await line.getByRole("button", { name: "改名" }).click();
    const field = dialog.getByLabel("稿件名称");
    await field.fill("   ");
    assert.equal(await dialog.getByRole("button", { name: "保存" }).isDisabled(), true);
    await field.fill("第二季");
    await dialog.getByRole("button", { name: "保存" }).click();
    await dialog.getByRole("listitem").filter({ hasText: "第二季" }).waitFor(WAIT);
    const script = (await draftsOf(host)).drafts.find((d) => d.kind === "script");
    assert.equal(script.title, "第二季");

    await dialog.getByRole("listitem").filter({ hasText: "第二季" }).getByRole("button", { name: "删除" }).click();
    await dialog.getByText("已移出的稿（1）").waitFor(WAIT);
    let listing = await draftsOf(host);
    assert.deepEqual(listing.drafts.map((d) => d.id), [1]);
    assert.equal(listing.currentDraftId, 1);
    assert.equal(await switcher().count(), 0);

    await dialog.getByText("已移出的稿（1）").click();
    await dialog.getByText("第二季 · 已删除").waitFor(WAIT);
    await dialog.getByRole("button", { name: "放回" }).click();
    await dialog.getByRole("listitem").filter({ hasText: "第二季" }).getByRole("button", { name: "改名" }).waitFor(WAIT);
    listing = await draftsOf(host);
    assert.deepEqual(listing.drafts.map((d) => d.title), ["小说", "第二季"]);
    assert.deepEqual(listing.removedDrafts ?? [], []);
    await dialog.getByRole("button", { name: "完成" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    assert.deepEqual(errors, []);
  });

  it("relinks a companion file moved away, then saves the screenplay as a book of its own", async () => {
    const home = host.dirs.HOME;
    const bookPath = path.join(home, "潮汐.dirad");
    const folder = path.join(home, "潮汐.稿件");
    const script = (await draftsOf(host)).drafts.find((d) => d.kind === "script");
    const episodes = rowsOf(path.join(folder, `剧本稿-${script.id}.dirad`), `SELECT title FROM chapters WHERE draft_id=${script.id} ORDER BY sort, id`);
    assert.ok(episodes.length > 0);

    // Out of the book's sight: not beside it, not in a folder named like a drafts folder.
    const away = path.join(home, "收起来");
    mkdirSync(away);
    renameSync(folder, path.join(away, "旧稿"));
    const moved = path.join(away, "旧稿", `剧本稿-${script.id}.dirad`);
    await host.queueDialogs([bookPath]);
    await menu("打开其他书…");
    await page.locator(".rail-drafts option", { hasText: "第二季 · 文件缺失" }).waitFor({ state: "attached", ...WAIT });
    await menu("管理稿…");
    let dialog = page.getByRole("dialog", { name: "管理稿件" });
    const line = dialog.getByRole("listitem").filter({ hasText: "第二季" });
    await line.getByText("第二季 · 文件缺失").waitFor(WAIT);
    assert.equal(await line.getByRole("button", { name: "另存为新作品…" }).isDisabled(), true);
    assert.equal((await draftsOf(host)).drafts.find((d) => d.id === script.id).missing, true);

    // The host's file picker answers with the moved file; a copy of it comes home.
    await host.queueDialogs([moved]);
    await line.getByRole("button", { name: "找到它…" }).click();
    await line.getByRole("button", { name: "找到它…" }).waitFor({ state: "detached", ...WAIT });
    assert.equal(await line.locator(".draft-line-title").textContent(), "第二季");
    assert.equal(await page.locator(".rail-drafts option", { hasText: "第二季" }).textContent(), "第二季");
    assert.equal((await draftsOf(host)).drafts.find((d) => d.id === script.id).missing, undefined);
    assert.ok(existsSync(path.join(folder, `剧本稿-${script.id}.dirad`)));
    assert.ok(existsSync(moved), "the picked file stays where it was");
    await dialog.getByRole("button", { name: "完成" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });

    await switcher().selectOption(String(script.id));
    await page.waitForFunction((id) => document.querySelector(".rail-drafts")?.value === String(id), script.id, WAIT);
    assert.equal(await current(), script.id);

    // Saved as its own book, moved out of this one.
    const target = path.join(home, "第二季.dirad");
    await menu("把这份剧本另存为新作品…");
    dialog = page.getByRole("dialog", { name: "另存为新作品" });
    assert.equal(await dialog.getByLabel("新作品名").inputValue(), "第二季");
    await dialog.locator(".draft-save-path span").filter({ hasText: target }).waitFor(WAIT);
    assert.equal(await dialog.getByRole("radio", { name: "移出" }).isChecked(), true);
    await dialog.getByRole("button", { name: "另存并打开" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    await page.getByText("已另存为《第二季》。原作品在最近打开里。").waitFor(WAIT);
    let open = (await host.invoke("main", "current_book", {})).value;
    assert.equal(open.path, target);
    assert.equal(open.draftId, script.id);

    // The source book keeps the draft as moved out, in its file and in its companion file.
    const [[mark]] = rowsOf(bookPath, `SELECT value FROM settings WHERE key='moved_out:${script.id}'`);
    assert.deepEqual(Object.keys(JSON.parse(mark)), ["path", "title", "at"]);
    assert.equal(JSON.parse(mark).path, target);
    assert.equal(JSON.parse(mark).title, "第二季");
    assert.notEqual(rowsOf(bookPath, `SELECT deleted_at FROM drafts WHERE id=${script.id}`)[0][0], null);
    assert.notEqual(rowsOf(path.join(folder, `剧本稿-${script.id}.dirad`), `SELECT deleted_at FROM drafts WHERE id=${script.id}`)[0][0], null);

    // Back in the source book the manage dialog names where the draft went.
    const bookTitle = (title) => page.locator(`.rail-book-title[title="${title}"]`);
    await bookTitle("第二季").waitFor(WAIT);
    await host.queueDialogs([bookPath]);
    await menu("打开其他书…");
    await bookTitle("潮汐").waitFor(WAIT);
    await menu("管理稿…");
    dialog = page.getByRole("dialog", { name: "管理稿件" });
    await dialog.getByText("已移出的稿（1）").click();
    await dialog.getByText("第二季 · 已另存为《第二季》").waitFor(WAIT);
    await dialog.getByRole("button", { name: "完成" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });

    // The new book opens on its own from the disk, with the draft's episodes.
    await host.queueDialogs([target]);
    await menu("打开其他书…");
    await bookTitle("第二季").waitFor(WAIT);
    open = (await host.invoke("main", "current_book", {})).value;
    assert.equal(open.path, target);
    assert.equal(open.title, "第二季");
    assert.equal(open.draftId, script.id);
    const listing = await draftsOf(host, target);
    assert.deepEqual(listing.drafts.map((d) => [d.id, d.kind, d.missing]), [[script.id, "script", undefined]]);
    assert.equal(listing.companionFolder, null);
    assert.deepEqual(rowsOf(target, `SELECT title FROM chapters WHERE draft_id=${script.id} ORDER BY sort, id`), episodes);
    assert.deepEqual(rowsOf(target, "SELECT count(*) FROM meta WHERE key='draft_id'"), [[0]]);
    assert.deepEqual(errors, []);
  });
});
