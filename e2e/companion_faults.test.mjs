// The companion's panel when the model or its service misbehaves, through
// the page and the host against the fake model server: arguments that are
// not JSON are told in the system's words, a refused argument of 100 KB
// stays out of the conversation so the talk goes on, and a service that
// takes the request and never answers is told as one that did not answer.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startWithBook, WAIT } from "./app.mjs";
import { callOf, chat, companionSteps } from "./companion_steps.mjs";

const KEY = "sk-e2e-companion-faults-7d2e";
// The host refuses a request whose conversation measures more than this.
const TURN_BYTES = 48_000;

describe(
  "the companion's panel when the model misbehaves",
  { timeout: 300_000 },
  () => {
    let app, server, page, chapters;
    const errors = [];
    const { panel, agree, send } = companionSteps(() => page);
    const sent = async () => {
      const got = await server.requests();
      return (got.requests ?? got).filter((r) =>
        r.target.endsWith("/chat/completions"),
      );
    };
    const toolMessages = async () =>
      JSON.parse((await sent()).at(-1).body).messages.filter(
        (m) => m.role === "tool",
      );

    before(async () => {
      ({ app, page, chapters } = await startWithBook({
        book: {
          file: "雾港.dirad",
          title: "雾港",
          chapters: [{ title: "第一章", content: "港口起了雾。" }],
        },
        server: { model: true },
        key: KEY,
        errors,
      }));
      ({ server } = app);
      await page.getByRole("button", { name: "打开 AI vu" }).click();
      await panel().getByRole("textbox", { name: "给vu留言" }).waitFor(WAIT);
    });

    after(() => app?.stop());

    it("shows arguments that are not JSON in its own words and sends the model the same", async () => {
      await server.script([
        chat("", [callOf("b1", "chapter_list", "{offset:")]),
        chat("目录没有读到。"),
      ]);
      await send("看看目录");
      await agree();
      await panel().getByText("目录没有读到。").waitFor(WAIT);
      await panel().getByText("参数不是合法的 JSON 对象").waitFor(WAIT);
      assert.equal(
        await panel()
          .getByText(/Expected|JSON at position/)
          .count(),
        0,
      );
      assert.deepEqual(await toolMessages(), [
        {
          role: "tool",
          tool_call_id: "b1",
          content: JSON.stringify({ 错误: "参数不是合法的 JSON 对象" }),
        },
      ]);
      assert.deepEqual(errors, []);
    });

    it("keeps a refused argument of 100 KB out of the conversation, and later messages are answered", async () => {
      const title = "a".repeat(100_000);
      await server.script([
        chat("", [
          callOf("h1", "chapter_rename", { chapterId: chapters[0].id, title }),
        ]),
        chat("标题太长了，换个短的吧。"),
        chat("好，就叫雾港。"),
      ]);
      await send("把第一章改个名");
      await panel().getByText("标题太长了，换个短的吧。").waitFor(WAIT);
      await panel().getByText("参数不合法：title").waitFor(WAIT);
      await send("那就叫雾港");
      await panel().getByText("好，就叫雾港。").waitFor(WAIT);
      assert.equal(
        await panel().getByText("vu的对话太长，请开启新对话").count(),
        0,
      );
      // The model heard of the refusal; no request after the call carried its argument.
      const [, ...later] = (await sent()).slice(-3);
      for (const request of later) {
        assert.ok(
          Buffer.byteLength(request.body) < TURN_BYTES,
          `${Buffer.byteLength(request.body)} bytes`,
        );
        assert.ok(!request.body.includes("aaaaaaaaaa"));
      }
      const last = JSON.parse(later.at(-1).body).messages;
      assert.ok(
        last.some(
          (m) =>
            m.role === "tool" &&
            m.tool_call_id === "h1" &&
            m.content.includes("参数不合法：title"),
        ),
        JSON.stringify(last).slice(0, 2000),
      );
      assert.deepEqual(errors, []);
    });

    it("tells a service that takes the message and never answers as one that did not answer", async () => {
      // Held past the host's 60 s wait for an answer.
      await server.script([{ ...chat("不会出现的回复。"), delayMs: 90_000 }]);
      await send("在吗");
      await panel()
        .getByText("DeepSeek 没有回应，请稍后再试")
        .waitFor({ timeout: 120_000 });
      assert.equal(
        await panel()
          .getByText(/连不上/)
          .count(),
        0,
      );
      assert.equal(await panel().getByText("不会出现的回复。").count(), 0);
      assert.deepEqual(errors, []);
    });
  },
);
