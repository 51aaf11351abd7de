// The continuation and the companion in the desktop program itself (GTK and
// WebKitGTK) under WebKitWebDriver, against the fake model server: a new
// frame's note asks for a continuation, the streaming card stays in view
// while the lines come in, 采纳 puts them into the chapter and the book file;
// then the companion is asked a question and answers it.
// Run by scripts/desktop-webdriver, under Xvfb, with a home of its own.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { commandOk, importSmallBook, startApp } from "../app.mjs";
import { chat } from "../companion_steps.mjs";
import { repoRoot } from "../host.mjs";
import { startModelServer } from "../model_server.mjs";
import { startKeyedProgram, saveKeyAtStart } from "./keyedProgram.mjs";
import { settle, withoutTours } from "./webdriver.mjs";
import { press } from "./weaveProgram.mjs";

const program = path.resolve(repoRoot, process.env.QUILLSTEAD_BIN || "build/quillstead");
const shots = process.env.QUILLSTEAD_SHOTS;
const KEY = "sk-webkit-continue-8e2a";
const LONG = Array.from({ length: 16 }, (_, i) => `第${i + 1}天，潮水退去的时候，码头上只剩下几只木船，船底的青苔在日光下慢慢发白，阿远坐在石阶上看海。`).join("\n");
const LINES = Array.from({ length: 7 }, (_, i) => `第${i + 1}行，雾从海面上漫过来，灯塔的光一圈一圈扫过礁石。`);
const USAGE = { hit: 0, miss: 400, output: 120 };

