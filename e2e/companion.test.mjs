// The reading companion in the real page, the host pointed at the fake model
// server, which scripts the model's tool calls: the author asks vu to list the
// chapters and to make one; the read runs at once, the write lands in the book
// and its undo takes it out again; the record and the open panel are there
// after the page reloads.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { bookChapters, eventually, startWithBook, WAIT } from "./app.mjs";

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

  it("opens from its launcher and answers a read through a tool call at once", async () => {
    await page.getByRole("button", { name: "打开 AI vu" }).click();
    await box().waitFor(WAIT);
    await server.script([chat("我先看看目录。", [callOf("c1", "chapter_list", {})]), chat("这本书有一章：第一章。")]);
    await send("列出所有章节");
    await panel().getByText("这本书有一章：第一章。").waitFor(WAIT);
    // The tool's result went back to the model as the second request's tool message.
    const got = await server.requests();
    const second = JSON.parse((got.requests ?? got).at(-1).body);
    const tool = second.messages.find((m) => m.role === "tool");
    assert.equal(tool.tool_call_id, "c1");
    assert.match(tool.content, /第一章/);
    assert.deepEqual(errors, []);
  });

  it("makes a chapter through a write tool and takes it out again with the action's undo", async () => {
    await server.script([chat("", [callOf("c2", "chapter_create", { title: "第二章" })]), chat("已经新建了第二章。")]);
    await send("新建一章，叫第二章");
    await panel().getByText("已经新建了第二章。").waitFor(WAIT);
    await eventually(
      () => bookChapters(host, bookPath),
      (chapters) => chapters.some((c) => c.title === "第二章"),
      "the new chapter is not in the book",
    );
    await panel().getByRole("button", { name: "撤销本次改动" }).click();
    await eventually(
      () => bookChapters(host, bookPath),
      (chapters) => !chapters.some((c) => c.title === "第二章"),
      "the undo left the chapter in the book",
    );
    assert.deepEqual(errors, []);
  });

  it("shows the saved record again after the page reloads", async () => {
    await page.reload();
    // It opens as it was left: expanded.
    await panel().getByText("这本书有一章：第一章。").waitFor(WAIT);
    await panel().getByText("已经新建了第二章。").waitFor(WAIT);
  });
});
