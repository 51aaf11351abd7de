// The main window's shell against the real back end: the welcome page,
// creating and importing books, the book shell and its tabs.
import assert from "node:assert/strict";
import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { createNovel, startApp, WAIT } from "./app.mjs";
import { repoRoot } from "./host.mjs";

const require = createRequire(new URL("../frontend/package.json", import.meta.url));
const JSZip = require("jszip");

function utf16le(text) {
  return Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, "utf16le")]);
}

async function smallDocx() {
  const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
  const p = (text, style) =>
    `<w:p>${style ? `<w:pPr><w:pStyle w:val="${style}"/></w:pPr>` : ""}<w:r><w:t>${text}</w:t></w:r></w:p>`;
  const zip = new JSZip();
  zip.file(
    "[Content_Types].xml",
    `<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>`,
  );
  zip.file(
    "_rels/.rels",
    `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>`,
  );
  const body = p("第一章 风起") + p("他走了。") + p("第二章 雨落") + p("她来了。");
  zip.file("word/document.xml", `<?xml version="1.0" encoding="UTF-8"?><w:document ${W}><w:body>${body}</w:body></w:document>`);
  return zip.generateAsync({ type: "nodebuffer" });
}

async function manuscripts() {
  const fixtures = path.join(repoRoot, "frontend/src/manuscript/fixtures");
  return [
    { name: "旧稿.txt", buffer: Buffer.from("第一章 风起\n他走了。\n第二章 雨落\n她来了。\n", "utf8"), chapters: ["第一章 风起", "第二章 雨落"] },
    { name: "简体.txt", buffer: await readFile(path.join(fixtures, "gb18030.txt")), chapters: ["第一章 风起", "第二章 雨落"] },
    { name: "宽字.txt", buffer: utf16le("第一章 开端\r\n正文。\r\n第二章 转折\r\n正文。"), chapters: ["第一章 开端", "第二章 转折"] },
    { name: "笔记.md", buffer: Buffer.from("# 启程\n\n他走了。\n\n# 归来\n\n**她**来了。\n"), chapters: ["启程", "归来"] },
    { name: "文档.docx", buffer: await smallDocx(), chapters: ["第一章 风起", "第二章 雨落"] },
  ];
}

