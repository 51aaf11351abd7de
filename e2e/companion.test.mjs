// The reading companion in the real page, the host pointed at the fake model
// server, which scripts the model's tool calls: the author asks vu to list the
// chapters, has a chapter made and renamed, undoes the rename by its action's
// button and the making by typing "撤销。" (nothing is sent for it), stops a
// message and starts a new conversation; after a
// restart the record is there with a later write marked as no longer undoable,
// and "清空记录" empties it.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { bookChapters, eventually, saveKey, startWithBook, WAIT } from "./app.mjs";

const KEY = "sk-e2e-companion-51c9";
const USAGE = { hit: 0, miss: 300, output: 40 };
const chat = (content, toolCalls) => ({ route: "chat", chat: { content, usage: USAGE, ...(toolCalls ? { toolCalls } : {}) } });
const callOf = (id, name, args) => ({ id, name, arguments: JSON.stringify(args) });

describe("the companion through the page and the host", { timeout: 240_000 }, () => {
  let app, host, server, bookPath, page;
  const errors = [];

  before(async () => {
    ({ app, host, bookPath, page } = await startWithBook({
      book: { file: "渡口.dirad", title: "渡口", chapters: [{ title: "第一章", content: "江上起了雾。" }] },
      server: { model: true },
      key: KEY,
      errors,
    }));
    ({ server } = app);
  });

  after(() => app?.stop());

  const panel = () => page.getByRole("region", { name: "AI vu" });
  const box = () => panel().getByRole("textbox", { name: "给vu留言" });
  const titles = async () => (await bookChapters(host, bookPath)).map((c) => c.title);
  const requestCount = async () => {
    const got = await server.requests();
    return (got.requests ?? got).length;
  };
  /** Sends a message through the send button, approving the price when asked. */
  async function send(text) {
    await box().fill(text);
    await panel().getByRole("button", { name: /发送/ }).click();
    const confirm = page.getByRole("dialog", { name: "确认 AI 操作" });
    const asked = await confirm.waitFor({ ...WAIT, timeout: 3000 }).then(
      () => true,
      () => false,
    );
    if (asked) {
      await confirm.getByRole("button", { name: /开始|确认|继续/ }).first().click();
      await confirm.waitFor({ ...WAIT, state: "detached" });
    }
  }

  it("opens from its launcher and answers a read through a tool call, with the data it sent", async () => {
    await page.getByRole("button", { name: "打开 AI vu" }).click();
    await box().waitFor(WAIT);
    await server.script([chat("我先看看目录。", [callOf("c1", "chapter_list", {})]), chat("这本书有一章：第一章。")]);
    await send("列出所有章节");
    await panel().getByText("这本书有一章：第一章。").waitFor(WAIT);
    await panel().getByText("查看发送的资料").first().waitFor(WAIT);
    // The tool's result went back to the model as the second request's tool message.
    const got = await server.requests();
    const second = JSON.parse((got.requests ?? got).at(-1).body);
    const tool = second.messages.find((m) => m.role === "tool");
    assert.equal(tool.tool_call_id, "c1");
    assert.match(tool.content, /第一章/);
    assert.deepEqual(errors, []);
  });

  it("makes and renames a chapter, undoes the rename by its button and the making by typing 撤销。", async () => {
    await server.script([chat("", [callOf("c2", "chapter_create", { title: "第二章" })]), chat("已经新建了第二章。")]);
    await send("新建一章，叫第二章");
    await panel().getByText("已经新建了第二章。").waitFor(WAIT);
    const made = await eventually(
      () => bookChapters(host, bookPath),
      (chapters) => chapters.some((c) => c.title === "第二章"),
      "the new chapter is not in the book",
    );
    const id = made.find((c) => c.title === "第二章").id;
    await server.script([chat("", [callOf("c3", "chapter_rename", { chapterId: id, title: "渡河" })]), chat("改好了。")]);
    await send("把它改名为渡河");
    await panel().getByText("改好了。").waitFor(WAIT);
    await eventually(titles, (t) => t.includes("渡河"), "the rename did not land");

    // The rename's own action card undoes only that step.
    await panel().getByRole("button", { name: "撤销这步" }).last().click();
    await eventually(titles, (t) => t.includes("第二章") && !t.includes("渡河"), "the rename was not undone");
    // A typed undo phrase undoes the last change without asking the model.
    const before = await requestCount();
    await box().fill("撤销。");
    await box().press("Enter");
    await eventually(titles, (t) => !t.includes("第二章"), "the typed undo left the chapter in the book");
    assert.equal(await requestCount(), before);
    assert.deepEqual(errors, []);
  });

  it("stops a message on request and starts a new conversation", async () => {
    // A reply the service holds back: "停止" ends the message with its notice.
    await server.script([{ ...chat("不会出现的回复。"), delayMs: 20_000 }]);
    await send("慢慢想");
    await panel().getByRole("button", { name: "停止" }).click();
    await panel().getByText("已停止，完成的操作可以在记录里查看。").waitFor(WAIT);
    await panel().getByRole("button", { name: "新对话" }).click();
    await panel().getByText("已开启新对话").waitFor(WAIT);
    assert.equal(await panel().getByText("不会出现的回复。").count(), 0);
    assert.deepEqual(errors, []);
  });

  it("finds the record after a restart with a later write marked as no longer undoable, and empties it", async () => {
    await server.script([chat("", [callOf("c4", "chapter_create", { title: "第三章" })]), chat("已经新建了第三章。")]);
    await send("再新建一章，叫第三章");
    await panel().getByText("已经新建了第三章。").waitFor(WAIT);
    await page.close();
    await app.restartHost();
    host = app.host;
    // The headless host keeps keys in memory only: the new process is given it again.
    await saveKey(host, KEY);
    page = await app.openPage({ errors, ready: "书籍工作区", section: "写作" });
    await page.getByRole("button", { name: "打开 AI vu" }).click();
    await panel().getByText("这本书有一章：第一章。").waitFor(WAIT);
    await panel().getByText("撤销已失效").waitFor(WAIT);
    assert.equal(await panel().getByRole("button", { name: "撤销这步" }).count(), 0);
    await panel().getByRole("button", { name: "清空记录" }).click();
    await panel().getByRole("region", { name: "清空记录" }).getByRole("button").filter({ hasText: /清空/ }).first().click();
    await panel().getByText("这本书有一章：第一章。").waitFor({ ...WAIT, state: "detached" });
    assert.deepEqual(errors, []);
  });
});
