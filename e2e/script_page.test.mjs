// The screenplay page walked as a new author would, against the fake model
// server: a screenplay draft of a three-chapter novel is converted from the
// page ("从小说转换…", the architecture confirmed, the price approved), the
// episode appears and is opened, a line is edited, the summary shows its
// reminders, one is ignored in "质检", the episode is exported as Markdown,
// the novel page's "对应剧本…" leads back to it; after a restart the edit and
// the ignored reminder hold, and "撤销这次转换" takes the conversion back.
import assert from "node:assert/strict";
import { access, readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { commandOk, eventually, saveKey, WAIT } from "./app.mjs";
import { chat, LINE, startOnScreenplay } from "./script_steps.mjs";

const KEY = "sk-e2e-script-9b2e";
// The architect's plan: one episode over the first chapter's three paragraphs.
const plan = (chapterId) =>
  chat({
    logline: "少年拜师",
    skeleton: "处境→能力",
    surgery: { cutBranches: [], merged: [{ into: "林照", from: ["小林"] }] },
    episodes: [
      {
        from: { chapter: chapterId, para: 0 },
        to: { chapter: chapterId, para: 2 },
        event: "拜师",
        hook: "失踪",
        hookKind: "危机",
        scenes: [
          {
            startPara: 0,
            endPara: 2,
            intExt: "外",
            location: "山门",
            timeOfDay: "晨",
            summary: "入门",
          },
        ],
      },
    ],
  });

// The episode: one scene over the three paragraphs, each block anchored to
// one; after the twenty action lines, two pictures in one line, an imagined
// picture and a flashback (which the conversion closes) and a speech line.
const episode = chat({
  scenes: [
    {
      heading: { intExt: "外", location: "山门", timeOfDay: "晨" },
      cast: ["林照"],
      blocks: [
        ...Array.from({ length: 20 }, (_, i) => ({
          type: "action",
          text: LINE,
          sourcePara: i % 3,
        })),
        { type: "action", text: "林照推门。窗外下雨。", sourcePara: 1 },
        {
          type: "marker",
          kind: "flashout",
          text: "林照成了掌门。",
          sourcePara: 2,
        },
        { type: "flash", mode: "in", text: "师父在山门练剑。", sourcePara: 2 },
        { type: "speech", name: "林照", text: "走吧。", sourcePara: 2 },
      ],
    },
  ],
});

describe("the screenplay page, walked through", { timeout: 300_000 }, () => {
  let app, host, bookPath, chapters, page, draft;
  const errors = [];
  const consent = (p) =>
    p.addInitScript(() =>
      localStorage.setItem("quillstead:ai-consent:DeepSeek:script", "yes"),
    );

  before(async () => {
    ({ app, host, bookPath, chapters, draft } = await startOnScreenplay(KEY));
    page = await openOnDraft();
  });

  after(() => app?.stop());

  /** The main window on the screenplay draft's write page. */
  async function openOnDraft() {
    const opened = await app.openPage({
      errors,
      ready: "书籍工作区",
      section: "写作",
      beforeLoad: consent,
    });
    await opened
      .getByRole("combobox", { name: "切换稿件" })
      .selectOption(String(draft));
    await opened.locator(".script-page").waitFor(WAIT);
    return opened;
  }

  const episodes = () =>
    page
      .getByRole("complementary", { name: "分集和场次" })
      .locator(".catalogue-title");
  const lines = () => page.locator(".script-line input");
  const toast = () => page.locator(".toast[role=status]");
  const quality = () => page.getByRole("complementary", { name: "质检" });
  let episodeId;
  let edited;
  let remaining;

  /** Converts from the page's entry `entry`: the dialog opens `from`, converts up to `chapter`, architecture then price. */
  async function convert(entry, from, chapter) {
    await page.getByRole("button", { name: entry }).click();
    const dialog = page.locator(".script-convert-dialog");
    await dialog.getByText(from).waitFor(WAIT);
    await dialog.getByLabel("转到").selectOption(String(chapter.id));
    await app.server.script(plan(chapter.id));
    await dialog
      .getByRole("button", { name: "生成剧集架构", exact: true })
      .click();
    await dialog.getByRole("heading", { name: "确认剧集架构" }).waitFor(WAIT);
    await dialog.getByText("少年拜师").waitFor(WAIT);
    await app.server.script(episode);
    await dialog
      .getByRole("button", { name: "按架构写正文（本批最多 1 集）" })
      .click();
    await dialog.waitFor({ state: "detached", ...WAIT });
  }

  it("converts the first chapter from the page: architecture, price, then the episode", async () => {
    await convert("从小说转换…", "从第 1 章《第一章 上山》开始", chapters[0]);
    await episodes().first().waitFor(WAIT);
    await lines().nth(1).waitFor({ timeout: 60_000 });
    await eventually(
      () => lines().nth(1).inputValue(),
      (v) => v === LINE,
      "the episode's first action line",
    );
  });

  it("edits a line and the episode keeps it with its line records", async () => {
    edited = "林照推开山门，雪灌进来。";
    await lines().nth(1).fill(edited);
    await page.locator(".script-save", { hasText: "已保存" }).waitFor(WAIT);
    const list = await commandOk(host, "list_volumes", {
      bookPath,
      activeDraftId: draft,
      draftId: draft,
    });
    // The blank draft's own empty episode comes first; the converted one follows.
    episodeId = list
      .flatMap((v) => v.chapters)
      .find((c) => c.title.includes("上山")).id;
    await eventually(
      () =>
        commandOk(host, "get_chapter", {
          bookPath,
          activeDraftId: draft,
          chapterId: episodeId,
        }).catch(() => null),
      (c) => c?.content?.split("\n")[1] === edited,
      "the stored episode",
    );
  });

  it("accepts each 修正 in 质检, and 撤销 takes one back whole", async () => {
    // The author opens the pictures the conversion closed and writes a merged name.
    await page
      .locator(".script-editor")
      .evaluate((e) => (e.scrollTop = e.scrollHeight));
    await page.getByLabel("第 26 行 · 闪回标记").fill("");
    await page.getByLabel("第 27 行 · 闪回标记").fill("");
    await page.getByLabel("第 25 行 · 对白").fill("小林：走吧。");
    await page.locator(".script-save", { hasText: "已保存" }).waitFor(WAIT);
    await page
      .getByRole("button", { name: /^质检 \d+ 处提醒 · 查看$/ })
      .click();
    const item = (message) =>
      quality().locator(".script-quality-item", { hasText: message });
    const accept = async (message) => {
      await item(message).getByRole("button", { name: "修正" }).click();
      await toast()
        .filter({ hasText: "已修正：" + message })
        .waitFor(WAIT);
      await page.locator(".script-save", { hasText: "已保存" }).waitFor(WAIT);
      await item(message).waitFor({ state: "detached", ...WAIT });
    };
    const split = "一个动作行有多个画面";
    await item(split).getByRole("button", { name: "修正" }).click();
    await toast()
      .filter({ hasText: "已修正：" + split })
      .waitFor(WAIT);
    await page.getByLabel("第 23 行 · 动作").waitFor(WAIT);
    await toast().getByRole("button", { name: "撤销" }).click();
    await page.getByLabel("第 23 行 · 闪回标记").waitFor(WAIT);
    await page.locator(".script-save", { hasText: "已保存" }).waitFor(WAIT);
    await accept(split);
    await accept("已合并的人物名「小林」，建议使用「林照」");
    await accept("闪回尚未闭合");
    await accept("设想画面尚未切回当下");
    await page.getByRole("button", { name: "关闭质检" }).click();
    const stored = await commandOk(host, "get_chapter", {
      bookPath,
      activeDraftId: draft,
      chapterId: episodeId,
    });
    assert.deepEqual(stored.content.split("\n").slice(21), [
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
    assert.deepEqual(errors, []);
  });

  it("shows the summary with its reminders, and ignores one in 质检", async () => {
    const open = page.getByRole("button", { name: /^质检 \d+ 处提醒 · 查看$/ });
    await open.waitFor(WAIT);
    const before = Number((await open.textContent()).match(/\d+/)[0]);
    assert.ok(before > 0, "the generated episode has a reminder to ignore");
    await open.click();
    await quality()
      .locator(".script-quality-item")
      .first()
      .getByRole("button", { name: "忽略" })
      .click();
    remaining = before - 1;
    await page
      .getByRole("button", { name: `质检 ${remaining} 处提醒 · 查看` })
      .waitFor(WAIT);
  });

  it("exports the episode as Markdown", async () => {
    const file = path.join(host.dirs.HOME, "第一集");
    await host.queueDialogs([file]);
    await page.getByRole("button", { name: "导出本集" }).click();
    await page.getByRole("menuitem", { name: "Markdown（.md）" }).click();
    await toast().filter({ hasText: "剧本已导出" }).waitFor(WAIT);
    await access(file + ".md");
    assert.match(await readFile(file + ".md", "utf8"), new RegExp(edited));
  });

  it("the novel page's 对应剧本… leads to the converted chapter's episode", async () => {
    await page.getByRole("button", { name: "回到小说稿" }).click();
    await page
      .locator(".catalogue-title", { hasText: "第一章 上山" })
      .click({ button: "right" });
    await page
      .getByRole("menuitem", { name: "对应剧本…", exact: true })
      .click();
    const dialog = page.locator(".write-adaptations");
    const item = dialog.getByRole("button", { name: /^剧 · / });
    await item.waitFor(WAIT);
    await item.click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    await eventually(
      () => lines().nth(1).inputValue(),
      (v) => v === edited,
      "the episode opened from the novel page",
    );
  });

  it("after a restart the edit and the ignored reminder hold", async () => {
    await page.close();
    await app.restartHost();
    host = app.host;
    // The headless host keeps keys in memory only: the new process is given it again.
    await saveKey(host, KEY);
    page = await openOnDraft();
    await episodes().filter({ hasText: "上山" }).click();
    await eventually(
      () => lines().nth(1).inputValue(),
      (v) => v === edited,
      "the edit after the restart",
    );
    // The ignored reminder stays out of the list the page reads afresh.
    await page
      .getByRole("button", { name: `质检 ${remaining} 处提醒 · 查看` })
      .waitFor(WAIT);
    assert.deepEqual(errors, []);
  });

  it("converts the next chapter and undoes that conversion, the edited episode kept", async () => {
    // An edited episode is the author's now: only a conversion left as it was can be undone.
    await convert(/^继续转换/, "从第 2 章《第二章 练剑》开始", chapters[1]);
    await episodes().filter({ hasText: "练剑" }).waitFor({ timeout: 60_000 });
    await page.getByRole("button", { name: "撤销这次转换" }).click();
    await toast().filter({ hasText: "已撤销这次转换" }).waitFor(WAIT);
    await page
      .getByRole("complementary", { name: "分集和场次" })
      .locator(".catalogue-title", { hasText: "练剑" })
      .waitFor({ state: "detached", ...WAIT });
    const left = await commandOk(host, "list_volumes", {
      bookPath,
      activeDraftId: draft,
    });
    const titles = left.flatMap((v) => v.chapters).map((c) => c.title);
    assert.ok(!titles.some((t) => t.includes("练剑")), titles.join("、"));
    const kept = await commandOk(host, "get_chapter", {
      bookPath,
      activeDraftId: draft,
      chapterId: episodeId,
    });
    assert.equal(kept.content.split("\n")[1], edited);
    assert.deepEqual(errors, []);
  });
});