describe("the continuation and the companion in the desktop program", { timeout: 180_000 }, () => {
  let app;
  let server;
  let driver;
  let session;
  let bookPath;
  let chapterId;

  const shoot = async (name) => {
    if (!shots) return;
    await mkdir(shots, { recursive: true });
    await writeFile(path.join(shots, `webkit-${name}.png`), await session.screenshot());
  };
  /** The first shown element matching `selector` whose own text is exactly `text`. */
  const shownByText = (selector, text) =>
    session.waitFor(
      `${selector} "${text}"`,
      (s, t) => [...document.querySelectorAll(s)].find((e) => e.getClientRects().length > 0 && e.textContent.trim() === t) ?? null,
      [selector, text],
    );
  /** Agrees to the price question when one is asked, until `started` (run in the page) holds. */
  const approveUntil = async (what, started) => {
    const done = await settle(
      async () => {
        if (await session.run(started)) return true;
        const agree = await session.run(() =>
          [...document.querySelectorAll('[role="dialog"][aria-label="确认 AI 操作"] button')].find((b) => /开始/.test(b.textContent)) ?? null,
        );
        // A question still being laid out on a busy machine is not yet interactable: the next round asks again.
        if (agree)
          await session.click(agree).catch((error) => {
            if (error?.code !== "element not interactable" && error?.code !== "stale element reference") throw error;
          });
        return false;
      },
      Boolean,
      20_000,
    );
    assert.ok(done, `${what} never started`);
  };
  const stored = () =>
    session.run(
      (bookPath, chapterId) => window.__QUILLSTEAD_IPC__.invoke("get_chapter", { bookPath, activeDraftId: 1, chapterId }).then((c) => c.content),
      bookPath,
      chapterId,
    );

  before(async () => {
    server = await startModelServer();
    app = await startApp({ browser: false });
    const { host } = app;
    try {
      bookPath = await importSmallBook(host, { file: "续写.dirad", title: "灯塔", chapters: [{ title: "第一章", content: LONG }] });
      const opened = await host.invoke("main", "open_book", { path: bookPath });
      assert.equal(opened.ok, true, JSON.stringify(opened));
      chapterId = (await commandOk(host, "list_volumes", { bookPath, activeDraftId: 1 })).flatMap((v) => v.chapters)[0].id;
    } finally {
      await host.stop();
    }
    ({ driver, session } = await startKeyedProgram(host.dirs, program, server));
  });

  after(
    async () => {
      await driver?.stop();
      await app?.stop();
      await server?.stop();
    },
    { timeout: 30_000 },
  );

  it("continues a new frame with the card in view while it streams, and adopts it into the book", async () => {
    await saveKeyAtStart(session, KEY);
    await withoutTours(session);
    await press(session, 'nav[aria-label="书籍工作区"] button', "写作");
    await session.waitFor("the chapter in the editor", () => document.querySelector('[aria-label="章节正文"] p'));

    await session.click(await shownByText("button", "＋ 加一个框架"));
    await session.waitFor("the frame's note", () => document.querySelector('[role="dialog"][aria-label="这一段想写…"]'));
    await server.script([{ route: "chat", stream: { pieces: LINES.map((l, i) => (i ? `\n${l}` : l)), usage: USAGE, delayMs: 400 } }]);
    await session.click(await shownByText('[role="dialog"][aria-label="这一段想写…"] button', "续写"));
    const card = '[role="group"][aria-label="续写候选"]';
    await approveUntil("the continuation", () => /正在生成…|生成完成/.test(document.querySelector('[role="group"][aria-label="续写候选"]')?.textContent ?? ""));

    // While it streams, the card's foot stands inside the window.
    const inView = await session.waitFor(
      "a streamed line in the card",
      (selector, line) => {
        const el = document.querySelector(selector);
        if (!el?.textContent.includes(line) || el.getAttribute("aria-busy") !== "true") return null;
        const box = el.getBoundingClientRect();
        return { bottom: box.bottom, height: innerHeight };
      },
      [card, LINES[2]],
    );
    await shoot("continuation-streaming");
    const settled = await settle(
      () =>
        session.run((selector) => {
          const box = document.querySelector(selector)?.getBoundingClientRect();
          return box ? { bottom: box.bottom, height: innerHeight } : null;
        }, card),
      (b) => b && b.bottom <= b.height && b.bottom > 100,
      10_000,
    );
    assert.ok(settled.bottom <= settled.height && settled.bottom > 100, `the streaming card is out of view: ${JSON.stringify({ inView, settled })}`);

    await session.waitFor("the finished run", (selector) => document.querySelector(selector)?.textContent.includes("生成完成"), [card], 30_000);
    // Adopting moves the card to "正在采纳…" at once and saves the chapter; a click
    // that found the card still moving (the editor follows it) leaves it "生成完成".
    const cardText = () => session.run((selector) => document.querySelector(selector)?.textContent ?? null, card);
    let left = "";
    for (let attempt = 0; attempt < 3; attempt += 1) {
      await session.click(await shownByText(`${card} button`, "采纳"));
      left = await settle(cardText, (t) => t === null || !t.startsWith("生成完成"), 10_000);
      if (left === null || !left.startsWith("生成完成")) break;
    }
    left = await settle(cardText, (t) => t === null, 30_000);
    assert.equal(left, null, `the card stays after 采纳: ${left}`);
    const text = await settle(stored, (t) => typeof t === "string" && t.includes(LINES[6]), 15_000);
    assert.ok(text.includes(LINES[0]) && text.includes(LINES[6]), text);
    await shoot("continuation-adopted");
  });

  it("answers a question asked of the companion", async () => {
    await session.click(await session.waitFor("the companion's launcher", () => document.querySelector('button[aria-label="打开 AI vu"]')));
    const box = await session.waitFor("the message box", () => document.querySelector('textarea[aria-label="给vu留言"]'));
    await server.script([chat("书里写的是灯塔和码头。")]);
    await session.click(box);
    await session.keys([..."这本书写了什么"]);
    await session.click(await shownByText(".vidozod-panel button", "发送"));
    await approveUntil("the companion's answer", () => document.querySelector(".vidozod-panel")?.textContent.includes("书里写的是灯塔和码头。"));
    await shoot("companion-answer");
  });
});
