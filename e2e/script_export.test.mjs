import assert from "node:assert/strict";
import { mkdir, readdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { createBook, startApp } from "./app.mjs";
import { readRows, sqlScript } from "./bookfile.mjs";

describe("screenplay export through the host", { timeout: 90_000 }, () => {
  let app;
  let host;
  let book;
  let out;
  let draft;
  let episodes;

  before(async () => {
    app = await startApp({ browser: false });
    ({ host } = app);
    book = await createBook(host, path.join(host.dirs.HOME, "剧.dirad"), "剧", { kind: "script" });
    out = path.join(host.dirs.HOME, "导出");
    await mkdir(out);
    [[draft]] = readRows(book, "SELECT id FROM drafts WHERE kind='script'");
    sqlScript(
      book,
      `UPDATE chapters SET content='城门\n张三：（低声）走吧', script_lines='[{"k":"h","sid":"s1"},"s"]' WHERE draft_id=${draft};
       INSERT INTO chapters (volume_id, draft_id, title, sort, content, script_lines)
         SELECT volume_id, draft_id, '重逢', 1, '客栈\n张三推门。', '[{"k":"h","sid":"s1"},"a"]' FROM chapters WHERE draft_id=${draft};
       INSERT INTO entities(type,name,biography_json) VALUES('person','张三','{"identity":"书生","fear":"黑夜"}');
       INSERT INTO script_plans VALUES(${draft},'书生夜行','骨架','[]','{}',0);`,
    );
    episodes = readRows(book, `SELECT id FROM chapters WHERE draft_id=${draft} ORDER BY sort`).map(([id]) => id);
  });

  after(() => app?.stop());

  const exportTo = (file, format, target) =>
    host.invoke("main", "script_export", { bookPath: book, activeDraftId: draft, path: path.join(out, file), format, ...target });

  it("writes an episode and the whole draft in each format, over an existing file", async () => {
    await writeFile(path.join(out, "剧本.txt"), "旧的内容".repeat(500));
    assert.deepEqual(await exportTo("第2集.fountain", "fountain", { episodeId: episodes[1] }), { ok: true, value: null });
    assert.equal(await readFile(path.join(out, "第2集.fountain"), "utf8"), "Title: 重逢\n\n.客栈 #2-1#\n\n!张三推门。\n\n");
    assert.deepEqual(await exportTo("剧本.txt", "txt", { draftId: draft }), { ok: true, value: null });
    assert.equal(
      await readFile(path.join(out, "剧本.txt"), "utf8"),
      "剧本\n\n简介：书生夜行\n\n人物小传：\n张三\n外在：身份 书生\n内在：恐惧 黑夜\n\n" +
        "第1集\n\n1-1\n地点：城门\n人物：\n\n张三：（低声）走吧\n\n" +
        "第2集 · 重逢\n\n2-1\n地点：客栈\n人物：\n\n▲张三推门。\n\n",
    );
    assert.deepEqual(await exportTo("剧本.md", "markdown", { draftId: draft }), { ok: true, value: null });
    assert.equal(
      await readFile(path.join(out, "剧本.md"), "utf8"),
      "# 剧本\n\n简介：书生夜行\n\n人物小传：\n张三\n外在：身份 书生\n内在：恐惧 黑夜\n\n" +
        "## 第1集\n\n### 1-1\n地点：城门\n人物：\n\n**张三**：（低声）走吧\n\n" +
        "## 第2集 · 重逢\n\n### 2-1\n地点：客栈\n人物：\n\n▲张三推门。\n\n",
    );
    assert.deepEqual((await readdir(out)).sort(), ["剧本.md", "剧本.txt", "第2集.fountain"]);
  });

  it("refuses the book's own file, a wrong extension and a folder, writing nothing", async () => {
    await mkdir(path.join(out, "夹.md"));
    const before = await readdir(out);
    const cases = [
      [book, "fountain", { draftId: draft }, "请为剧本选择单独的导出文件"],
      [path.join(out, "a.txt"), "fountain", { draftId: draft }, "请选择与导出格式对应的文件位置"],
      [path.join(out, "夹.md"), "markdown", { draftId: draft }, "请选择普通文件作为导出目标"],
      [path.join(out, "a.md"), "markdown", {}, "请选择要导出的剧本稿"],
      [path.join(out, "a.md"), "markdown", { episodeId: 99999 }, "找不到这一集，它可能已被删除"],
    ];
    for (const [target, format, extra, error] of cases) {
      const answer = await host.invoke("main", "script_export", { bookPath: book, activeDraftId: draft, path: target, format, ...extra });
      assert.deepEqual(answer, { ok: false, error }, `${target} ${format}`);
    }
    assert.deepEqual((await readdir(out)).sort(), before.sort());
  });
});