describe("the main window shell", { timeout: 180_000 }, () => {
  let app;
  let host;

  before(async () => {
    app = await startApp();
    ({ host } = app);
  });

  after(() => app?.stop());

  it("shows the welcome tour once", async () => {
    const page = await app.openPage({ tours: "on" });
    const bubble = page.getByRole("dialog", { name: "开始一部新作品" });
    await bubble.waitFor(WAIT);
    assert.equal(await bubble.locator(".tour-count").textContent(), "1/2");
    await bubble.getByRole("button", { name: "下一步" }).click();
    await page.getByRole("dialog", { name: "导入旧稿" }).getByRole("button", { name: "知道了" }).click();
    const record = await page.evaluate(() => JSON.parse(localStorage.getItem("quillstead:tour")));
    assert.deepEqual(record, { auto: true, seen: { welcome: 5 } });
    await page.reload();
    await page.getByRole("navigation", { name: "砚川导航" }).waitFor(WAIT);
    await page.waitForTimeout(1200);
    assert.equal(await page.locator(".tour-bubble").count(), 0);
    await page.close();
  });

  it("boots into the welcome page and creates a book from it", async () => {
    const { page, errors } = await app.openWelcome();
    assert.equal(await page.locator("h1").first().textContent(), "砚川");
    await page.getByRole("button", { name: /^写小说/ }).click();
    await page.getByRole("button", { name: "开始写" }).click();
    assert.equal(await page.getByRole("alert").textContent(), "先给书起个名字");

    await page.getByPlaceholder("书名").fill("  长河 ");
    await host.queueDialogs([path.join(host.dirs.HOME, "长河")]);
    await page.getByRole("button", { name: "开始写" }).click();
    await page.getByRole("navigation", { name: "书籍工作区" }).waitFor(WAIT);
    assert.match(await page.locator(".rail-book-title").textContent(), /长河/);
    const current = await host.invoke("main", "current_book", {});
    assert.equal(current.ok, true);
    assert.equal(current.value.title, "长河");
    assert.equal(current.value.path, path.join(host.dirs.HOME, "长河.dirad"));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("closes the book from the rail and comes back to the welcome page", async () => {
    const page = await app.openPage({ ready: "书籍工作区" });
    await page.locator(".rail-menu-button").click();
    await page.getByRole("menuitem", { name: "关闭这本书" }).click();
    await page.getByRole("navigation", { name: "砚川导航" }).waitFor(WAIT);
    const current = await host.invoke("main", "current_book", {});
    assert.deepEqual(current, { ok: false, error: "还没有打开任何书" });
    await page.close();
  });

  // Needs drafts_list, get_prefs and list_volumes from the back end: without
  // the draft list the window gives up restoring, as it must.
  it("brings a book's tabs back when it is opened again", async () => {
    const { page } = await app.openWelcome();
    await createNovel(page, host, "远山", "远山.dirad");
    await page.getByRole("button", { name: "设定", exact: true }).click({ modifiers: ["Control"] });
    await page.getByRole("button", { name: "首页", exact: true }).click();
    await page.getByRole("tab").nth(2).waitFor(WAIT);
    const before = await page.getByRole("tab").allTextContents();

    await page.locator(".rail-menu-button").click();
    await page.getByRole("menuitem", { name: "关闭这本书" }).click();
    await page.getByRole("navigation", { name: "砚川导航" }).waitFor(WAIT);
    await host.queueDialogs([path.join(host.dirs.HOME, "远山.dirad")]);
    await page.getByRole("button", { name: "打开已有的书…" }).click();
    await page.getByRole("navigation", { name: "书籍工作区" }).waitFor(WAIT);
    await page.waitForFunction((n) => document.querySelectorAll("[role=tab]").length === n, before.length, WAIT);
    assert.deepEqual(await page.getByRole("tab").allTextContents(), before);
    await page.close();
  });

  it("imports each kind of manuscript and shows its chapters", async () => {
    const { page, errors } = await app.openWelcome();
    for (const manuscript of await manuscripts()) {
      const chooser = page.waitForEvent("filechooser", WAIT);
      await page.getByRole("button", { name: /^导入旧稿/ }).click();
      await (await chooser).setFiles({ name: manuscript.name, mimeType: "application/octet-stream", buffer: manuscript.buffer });
      await page.getByText("分好的章节").waitFor(WAIT);
      const titles = await page.locator(".import-piece-title").allTextContents();
      assert.deepEqual(titles, manuscript.chapters, manuscript.name);
      assert.match(await page.locator("[data-tour-id='import.summary']").textContent(), /^找到 2 章，共 \d+ 字$/);
      await page.getByRole("button", { name: "取消" }).click();
      await page.getByRole("navigation", { name: "砚川导航" }).waitFor(WAIT);
    }

    const chooser = page.waitForEvent("filechooser", WAIT);
    await page.getByRole("button", { name: /^导入旧稿/ }).click();
    await (await chooser).setFiles({ name: "旧稿.doc", mimeType: "application/msword", buffer: Buffer.from("x") });
    await page.getByRole("alert").waitFor(WAIT);
    assert.equal(await page.getByRole("alert").textContent(), "旧版 Word（.doc）暂时读不了，请在 Word 里“另存为” .docx 再导入");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("imports a manuscript as a new book", async () => {
    const { page } = await app.openWelcome();
    const chooser = page.waitForEvent("filechooser", WAIT);
    await page.getByRole("button", { name: /^导入旧稿/ }).click();
    const text = "第一章 风起\n他走了。\n第二章 雨落\n她来了。\n";
    await (await chooser).setFiles({ name: "《夜行》.txt", mimeType: "text/plain", buffer: Buffer.from(text) });
    await page.getByText("分好的章节").waitFor(WAIT);
    assert.equal(await page.getByLabel("书名").inputValue(), "夜行");
    await host.queueDialogs([path.join(host.dirs.HOME, "夜行")]);
    await page.getByRole("button", { name: "导入，开始写" }).click();
    await page.getByRole("navigation", { name: "书籍工作区" }).waitFor(WAIT);
    const current = await host.invoke("main", "current_book", {});
    assert.deepEqual(
      { title: current.value.title, chapterCount: current.value.chapterCount, wordCount: current.value.wordCount },
      { title: "夜行", chapterCount: 2, wordCount: 8 },
    );
    // Needs drafts_list: until it exists its failure toast replaces this one.
    await page.getByText("已导入 2 章，共 8 字").waitFor(WAIT);
    await page.close();
  });

  it("says so when a new book could not be put in the recent list", async () => {
    const { page } = await app.openWelcome();
    // A folder where the settings file should be: it can be neither read nor replaced.
    const prefsFile = path.join(host.dirs.XDG_CONFIG_HOME, "com.quillstead.desktop", "prefs.json");
    const saved = await readFile(prefsFile);
    await rm(prefsFile);
    await mkdir(prefsFile);
    try {
      const bookPath = await createNovel(page, host, "孤舟", "孤舟");
      await page
        .locator(".toast[role=status]")
        .filter({ hasText: "书已建好，但没能记进最近作品列表（读写文件时出错：这个位置是文件夹，不是文件）" })
        .waitFor(WAIT);
      const current = await host.invoke("main", "current_book", {});
      assert.equal(current.value.path, bookPath + ".dirad");
    } finally {
      await rm(prefsFile, { recursive: true });
      await writeFile(prefsFile, saved);
    }
    await page.close();
  });
});
