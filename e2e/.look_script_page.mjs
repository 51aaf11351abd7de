// Throwaway: the real page on the real host, the commands not built yet answered by the route.
import { commandOk, importSmallBook, startApp, WAIT } from "./app.mjs";
const app = await startApp({});
try {
  const { host } = app;
  const bookPath = await importSmallBook(host, { chapters: [{ title: "第一章 上山", content: "林照上山。\n陆衡收徒。" }, { title: "第二章", content: "夜里练剑。" }] });
  const draft = await commandOk(host, "draft_create", { bookPath, activeDraftId: 1, title: "剧", blank: true, copyDirad: false });
  await commandOk(host, "draft_set_current", { bookPath, activeDraftId: 1, draftId: draft });
  let eps = (await commandOk(host, "list_volumes", { bookPath, activeDraftId: draft })).flatMap((v) => v.chapters);
  if (eps.length === 0) {
    await commandOk(host, "create_chapter", { bookPath, activeDraftId: draft });
    eps = (await commandOk(host, "list_volumes", { bookPath, activeDraftId: draft })).flatMap((v) => v.chapters);
  }
  const ep = eps[0];
  const ch = await commandOk(host, "get_chapter", { bookPath, activeDraftId: draft, chapterId: ep.id });
  const content = "山门 晨 外\n林照踏上石阶，山风吹动衣角。\n陆衡：你来了。\n林照：弟子来拜师。\n钟声悠长。";
  const scriptLines = [{ k: "h", sid: "scene-1", cs: ["林照", "陆衡"], hf: 1, tm: "晨", ie: "外" }, "a", "s", "s", "a"];
  await commandOk(host, "save_chapter", { bookPath, activeDraftId: draft, chapterId: ep.id, content, expectedHash: ch.contentHash, scriptLines });
  const fake = {
    script_progress: { converted: { id: 1, ordinal: 1, title: "第一章 上山", wordCount: 9 }, remaining: [{ id: 2, ordinal: 2, title: "第二章", wordCount: 5 }], blocked: null, totalRemaining: 1, nextEpisode: 2, fidelity: "balanced", grouping: "story", reviewOutline: true },
    script_episode_get: { id: ep.id, draftId: draft, title: ep.title, fidelity: "balanced", status: "ready", outline: [], scenes: [], source: { chapterId: 1, title: "第一章", text: "", status: "fresh", staleSceneIds: [] }, sourceBasis: null, adapted: true, progress: null, batch: null, message: null, conversion: { tidied: 1, episodeIds: [ep.id], synced: true, settingChanges: 2, newPeople: 1, events: 0, canUndo: true }, duplicateSource: false, architecture: null },
    script_quality: [{ episodeId: ep.id, title: ep.title, key: "script_quality:1:0000000000000001", sceneId: "scene-1", block: 1, message: "本场有出场人物未列入场头", serious: true }, { episodeId: ep.id, title: ep.title, key: "script_quality:1:0000000000000002", sceneId: "scene-1", block: null, message: "前三集缺少核心爽点", serious: false }],
    script_quality_ignore: null,
  };
  const page = await app.openPage({
    ready: "书籍工作区",
    section: "写作",
    beforeLoad: (p) =>
      p.route("**/ipc/invoke**", async (route) => {
        let cmd;
        try { cmd = JSON.parse(route.request().postData() ?? "").cmd; } catch {}
        if (cmd in fake) return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: true, value: fake[cmd] }) });
        const answer = await route.fetch();
        const body = await answer.text();
        if (body.includes("请选择小说稿章节")) console.log("REFUSED", route.request().postData());
        return route.fulfill({ response: answer, body });
      }),
  });
  await page.getByRole("combobox", { name: "切换稿件" }).selectOption(String(draft));
  await page.locator(".script-line input").nth(1).waitFor(WAIT);
  await page.screenshot({ path: "/tmp/sp-front-look/page.png" });
  await page.getByRole("button", { name: /^质检/ }).click();
  await page.locator(".script-line input").nth(2).click();
  await page.keyboard.type("又");
  await page.locator(".script-save", { hasText: "已保存" }).waitFor(WAIT);
  await page.screenshot({ path: "/tmp/sp-front-look/quality.png" });
  await page.getByRole("button", { name: "导出本集" }).click();
  await page.screenshot({ path: "/tmp/sp-front-look/menu.png" });
  await page.keyboard.press("Escape");
  await page.getByRole("button", { name: "继续转换（剩 1 章）" }).click();
  await page.locator(".script-convert-dialog").waitFor(WAIT);
  await page.screenshot({ path: "/tmp/sp-front-look/dialog.png" });
  const stored = await commandOk(host, "get_chapter", { bookPath, activeDraftId: draft, chapterId: ep.id });
  console.log(JSON.stringify({ content: stored.content, lines: stored.scriptLines }));
} finally {
  await app.stop();
}
