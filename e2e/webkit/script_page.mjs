// The screenplay page in the desktop program itself (GTK and WebKitGTK)
// under WebKitWebDriver, walked as a screenplay author: the API key saved in
// a real Secret Service of the run's own, every line key and a new scene on
// the blank episode, an inspiration item inserted from the footer's
// "💡 灵感", two chapters converted with the fake model server's replies,
// each "修正" of 质检 accepted, then the catalogue: an episode added,
// renamed, dragged to the front (the engine's drag events sent in the page,
// since the driver's pointer never reaches GTK's drag loop), renumbered,
// deleted and restored, and its history opened; each step read back from
// the book file.
// Run by scripts/desktop-webdriver, under Xvfb, with a home of its own.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { commandOk, importSmallBook, startApp } from "../app.mjs";
import { repoRoot } from "../host.mjs";
import { startModelServer } from "../model_server.mjs";
import { CHAPTERS, chat, episode, LINE, plan, screenplayDraft } from "../script_steps.mjs";
import { startKeyedProgram, saveKeyAtStart } from "./keyedProgram.mjs";
import { Key, settle } from "./webdriver.mjs";
import { press } from "./weaveProgram.mjs";

const program = path.resolve(repoRoot, process.env.QUILLSTEAD_BIN || "build/quillstead");
const shots = process.env.QUILLSTEAD_SHOTS;
const KEY = "sk-webkit-script-4c1d";
const NOTE = "雾中灯塔";
const ENTER = "\uE007";
const HOME = "\uE011";
const BACKSPACE = "\uE003";
const ctrl = (key) => ({ down: [Key.Control], key });

// The first chapter's episode: after the twenty action lines, two pictures in
// one line, an imagined picture and a flashback (which the conversion closes)
// and a speech line, as the Chromium walk has it.
const richEpisode = chat({
  scenes: [
    {
      heading: { intExt: "外", location: "山门", timeOfDay: "晨" },
      cast: ["林照"],
      blocks: [
        ...Array.from({ length: 20 }, (_, i) => ({ type: "action", text: LINE, sourcePara: i % 3 })),
        { type: "action", text: "林照推门。窗外下雨。", sourcePara: 1 },
        { type: "marker", kind: "flashout", text: "林照成了掌门。", sourcePara: 2 },
        { type: "flash", mode: "in", text: "师父在山门练剑。", sourcePara: 2 },
        { type: "speech", name: "林照", text: "走吧。", sourcePara: 2 },
      ],
    },
  ],
});
const mergedPlan = (chapterId) => {
  const reply = plan(chapterId);
  const body = JSON.parse(reply.chat.content);
  return chat({ ...body, surgery: { cutBranches: [], merged: [{ into: "林照", from: ["小林"] }] } });
};

