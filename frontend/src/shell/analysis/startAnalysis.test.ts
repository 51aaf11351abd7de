import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AiEstimate, AiProvider } from "../../bridge/wire";
import { initialAppState, useAppStore } from "../../store/appStore";
import { installFakeIpc, type Handler } from "../../test/fakeIpc";
import { book, openFixtureBook, s } from "../../test/storeFixture";
import { resetAiStatus } from "./aiStatus";
import { estimate, status, twoChapters } from "./fixtures";
import { PROVIDER_CHANGED, startAnalysis, type StartContext } from "./startAnalysis";

beforeEach(() => {
  useAppStore.setState(initialAppState, true);
  resetAiStatus();
  localStorage.clear();
  openFixtureBook();
  s().setPrefs({ aiEnabled: true } as never);
});

function backEnd(estimates: AiEstimate[], start: Handler = () => null) {
  let n = 0;
  return installFakeIpc({
    ai_estimate: () => estimates[Math.min(n++, estimates.length - 1)],
    ai_start: start,
    ai_status: () => status(),
  });
}

function context(over: Partial<StartContext> = {}, provider: AiProvider = "deepseek") {
  const approve = vi.fn<StartContext["approve"]>(over.approve ?? (async () => true));
  const permit = vi.fn<StartContext["permit"]>(over.permit ?? (async () => ({ permit: 41, provider })));
  return { ...over, approve, permit, signal: new AbortController().signal };
}

const sent = (ipc: ReturnType<typeof installFakeIpc>, cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

describe("startAnalysis", () => {
  it.each([
    [[1], "本章目前没有需要分析的内容。"],
    [[1, 2], "所选范围目前没有需要整理的内容。"],
    [undefined, "所选范围目前没有需要整理的内容。"],
  ])("says there is nothing to do for %j and sends nothing more", async (ids, text) => {
    const ipc = backEnd([estimate()]);
    const ctx = context();
    await startAnalysis(ctx, book.path, "new", ids);
    expect(s().toast?.text).toBe(text);
    expect(ctx.approve).not.toHaveBeenCalled();
    expect(ipc.commands()).toEqual(["ai_estimate"]);
  });

  it("saves pending edits first, confirms with the quote and the consent, and starts with the permit", async () => {
    const flushed = vi.fn(async () => {});
    s().setFlushPending(flushed);
    const ipc = backEnd([twoChapters()]);
    const ctx = context();
    await startAnalysis(ctx, book.path, "new");
    expect(flushed).toHaveBeenCalledOnce();
    expect(sent(ipc, "ai_estimate")).toEqual([{ bookPath: book.path, mode: "new", activeDraftId: 1 }]);
    const [quote, options] = ctx.approve.mock.calls[0];
    expect(quote).toEqual({ minFen: 10, maxFen: 20, basis: "2 章 · 2.5 万字 · DeepSeek" });
    expect(options?.consents).toEqual([{ provider: "deepseek", scope: undefined, disclosure: "相关正文与设定会发给 DeepSeek 整理。" }]);
    expect(ctx.permit).toHaveBeenCalledWith(book.path, ctx.signal, "整理设定");
    expect(sent(ipc, "ai_start")).toEqual([{ bookPath: book.path, mode: "new", permit: 41, activeDraftId: 1 }]);
    expect(ipc.commands().at(-1)).toBe("ai_status");
  });

  it("starts a free run for a service never agreed to as local only, and one agreed to without that flag", async () => {
    const ipc = backEnd([estimate({ structures: 1 })]);
    await startAnalysis(context(), book.path, "new", [3]);
    localStorage.setItem("quillstead:ai-consent:DeepSeek", "yes");
    await startAnalysis(context(), book.path, "new", [3]);
    expect(sent(ipc, "ai_start")).toEqual([
      { bookPath: book.path, mode: "new", permit: 41, chapterIds: [3], localOnly: true, activeDraftId: 1 },
      { bookPath: book.path, mode: "new", permit: 41, chapterIds: [3], activeDraftId: 1 },
    ]);
  });

  it("sends a full run's modules and whether moods may be rated again", async () => {
    const ipc = backEnd([twoChapters({ moodRefreshChapters: 2 })]);
    await startAnalysis(context(), book.path, "full", [1, 2], ["settings", "arcs"]);
    expect(sent(ipc, "ai_estimate")[0]).toEqual({ bookPath: book.path, mode: "full", chapterIds: [1, 2], modules: ["settings", "arcs"], activeDraftId: 1 });
    expect(sent(ipc, "ai_start")).toEqual([
      { bookPath: book.path, mode: "full", permit: 41, chapterIds: [1, 2], modules: ["settings", "arcs"], allowMoodRefresh: true, activeDraftId: 1 },
    ]);
  });

  it("estimates and confirms once more when the start asks for it, and shows a second such refusal", async () => {
    const refusal = "正文已改动，需要重新估算并确认";
    const ipc = backEnd([twoChapters()], () => Promise.reject(refusal));
    const ctx = context();
    await expect(startAnalysis(ctx, book.path, "new")).rejects.toBe(refusal);
    expect(sent(ipc, "ai_estimate")).toHaveLength(2);
    expect(ctx.approve).toHaveBeenCalledTimes(2);
    expect(sent(ipc, "ai_start")).toHaveLength(2);
  });

  it("passes any other refusal straight to the caller", async () => {
    const ipc = backEnd([twoChapters()], () => Promise.reject("请等当前的 AI 整理结束，再开始新的整理"));
    await expect(startAnalysis(context(), book.path, "new")).rejects.toBe("请等当前的 AI 整理结束，再开始新的整理");
    expect(sent(ipc, "ai_start")).toHaveLength(1);
  });

  it("estimates again when the key check answers for another service, and gives up after two", async () => {
    const ipc = backEnd([twoChapters()]);
    await expect(startAnalysis(context({}, "openai"), book.path, "new")).rejects.toThrow(PROVIDER_CHANGED);
    expect(sent(ipc, "ai_estimate")).toHaveLength(2);
    expect(sent(ipc, "ai_start")).toHaveLength(0);
  });

  it.each([
    ["the author declines", { approve: async () => false }, () => {}],
    ["the key check is cancelled", { permit: async () => null }, () => {}],
    ["the book was opened again", {}, () => s().setBook(book)],
    ["a run began", {}, () => useAppStore.setState({ ai: status({ running: { runId: 1, done: 0, total: 1, failed: 0, phase: "extract" } }) })],
    ["AI was switched off", {}, () => s().setPrefs({ aiEnabled: false } as never)],
  ] as [string, Partial<StartContext>, () => void][])("ends without a word when %s", async (_name, over, change) => {
    const ipc = backEnd([twoChapters()]);
    const ctx = context({
      ...over,
      approve: async (...args) => {
        change();
        return over.approve ? over.approve(...args) : true;
      },
    });
    await expect(startAnalysis(ctx, book.path, "new")).resolves.toBeUndefined();
    expect(sent(ipc, "ai_start")).toHaveLength(0);
    expect(s().toast).toBeNull();
  });
});
