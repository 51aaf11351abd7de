// The screenplay conversion estimate through the test host: a novel of three
// chapters and a screenplay draft of it priced as a preview and for real, by
// grouping and fidelity, the figures worked out by hand; tickets counted one
// by one, a preview and a refused estimate taking none.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { bookChapters, commandOk, importSmallBook, startApp } from "./app.mjs";

// 9000 visible characters in 90 lines of 100, then two short chapters.
const LONG = Array.from({ length: 90 }, () => "字".repeat(100)).join("\n");
const CHAPTERS = [
  { title: "第一章", content: LONG },
  { title: "第二章", content: "二章。" },
  { title: "第三章", content: "三章。" },
];

describe("the screenplay conversion estimate through the host", { timeout: 120_000 }, () => {
  let app, host, bookPath, chapters, draft;

  before(async () => {
    app = await startApp({ browser: false });
    host = app.host;
    bookPath = await importSmallBook(host, { chapters: CHAPTERS });
    chapters = await bookChapters(host, bookPath);
    draft = await commandOk(host, "draft_create", { bookPath, activeDraftId: 1, title: "剧", blank: true, copyDirad: false });
    await commandOk(host, "draft_set_current", { bookPath, activeDraftId: 1, draftId: draft });
  });

  after(() => app?.stop());

  const input = (through, grouping = "story", fidelity = "balanced", reviewOutline = false) => ({
    draftId: draft,
    throughChapterId: chapters[through].id,
    grouping,
    syncLore: false,
    fidelity,
    reviewOutline,
  });
  const estimate = (input, previewOnly) =>
    host.invoke("main", "script_estimate", { bookPath, activeDraftId: draft, target: { kind: "conversion", input }, previewOnly });

  it("prices the first chapter as the worked example, a preview taking no ticket", async () => {
    const figures = { provider: "DeepSeek", characters: 9000, requests: 3, minFen: 5, maxFen: 18 };
    assert.deepEqual(await estimate(input(0), true), { ok: true, value: { ticket: 0, ...figures } });
    assert.deepEqual(await estimate(input(0), false), { ok: true, value: { ticket: 1, ...figures } });
    assert.deepEqual(await estimate(input(0), true), { ok: true, value: { ticket: 0, ...figures } });
    assert.deepEqual(await estimate(input(0), false), { ok: true, value: { ticket: 2, ...figures } });
  });

  it("counts the three chapters by grouping, fidelity and review", async () => {
    // 9006 characters; planning 1; T = 650 n + f × 9006, U = 2200 + 1800 w.
    const cases = [
      { args: ["story", "balanced"], requests: 4, minFen: 6, maxFen: 22 }, // 3 episodes of 4500
      { args: ["story", "cinematic"], requests: 2, minFen: 4, maxFen: 15 },
      { args: ["merge", "faithful"], requests: 2, minFen: 4, maxFen: 15 },
      { args: ["perChapter", "faithful"], requests: 4, minFen: 6, maxFen: 22 },
      { args: ["story", "balanced", true], requests: 1, minFen: 2, maxFen: 10 }, // review: planning alone, factor 2
    ];
    for (const c of cases) {
      const answer = await estimate(input(2, ...c.args), true);
      assert.deepEqual(answer, { ok: true, value: { ticket: 0, provider: "DeepSeek", characters: 9006, requests: c.requests, minFen: c.minFen, maxFen: c.maxFen } }, c.args.join(" "));
    }
  });

  it("refuses what does not fit, issuing nothing", async () => {
    assert.deepEqual(await estimate({ ...input(0), throughChapterId: 424242 }, false), { ok: false, error: "转换范围已变化，请重新选择结束章并预估" });
    const otherDraft = await host.invoke("main", "script_estimate", { bookPath, activeDraftId: 1, target: { kind: "conversion", input: input(0) } });
    assert.deepEqual(otherDraft, { ok: false, error: "当前打开的作品或稿件已经切换，这次操作已取消" });
    assert.deepEqual(await estimate(input(0), false), { ok: true, value: { ticket: 3, provider: "DeepSeek", characters: 9000, requests: 3, minFen: 5, maxFen: 18 } });
  });
});
