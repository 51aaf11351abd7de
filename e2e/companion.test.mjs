// The reading companion in the real page, the host pointed at the fake model
// server, which scripts the model's tool calls: the author consents once,
// asks vu to list the people, has a chapter made and renamed and undoes the
// rename by its action's button, confirms a batch of six clue dues (one
// backup taken), raises the conversation's budget when a run of long reads
// spends it, stops a message, undoes the dues by typing "撤销。" (nothing is
// sent for it) and starts a new conversation; after a restart the record is
// there with its writes marked as no longer undoable, and "清空记录" empties it.
import assert from "node:assert/strict";
import { readdir } from "node:fs/promises";
import { after, before, describe, it } from "node:test";
import {
  bookChapters,
  eventually,
  inputMethod,
  invokeOk,
  saveKey,
  startWithBook,
  WAIT,
} from "./app.mjs";
import { callOf, chat, companionSteps } from "./companion_steps.mjs";
import { passageIn } from "./foreshadow_page.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const KEY = "sk-e2e-companion-51c9";

const CLUES = ["铜铃", "旧信", "断桨", "红伞", "残灯", "玉扣"];
const FIRST = "江上起了雾。" + CLUES.map((c) => "船头放着" + c + "。").join("");
// Long enough that eight pages of it make each request large.
const LONG = "夜色沉沉，江风吹过渡口，船家低声说起旧事。".repeat(1300);
// A step charged near what its request may cost, so a few long reads spend the yuan.
const COSTLY = { hit: 0, miss: 0, missPerMille: 950, output: 900 };