describe("the screenplay page in the desktop program", { timeout: 280_000 }, () => {
  let app;
  let server;
  let driver;
  let session;
  let bookPath;
  let draft;
  let chapters;

  // The episodes as the back end keeps them, asked through the program's own bridge.
  const episodesStored = () =>
    session.run(
      async (bookPath, draft) => {
        const ipc = window.__QUILLSTEAD_IPC__;
        const list = (await ipc.invoke("list_volumes", { bookPath, activeDraftId: draft })).flatMap((v) => v.chapters);
        return Promise.all(
          list.map(async (c) => ({ id: c.id, title: c.title, content: (await ipc.invoke("get_chapter", { bookPath, activeDraftId: draft, chapterId: c.id })).content })),
        );
      },
      bookPath,
      draft,
    );
  const shownTitles = () =>
    session.run(() => [...document.querySelectorAll('[aria-label="分集和场次"] .catalogue-title')].map((e) => e.textContent.trim()));
  const titlesAre = async (want, what) => {
    const same = (list) => JSON.stringify(list) === JSON.stringify(want);
    const shown = await settle(shownTitles, same, 15_000);
    assert.deepEqual(shown, want, `${what}: the catalogue`);
    const kept = await settle(async () => (await episodesStored()).map((e) => e.title), same, 10_000);
    assert.deepEqual(kept, want, `${what}: the book file`);
  };
  const shoot = async (name) => {
    if (!shots) return;
    await mkdir(shots, { recursive: true });
    await writeFile(path.join(shots, `webkit-script-${name}.png`), await session.screenshot());
  };
  const lineValues = () => session.run(() => [...document.querySelectorAll(".script-line input")].map((i) => i.value));
  const lineKinds = () => session.run(() => [...document.querySelectorAll(".script-line")].map((l) => /script-line-(\w)\b/.exec(l.className)?.[1] ?? ""));
  const saved = () => session.waitFor("the saved state", () => document.querySelector(".script-save")?.textContent.includes("已保存"));
  const toast = (text) =>
    session.waitFor(`the notice "${text}"`, (t) => [...document.querySelectorAll(".toast[role=status]")].find((e) => e.textContent.includes(t)) ?? null, [text]);
  /** Clicks the first shown element matching `selector` whose own text is exactly `text`. */
  const pressExact = async (selector, text) => {
    const found = await session.waitFor(
      `${selector} "${text}"`,
      (s, t) => [...document.querySelectorAll(s)].find((e) => e.getClientRects().length > 0 && e.textContent.trim() === t) ?? null,
      [selector, text],
    );
    await session.click(found);
  };
  /** Puts the caret at the end of a line's field, clicked as a person would. */
  const focusLine = async (label) => {
    const field = await session.waitFor(`the line ${label}`, (l) => document.querySelector(`[aria-label="${l}"]`), [label]);
    await session.click(field);
    await session.run((f) => f.setSelectionRange(f.value.length, f.value.length), field);
    return field;
  };
  const retype = async (label, text) => {
    await focusLine(label);
    await session.keys([ctrl("a"), BACKSPACE, ...text]);
    await session.waitFor(`${label} retyped`, (l, t) => document.querySelector(`[aria-label="${l}"]`)?.value === t, [label, text]);
  };

  before(async () => {
    server = await startModelServer();
    app = await startApp({ browser: false });
    const { host } = app;
    try {
      bookPath = await importSmallBook(host, { file: "剧本页.dirad", title: "剧本页", chapters: CHAPTERS });
      const opened = await host.invoke("main", "open_book", { path: bookPath });
      assert.equal(opened.ok, true, JSON.stringify(opened));
      chapters = (await commandOk(host, "list_volumes", { bookPath, activeDraftId: 1 })).flatMap((v) => v.chapters);
      draft = await screenplayDraft(host, bookPath);
      await commandOk(host, "inspiration_add_text", { body: NOTE, note: false });
    } finally {
      await host.stop();
    }
    // The key goes to a Secret Service of this run's own; the program keeps the test's home.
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

  it("saves the key in the Secret Service and opens the screenplay draft's page", async () => {
    await saveKeyAtStart(session, KEY);
    // The author said yes to the price of screenplay runs once before.
    await session.run(() => localStorage.setItem("quillstead:ai-consent:DeepSeek:script", "yes"));
    await press(session, 'nav[aria-label="书籍工作区"] button', "写作");
    const select = await session.waitFor("the draft switch", () => document.querySelector('select[aria-label="切换稿件"]'));
    await session.run(
      (s, v) => {
        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(s, v);
        s.dispatchEvent(new Event("change", { bubbles: true }));
      },
      select,
      String(draft),
    );
    await session.waitFor("the screenplay page", () => document.querySelector(".script-page .script-line input"));
  });

  it("turns the caret's line into every kind by its key and starts a scene", async () => {
    const first = await session.waitFor("the first line", () => document.querySelector(".script-line input"));
    await session.click(first);
    await session.keys([..."客栈 夜", ctrl("1"), ENTER, ..."林照推门"]);
    const steps = [
      ["7", "f", "[闪回]：林照推门"],
      ["8", "f", "[闪出]：林照推门"],
      ["9", "n", "林照推门"],
      ["6", "t", "林照推门"],
      ["2", "a", "林照推门"],
      ["3", "s", "林照推门"],
      ["4", "s", "（VO）：林照推门"],
      ["5", "s", "（OS）：林照推门"],
    ];
    for (const [digit, kind, text] of steps) {
      await session.keys([ctrl(digit)]);
      const shown = await settle(
        async () => [(await lineKinds())[1], (await lineValues())[1]],
        ([k, v]) => k === kind && v === text,
        5_000,
      );
      assert.deepEqual(shown, [kind, text], `Ctrl+${digit}`);
    }
    // The caret stands in front of the mark: the speaker's name goes there.
    await session.keys([..."林照", Key.End, ctrl(ENTER), ..."后院 晨"]);
    const want = "客栈 夜\n林照（OS）：林照推门\n后院 晨";
    const stored = await settle(async () => (await episodesStored())[0].content, (c) => c === want, 10_000);
    assert.equal(stored, want);
    assert.equal((await lineKinds())[2], "h");
    // The focused line's ring lies inside the scroller of the lines, which clips what lies past it.
    const ring = await session.run(() => {
      const field = document.activeElement;
      const scroller = field.closest(".script-editor");
      const style = getComputedStyle(field);
      const reach = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
      const [f, s] = [field.getBoundingClientRect(), scroller.getBoundingClientRect()];
      return { left: f.left - reach - s.left, right: s.left + scroller.clientWidth - (f.right + reach) };
    });
    assert.ok(ring.left >= 0 && ring.right >= 0, `the focus ring is cut at the scroller's edge: ${JSON.stringify(ring)}`);
    await shoot("line-keys");
  });

  it("inserts an inspiration item from the footer's 💡 灵感 after the caret's line", async () => {
    await focusLine("第 2 行 · 对白");
    await pressExact("button", "💡 灵感");
    const search = await session.waitFor("the item search", () => document.querySelector('[role="dialog"][aria-label="插入灵感"] input[type="search"]'));
    await session.click(search);
    await session.keys([..."灯塔"]);
    const insert = await session.waitFor(
      "the item's 插入",
      (note) =>
        [...document.querySelectorAll('[role="dialog"][aria-label="插入灵感"] li')]
          .find((li) => li.textContent.includes(note))
          ?.querySelector("button") ?? null,
      [NOTE],
    );
    await session.click(insert);
    await toast("已插入灵感");
    const want = `客栈 夜\n林照（OS）：林照推门\n${NOTE}\n后院 晨`;
    assert.equal(await settle(async () => (await episodesStored())[0].content, (c) => c === want, 10_000), want);
    assert.equal((await lineKinds())[2], "a");
  });

  /** Converts from the page's entry `entry` up to `chapter`: the architecture, then the episode. */
  async function convert(entry, from, chapter, planReply, episodeReply) {
    await press(session, "button", entry);
    await session.waitFor(`the dialog from ${from}`, (t) => document.querySelector(".script-convert-dialog")?.textContent.includes(t), [from]);
    await session.run((id) => {
      const label = [...document.querySelectorAll(".script-convert-dialog label")].find((l) => l.textContent.trim().startsWith("转到"));
      const s = label.querySelector("select");
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(s, id);
      s.dispatchEvent(new Event("change", { bubbles: true }));
    }, String(chapter.id));
    await server.script(planReply);
    await pressExact(".script-convert-dialog button", "生成剧集架构");
    await session.waitFor("the architecture", () => document.querySelector(".script-convert-dialog")?.textContent.includes("少年拜师"));
    await server.script(episodeReply);
    await pressExact(".script-convert-dialog button", "按架构写正文（本批最多 1 集）");
    await session.waitFor("the dialog closed", () => document.querySelector(".script-convert-dialog") === null, [], 60_000);
  }

  it("converts the first chapter and accepts each 修正 in 质检", async () => {
    await convert("从小说转换…", "从第 1 章《第一章 上山》开始", chapters[0], mergedPlan(chapters[0].id), richEpisode);
    await session.waitFor("the episode's first action line", (l) => document.querySelectorAll(".script-line input")[1]?.value === l, [LINE], 60_000);
    // The author opens the pictures the conversion closed and writes a merged name.
    await retype("第 26 行 · 闪回标记", "");
    await retype("第 27 行 · 闪回标记", "");
    await retype("第 25 行 · 对白", "小林：走吧。");
    await saved();
    const open = await session.waitFor("the 质检 summary", () =>
      [...document.querySelectorAll("button")].find((b) => /^质检 \d+ 处提醒 · 查看$/.test(b.textContent.trim())),
    );
    await session.click(open);
    for (const message of ["一个动作行有多个画面", "已合并的人物名「小林」，建议使用「林照」", "闪回尚未闭合", "设想画面尚未切回当下"]) {
      const item = await session.waitFor(
        `the reminder ${message}`,
        (m) => [...document.querySelectorAll('[aria-label="质检"] .script-quality-item')].find((i) => i.textContent.includes(m)) ?? null,
        [message],
      );
      const button = await session.run((item) => [...item.querySelectorAll("button")].find((b) => b.textContent.trim() === "修正") ?? null, item);
      assert.ok(button, `${message} offers no 修正`);
      if (message === "闪回尚未闭合") await shoot("quality");
      await session.click(button);
      await toast("已修正：" + message);
      await saved();
      await session.waitFor(
        `${message} gone`,
        (m) => ![...document.querySelectorAll('[aria-label="质检"] .script-quality-item')].some((i) => i.textContent.includes(m)),
        [message],
      );
    }
    await press(session, "button", "关闭质检");
    const converted = (await episodesStored()).find((e) => e.title.includes("上山"));
    assert.deepEqual(converted.content.split("\n").slice(21), [
      "林照推门。",
      "窗外下雨。",
      "[闪出]：林照成了掌门。",
      "[闪回]：师父在山门练剑。",
      "林照：走吧。",
      "[切回]：",
      "[切回]：",
      "",
      "",
    ]);
  });

  it("converts the next chapter", async () => {
    await convert("继续转换", "从第 2 章《第二章 练剑》开始", chapters[1], plan(chapters[1].id), episode());
    await settle(shownTitles, (t) => t.some((x) => x.includes("练剑")), 60_000);
    assert.ok((await episodesStored()).some((e) => e.title.includes("练剑")), "the second episode is not in the book file");
  });

  const menu = async (title, entry) => {
    const more = await session.waitFor(`${title}'s menu button`, (t) => document.querySelector(`[aria-label="${t}：更多操作"]`), [title]);
    await session.click(more);
    await pressExact('[role="menu"] [role="menuitem"]', entry);
  };

  it("adds, renames, drags, renumbers, deletes and restores an episode, and opens its history", async () => {
    const start = (await episodesStored()).map((e) => e.title);
    await pressExact('[aria-label="分集和场次"] button', "+ 新的一集");
    const added = await settle(async () => (await episodesStored()).map((e) => e.title), (t) => t.length === start.length + 1, 10_000);
    assert.equal(added.length, start.length + 1, "no episode was added");
    const fresh = added.at(-1);
    await titlesAre(added, "the added episode");

    await menu(fresh, "改集名…");
    const field = await session.waitFor("the name field", () => document.querySelector('[role="dialog"][aria-label="改集名"] input'));
    await session.click(field);
    await session.keys([ctrl("a"), BACKSPACE, ..."第9集 渡口"]);
    await pressExact('[role="dialog"][aria-label="改集名"] button', "保存");
    await titlesAre([...start, "第9集 渡口"], "the renamed episode");

    // WebKitGTK hands a drag to GTK's own loop, which the driver's pointer never reaches: the engine's events, sent in the page.
    const dropped = await session.run(() => {
      const titles = [...document.querySelectorAll('[aria-label="分集和场次"] .catalogue-title')];
      const source = titles.find((e) => e.textContent.trim() === "第9集 渡口");
      const target = titles[0];
      const transfer = new DataTransfer();
      const box = target.getBoundingClientRect();
      const at = { clientX: box.left + 10, clientY: box.top + 2 };
      const send = (el, type) => el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer, ...at }));
      send(source, "dragstart");
      send(target, "dragenter");
      const taken = !send(target, "dragover");
      send(target, "drop");
      send(source, "dragend");
      return taken;
    });
    assert.equal(dropped, true, "the catalogue took no drop");
    await toast(`已把「第9集 渡口」移到「${start[0]}」之前`);
    const moved = ["第9集 渡口", ...start];
    await titlesAre(moved, "the order after the drop");

    await pressExact('[aria-label="分集和场次"] button', "智能排列集数");
    // The dialog lists each change as "old → new": the book's titles follow it.
    const changes = await session.waitFor("the rename list", () => {
      const items = [...document.querySelectorAll('[role="dialog"][aria-label="智能排列集数"] [aria-label="改名清单"] li')];
      return items.length ? items.map((li) => li.textContent.split(" → ")) : null;
    });
    const renumbered = moved.map((t) => changes.find(([from]) => from === t)?.[1] ?? t);
    assert.equal(renumbered[0], "第1集 渡口", JSON.stringify(changes));
    await pressExact('[role="dialog"][aria-label="智能排列集数"] button', "确认改名");
    await toast(`已更新 ${changes.length} 个剧集标题`);
    await titlesAre(renumbered, "the renumbered titles");

    const last = renumbered.at(-1);
    await menu(last, "删除这一集");
    await toast("已删除这一集");
    await titlesAre(renumbered.slice(0, -1), "the episode deleted");
    const undo = await session.run(
      () =>
        [...document.querySelectorAll(".toast[role=status]")]
          .find((e) => e.textContent.includes("已删除这一集"))
          ?.querySelector("button") ?? null,
    );
    assert.ok(undo, "the notice offers no 撤销");
    await session.click(undo);
    await titlesAre(renumbered, "the episode restored");
    await shoot("catalogue");

    await menu(renumbered[0], "历史版本…");
    await session.waitFor("the history dialog", (t) => document.querySelector(`[role="dialog"][aria-label="历史版本 · ${t}"]`), [renumbered[0]]);
    await session.keys([Key.Escape]);
    await session.waitFor("the history closed", () => ![...document.querySelectorAll('[role="dialog"]')].some((d) => d.getAttribute("aria-label")?.startsWith("历史版本")));
  });
});
