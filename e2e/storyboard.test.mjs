// The storyboard panel on the screenplay page, walked as a new author would,
// against the fake model server: an episode with two headed scenes is turned
// into storyboards scene by scene ("整集逐场转换", the price approved), its
// clips show with their tables and "复制提示词" copies through the host, an
// edit marks the storyboard stale, two unreadable answers end a run with the
// author's own text, a second run is cancelled, the storyboard is
// exported as Markdown, and after a restart it is there with its stale mark.
import assert from "node:assert/strict";
import { access, readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { approveIfAsked, commandOk, eventually, saveKey, startWithBook, WAIT } from "./app.mjs";
import { screenplayDraft } from "./script_steps.mjs";

const KEY = "sk-e2e-storyboard-4d1a";
// Two headed scenes after a few lines before the first heading.
const TEXT = "前情\n客栈\n林照推门进来。\n林照（低声）：走吧！\n字幕：三年后\n【闪回】少年阿照练剑\n李四（OS）：谁？\n【切回】\n城门\n林照：到了。";
const LINES = ["a", { k: "h", sid: "s1", hf: 1, tm: "夜", ie: "内", cs: ["林照"] }, "a", "s", "a", "f", "s", "f", { k: "h", sid: "s2" }, "s"];
const ASSETS = {
  tone: "冷",
  arc: "由静到急",
  people: [{ name: "林照", clothing: "青布短衫" }],
  locations: [{ name: "客栈", sceneIds: ["s1"], description: "木楼两层" }],
  props: [],
};
/** A clip that passes the review as it stands. */
const clip = (line, cue, hook) => ({
  clips: [
    {
      shot: "中景",
      seconds: 6,
      start: "门开",
      picture: "烛火摇曳",
      action: "林照进门",
      camera: "缓推",
      end: "停在桌前",
      link: "接下一段",
      sound: "雨声",
      people: ["林照"],
      blocks: [1, 2, 3],
      lines: [{ speaker: "林照", text: line }],
      shots: [
        { seconds: 3, shot: "全景", camera: "缓推", picture: "门" },
        { seconds: 3, shot: "中景", camera: "固定", picture: "桌" },
      ],
      ...(cue ? { captionCues: [{ block: 3, picture: cue }] } : {}),
      ...(hook ? { hook } : {}),
    },
  ],
});
const chat = (value, extra = {}) => ({ route: "chat", ...extra, chat: { content: JSON.stringify(value), finishReason: "stop", usage: { hit: 0, miss: 300, output: 80 } } });

describe("the storyboard panel, walked through", { timeout: 300_000 }, () => {
  let app, host, bookPath, page, draft, episodeId;
  const errors = [];

  before(async () => {
    ({ app, host, bookPath } = await startWithBook({
      book: { chapters: [{ title: "第一章", content: "林照推门进来。" }] },
      server: { model: true },
      key: KEY,
      section: null,
      prepare: async ({ host, bookPath }) => {
        draft = await screenplayDraft(host, bookPath);
        const [volume] = await commandOk(host, "list_volumes", { bookPath, activeDraftId: draft });
        episodeId = volume.chapters[0].id;
        const stored = await commandOk(host, "get_chapter", { bookPath, activeDraftId: draft, chapterId: episodeId });
        await commandOk(host, "save_chapter", {
          bookPath,
          activeDraftId: draft,
          chapterId: episodeId,
          expectedHash: stored.contentHash,
          content: TEXT,
          scriptLines: LINES,
        });
      },
    }));
    page = await openEpisode();
  });

  after(() => app?.stop());

  async function openEpisode() {
    const opened = await app.openPage({ errors, ready: "书籍工作区", section: "写作" });
    await opened.getByRole("combobox", { name: "切换稿件" }).selectOption(String(draft));
    await opened.locator(".script-page .script-line input").first().waitFor(WAIT);
    return opened;
  }

  const panel = () => page.locator(".storyboard-panel");
  const toast = () => page.locator(".toast[role=status]");

  it("turns the episode into storyboards scene by scene once the price is approved, its progress shown", async () => {
    await page.getByRole("button", { name: "分镜", exact: true }).click();
    await panel().waitFor(WAIT);
    // The second scene's answer takes a while, so its progress can be seen.
    await app.server.script([chat(ASSETS), chat(clip("走吧！", "门外积雪", "")), chat(clip("到了。", "", "hold"), { delayMs: 2500 })]);
    await panel().getByRole("button", { name: /整集逐场转换/ }).click();
    const approval = page.getByRole("dialog", { name: "确认 AI 操作" });
    await approval.waitFor(WAIT);
    await approval.getByRole("button", { name: /同意并开始|开始/ }).first().click();
    await panel().getByText("第 2 / 2 场正在转换…").waitFor(WAIT);
    const clipCard = panel().getByRole("article", { name: /^片段 / }).first();
    await clipCard.waitFor({ timeout: 60_000 });
    await clipCard.locator("caption", { hasText: "剪辑分镜表" }).waitFor(WAIT);
    const read = await eventually(
      () => commandOk(host, "storyboard_read", { bookPath, activeDraftId: draft, episodeId }),
      (r) => r.scenes.filter((s) => s.clips?.length > 0).length === 2,
      "both scenes stored",
    );
    assert.ok(read.assets, "the assets were stored");
    await panel().getByRole("button", { name: "取消生成" }).waitFor({ state: "detached", ...WAIT });
  });

  it("copies a clip's prompt through the host's clipboard", async () => {
    await panel().getByRole("button", { name: "复制提示词" }).first().click();
    await toast().filter({ hasText: "已复制提示词" }).waitFor(WAIT);
    const response = await fetch(host.origin + "/ipc/test/clipboard", { headers: { Authorization: `Bearer ${host.token}`, Connection: "close" } });
    const { targets } = await response.json();
    const text = Buffer.from(targets.UTF8_STRING, "base64").toString("utf8");
    assert.match(text, /片段/);
  });

  it("marks the storyboard stale after an edit of its scene", async () => {
    const line = page.locator(".script-line input").nth(2);
    await line.fill("林照推门进来，雪落了一身。");
    await page.locator(".script-save", { hasText: "已保存" }).waitFor(WAIT);
    await panel().getByText("剧本已改动，分镜可能过时。").waitFor(WAIT);
  });

  it("tells the author no usable storyboard came back, the note to fix the JSON going to the model alone", async () => {
    await app.server.script([chat({}), chat([1])]);
    await panel().getByRole("button", { name: /转成分镜|重新生成/ }).first().click();
    const alert = panel().getByRole("alert");
    await approveIfAsked(page, alert.filter({ hasText: "这次没有读出可用结果。" }), /同意并开始|开始|确认|继续/);
    await alert.filter({ hasText: "这次没有读出可用结果。" }).waitFor(WAIT);
    assert.equal(await alert.textContent(), "这次没有读出可用结果。");
    const reask = (await app.server.requests()).at(-1);
    assert.ok(reask.body.includes("请修正后重新提交完整 JSON。请给出字段完整的 JSON 对象。"), reask.body);
  });

  it("cancels a second run, keeping what was stored", async () => {
    await app.server.script([{ ...chat(ASSETS), delayMs: 20_000 }]);
    await panel().getByRole("button", { name: /整集逐场转换/ }).click();
    await approveIfAsked(page, panel().getByRole("button", { name: "取消生成" }), /同意并开始|开始|确认|继续/);
    await panel().getByRole("button", { name: "取消生成" }).click();
    await panel().getByText("已取消。已生成的结果已保存。").waitFor(WAIT);
    assert.ok((await panel().getByRole("article", { name: /^片段 / }).count()) > 0);
  });

  it("exports the storyboard as Markdown", async () => {
    const file = path.join(host.dirs.HOME, "第一集分镜");
    await host.queueDialogs([file]);
    await panel().getByRole("button", { name: "导出 Markdown" }).click();
    await toast().filter({ hasText: "分镜已导出" }).waitFor(WAIT);
    await access(file + ".md");
    assert.match(await readFile(file + ".md", "utf8"), /片段/);
  });

  it("after a restart finds the storyboard with its stale mark", async () => {
    await page.close();
    await app.restartHost();
    host = app.host;
    await saveKey(host, KEY);
    page = await openEpisode();
    await page.getByRole("button", { name: "分镜", exact: true }).click();
    await panel().getByRole("article", { name: /^片段 / }).first().waitFor(WAIT);
    await panel().getByText("剧本已改动，分镜可能过时。").waitFor(WAIT);
    await eventually(
      () => commandOk(host, "storyboard_read", { bookPath, activeDraftId: draft, episodeId }),
      (r) => r.scenes.some((s) => s.stale),
      "the stored storyboard's stale mark",
    );
    assert.deepEqual(errors, []);
  });
});