describe(
  "the companion through the page and the host",
  { timeout: 300_000 },
  () => {
    let app, host, server, bookPath, page, chapters;
    let clueIds = [];
    const errors = [];

    before(async () => {
      ({ app, host, bookPath, chapters, page } = await startWithBook({
        book: {
          file: "渡口.dirad",
          title: "渡口",
          chapters: [
            { title: "第一章", content: FIRST },
            { title: "第二章", content: LONG },
          ],
        },
        server: { model: true },
        key: KEY,
        errors,
        prepare: async ({ host, bookPath, chapters }) => {
          await invokeOk(host, bookPath, "create_entity", {
            kind: "person",
            name: "林照",
          });
          await invokeOk(host, bookPath, "create_entity", {
            kind: "person",
            name: "沈墨",
          });
          const { session } = await invokeOk(
            host,
            bookPath,
            "foreshadow_chapter_registry",
            { chapterId: chapters[0].id },
          );
          for (const clue of CLUES)
            clueIds.push(
              (
                await invokeOk(host, bookPath, "foreshadow_register_clue", {
                  session,
                  passage: passageIn(chapters[0].id, FIRST, clue),
                })
              ).result,
            );
        },
      }));
      ({ server } = app);
    });

    after(() => app?.stop());

    const { panel, box, approval, agree, send } = companionSteps(() => page);
    const titles = async () =>
      (await bookChapters(host, bookPath)).map((c) => c.title);
    const sent = async () => {
      const got = await server.requests();
      return got.requests ?? got;
    };
    const dues = async () => {
      const { clues } = await invokeOk(host, bookPath, "foreshadow_registry");
      return clues
        .filter((c) => clueIds.includes(c.id))
        .map((c) => c.date.chapterId ?? c.date.ordinal);
    };
    const backups = async () => {
      const { folder } = await invokeOk(host, bookPath, "backup_status");
      return readdir(folder).then(
        (names) => names.length,
        () => 0,
      );
    };
    it("asks once for consent, then answers 列出所有人物 through a tool call, with the data it sent", async () => {
      await page.getByRole("button", { name: "打开 AI vu" }).click();
      await box().waitFor(WAIT);
      await server.script([
        chat("我先查一下人物。", [
          callOf("c1", "entity_list", { kind: "person" }),
        ]),
        chat("书里有两个人物：林照、沈墨。"),
      ]);
      await send("列出所有人物");
      // The first message asks for the price and the consent to send to DeepSeek.
      await approval()
        .getByText(/会发给 DeepSeek/)
        .waitFor(WAIT);
      await agree();
      await panel().getByText("书里有两个人物：林照、沈墨。").waitFor(WAIT);
      await panel().getByText("查看发送的资料").first().waitFor(WAIT);
      // What went back reads as the cards by name with their lengths; the record only behind 原始记录.
      const material = panel().locator("details", { hasText: "查看发送的资料" }).first();
      await material.locator("summary").first().click();
      const rows = await material.locator(":scope > table tr").allTextContents();
      for (const name of ["林照", "沈墨"]) assert.ok(rows.some((r) => new RegExp(`^${name}\\d+ 字$`).test(r)), rows.join(" | "));
      const raw = material.locator(".continue-sent-raw");
      assert.equal(await raw.locator("pre").isVisible(), false);
      await raw.getByText("原始记录").click();
      assert.match(await raw.locator("pre").textContent(), /"资料"/);
      for (const look of LOOKS) {
        await useLook(page, look);
        await shoot(page, "companion-sent-material", look);
      }
      await useLook(page, LOOKS[0]);
      // The tool's result went back to the model as the second request's tool message.
      const tool = JSON.parse((await sent()).at(-1).body).messages.find(
        (m) => m.role === "tool",
      );
      assert.equal(tool.tool_call_id, "c1");
      assert.match(tool.content, /林照/);
      assert.match(tool.content, /沈墨/);
      assert.deepEqual(errors, []);
    });

    it("makes and renames a chapter without asking again, and undoes the rename by its button", async () => {
      await server.script([
        chat("", [callOf("c2", "chapter_create", { title: "第三章" })]),
        chat("已经新建了第三章。"),
      ]);
      await send("新建一章，叫第三章");
      await panel().getByText("已经新建了第三章。").waitFor(WAIT);
      assert.equal(await approval().count(), 0, "the consent was asked again");
      const made = await eventually(
        () => bookChapters(host, bookPath),
        (chapters) => chapters.some((c) => c.title === "第三章"),
        "the new chapter is not in the book",
      );
      const id = made.find((c) => c.title === "第三章").id;
      await server.script([
        chat("", [
          callOf("c3", "chapter_rename", { chapterId: id, title: "渡河" }),
        ]),
        chat("改好了。"),
      ]);
      await send("把它改名为渡河");
      await panel().getByText("改好了。").waitFor(WAIT);
      await eventually(
        titles,
        (t) => t.includes("渡河"),
        "the rename did not land",
      );

      // The rename's own action card undoes only that step.
      await panel().getByRole("button", { name: "撤销这步" }).last().click();
      await eventually(
        titles,
        (t) => t.includes("第三章") && !t.includes("渡河"),
        "the rename was not undone",
      );
      assert.deepEqual(errors, []);
    });

    it("asks before a batch of six clue dues and takes one backup before writing them", async () => {
      const before = await backups();
      await server.script([
        chat("", [callOf("c4", "foreshadow_list", {})]),
        chat("", [callOf("c5", "foreshadow_set_due", { clueIds, ordinal: 2 })]),
        chat("六条伏笔都定在第 2 章回收。"),
      ]);
      await send("把这些伏笔都定在第二章回收");
      const decision = panel().getByRole("region", { name: "操作确认" });
      await decision.waitFor(WAIT);
      assert.deepEqual(
        await dues(),
        CLUES.map(() => null),
        "a due was written before the confirmation",
      );
      await decision.getByRole("button", { name: "确认执行" }).click();
      await panel().getByText("六条伏笔都定在第 2 章回收。").waitFor(WAIT);
      // The second chapter of the book in order is where the back end books them.
      await eventually(
        dues,
        (d) => d.length === 6 && d.every((n) => n === chapters[1].id),
        "the six dues were not written",
      );
      assert.equal(await backups(), before + 1);
      assert.deepEqual(errors, []);
    });

    it("pauses when the conversation's yuan is spent and goes on after 增加 1 元继续", async () => {
      const budget = panel().getByRole("region", { name: "对话预算" });
      let asked = false;
      // Each message pages through the long chapter; a step's cost is near what its request may be charged.
      for (let round = 0; round < 3 && !asked; round++) {
        const done = "第 " + (round + 1) + " 遍读完了。";
        const reads = Array.from({ length: 7 }, (_, i) =>
          chat(
            "",
            [
              callOf(`r${round}-${i}`, "chapter_read", {
                chapterId: chapters[1].id,
                offset: i * 3000,
              }),
            ],
            COSTLY,
          ),
        );
        await server.script([
          chat("", [callOf(`l${round}`, "chapter_list", {})], COSTLY),
          ...reads,
          chat(done, undefined, COSTLY),
        ]);
        await send("把第二章从头读一遍");
        const first = await Promise.race([
          budget.waitFor({ timeout: 60_000 }).then(() => "budget"),
          panel()
            .getByText(done)
            .waitFor({ timeout: 60_000 })
            .then(() => "done"),
        ]);
        if (first === "budget") {
          asked = true;
          await budget
            .getByText("本次对话余额不足，下一步已暂停。")
            .waitFor(WAIT);
          const requests = (await sent()).length;
          await budget.getByRole("button", { name: "增加 1 元继续" }).click();
          await panel().getByText(done).waitFor({ timeout: 60_000 });
          assert.ok(
            (await sent()).length > requests,
            "nothing was sent after the budget was raised",
          );
        }
      }
      assert.ok(
        asked,
        "three long messages never spent the conversation's yuan",
      );
      assert.deepEqual(errors, []);
    });

    it("stops a message on request", async () => {
      // A reply the service holds back: "停止" ends the message with its notice.
      await server.script([{ ...chat("不会出现的回复。"), delayMs: 20_000 }]);
      await send("慢慢想");
      await panel().getByRole("button", { name: "停止" }).click();
      await panel()
        .getByText("已停止，完成的操作可以在记录里查看。")
        .waitFor(WAIT);
      assert.equal(await panel().getByText("不会出现的回复。").count(), 0);
      assert.deepEqual(errors, []);
    });

    it("undoes the last change by typing 撤销。 without sending it, and starts a new conversation", async () => {
      const before = (await sent()).length;
      await box().fill("撤销。");
      await box().press("Enter");
      await eventually(
        dues,
        (d) => d.length === 6 && d.every((n) => n === null),
        "the typed undo left the dues",
      );
      assert.equal((await sent()).length, before);
      await panel().getByRole("button", { name: "新对话" }).click();
      await panel().getByText("已开启新对话").waitFor(WAIT);
      assert.deepEqual(errors, []);
    });

    it("finds the record after a restart with its writes marked as no longer undoable, and empties it", async () => {
      await page.close();
      await app.restartHost();
      host = app.host;
      // The headless host keeps keys in memory only: the new process is given it again.
      await saveKey(host, KEY);
      page = await app.openPage({
        errors,
        ready: "书籍工作区",
        section: "写作",
      });
      await page.getByRole("button", { name: "打开 AI vu" }).click();
      await panel().getByText("书里有两个人物：林照、沈墨。").waitFor(WAIT);
      await panel().getByText("撤销已失效").first().waitFor(WAIT);
      assert.equal(
        await panel().getByRole("button", { name: "撤销这步" }).count(),
        0,
      );
      await panel().getByRole("button", { name: "清空记录" }).click();
      await panel()
        .getByRole("region", { name: "清空记录" })
        .getByRole("button")
        .filter({ hasText: /清空/ })
        .first()
        .click();
      await panel()
        .getByText("书里有两个人物：林照、沈墨。")
        .waitFor({ ...WAIT, state: "detached" });
      assert.deepEqual(errors, []);
    });

    it("takes a message typed through an input method, and a second window of the book follows what each said", async () => {
      const other = await app.openPage({
        errors,
        ready: "书籍工作区",
        section: "写作",
      });
      const otherPanel = () => other.getByRole("region", { name: "AI vu" });
      const otherBox = () =>
        otherPanel().getByRole("textbox", { name: "给vu留言" });
      await other.getByRole("button", { name: "打开 AI vu" }).click();
      await otherBox().waitFor(WAIT);

      // The composition stays in the box, and nothing is sent before the author chooses.
      const ime = await inputMethod(page);
      const before = (await sent()).length;
      await box().click();
      await ime.compose("d", "du", "duk", "dukou");
      assert.equal((await sent()).length, before);
      await ime.choose("渡口在哪");
      await ime.detach();
      assert.equal(await box().inputValue(), "渡口在哪");
      await server.script([chat("渡口在江边。")]);
      await box().press("Enter");
      // The page opened after the restart is a new profile: its consent is asked again.
      await agree();
      await panel().getByText("渡口在江边。").waitFor(WAIT);

      // The other window shows it once its box is taken, and what it says there comes back here.
      await otherPanel().getByRole("button", { name: "新对话" }).focus();
      await otherBox().click();
      await otherPanel().getByText("渡口在江边。").waitFor(WAIT);
      await server.script([chat("第二个窗口也记下了。")]);
      await otherBox().fill("记下来");
      await otherPanel().getByRole("button", { name: /发送/ }).click();
      await agree(other);
      await otherPanel().getByText("第二个窗口也记下了。").waitFor(WAIT);
      await panel().getByRole("button", { name: "新对话" }).focus();
      await box().click();
      await panel().getByText("第二个窗口也记下了。").waitFor(WAIT);
      assert.equal(await panel().getByText("渡口在江边。").count(), 1);
      await other.close();
      assert.deepEqual(errors, []);
    });
  },
);
