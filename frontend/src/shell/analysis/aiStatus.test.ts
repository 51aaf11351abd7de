import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AiStatus, RunProgress } from "../../bridge/wire";
import { initialAppState, useAppStore } from "../../store/appStore";
import { deferred, installFakeIpc, settle, type Deferred } from "../../test/fakeIpc";
import { book, openFixtureBook, s } from "../../test/storeFixture";
import { last, status } from "./fixtures";
import { refreshAiStatus, resetAiStatus, runFinishedNotice, runProgressText, STATUS_POLL_MS, watchAiStatus } from "./aiStatus";

const running = (runId: number, done = 1, total = 4, phase = "extract"): RunProgress => ({ runId, done, total, failed: 0, phase });

beforeEach(() => {
  useAppStore.setState(initialAppState, true);
  resetAiStatus();
  openFixtureBook();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** A back end whose status answers arrive when the test lets them. */
function queuedStatus() {
  const answers: Deferred<AiStatus>[] = [];
  const ipc = installFakeIpc({
    ai_status: () => {
      const next = deferred<AiStatus>();
      answers.push(next);
      return next.promise;
    },
  });
  return { ipc, answers };
}

describe("refreshAiStatus", () => {
  it("drops an older answer that arrives last and announces the finish once", async () => {
    useAppStore.setState({ ai: status({ running: running(7) }) });
    const { answers } = queuedStatus();
    const older = refreshAiStatus(book.path);
    const newer = refreshAiStatus(book.path);
    await settle();
    answers[1].resolve(status({ last: last({ runId: 7, settingsChapters: 3 }), pending: 2 }));
    await newer;
    answers[0].resolve(status({ running: running(7, 2) }));
    await older;
    expect((s().ai as AiStatus).running).toBeNull();
    expect(s().toast?.text).toBe("AI 整理完成，核对了 3 章的设定，有 2 个设定等你确认");
    expect(s().toast?.action?.label).toBe("去确认");
    const shown = s().toast?.id;
    const again = refreshAiStatus(book.path);
    await settle();
    answers[2].resolve(status({ last: last({ runId: 7, settingsChapters: 3 }), pending: 2 }));
    await again;
    expect(s().toast?.id).toBe(shown);
  });

  it.each([
    ["another book was opened", () => s().setBook({ ...book, path: "/books/别的.dirad" })],
    ["the book was opened again", () => s().setBook(book)],
  ])("drops an answer when %s meanwhile", async (_name, change) => {
    const { answers } = queuedStatus();
    const asked = refreshAiStatus(book.path);
    await settle();
    change();
    answers[0].resolve(status({ pending: 4 }));
    expect(await asked).toBeNull();
    expect(s().ai).toBeNull();
  });

  it("announces a run that ended before the start's own refresh, after the run id the start saw", async () => {
    installFakeIpc({ ai_status: () => status({ last: last({ runId: 5, error: "DeepSeek 服务暂时不可用" }) }) });
    await refreshAiStatus(book.path, 4);
    expect(s().toast?.text).toBe("AI 整理已停止。DeepSeek 服务暂时不可用");
    expect(s().toast?.action).toBeUndefined();
  });

  it("says nothing of the last run when the window first learns the status", async () => {
    installFakeIpc({ ai_status: () => status({ last: last({ runId: 3 }) }) });
    await refreshAiStatus(book.path);
    expect((s().ai as AiStatus).last?.runId).toBe(3);
    expect(s().toast).toBeNull();
  });

  it("writes a failure to the console and keeps the status it had", async () => {
    const held = status({ pending: 1 });
    useAppStore.setState({ ai: held });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    installFakeIpc({ ai_status: () => Promise.reject("没有打开的作品") });
    expect(await refreshAiStatus(book.path)).toBeNull();
    expect(warn).toHaveBeenCalledWith("读取 AI 状态失败：没有打开的作品");
    expect(s().ai).toBe(held);
  });
});

describe("the progress and finish texts", () => {
  it.each([
    ["impact", 2, 5, "AI 正在判断正文改动的影响 2/5"],
    ["impact", 0, 0, "AI 正在判断正文改动的影响…"],
    ["extract", 3, 9, "AI 正在整理设定 3/9"],
    ["extract", 0, 0, "AI 正在更新设定建议…"],
    ["structure", 1, 2, "AI 正在分析章节结构与读者心理 1/2"],
    ["structure", 0, 0, "AI 正在分析章节结构与读者心理…"],
    ["check", 1, 3, "AI 正在核对资料变化…"],
    ["summary", 0, 1, "AI 正在汇总设定…"],
    ["arcs", 0, 1, "AI 正在整理篇章…"],
  ])("%s %i/%i reads %s", (phase, done, total, text) => {
    expect(runProgressText(running(1, done, total, phase))).toBe(text);
  });

  it.each([
    [
      "failed structure and mood chapters point to the catalogue",
      status({ last: last({ failed: 2, structuresFailed: 1, moodsFailed: 1, moods: 3 }) }),
      "本轮 AI 整理有未完成的项目，更新了 3 章的读者心理。1 章的主结构、1 章的读者心理未完成，可在目录右键选择「重新分析该篇章」重试",
    ],
    [
      "failed settings point to the same entry again",
      status({ last: last({ failed: 1, settingsFailed: 2, settingsChapters: 5, arcChapters: 4 }) }),
      "本轮 AI 整理有未完成的项目，核对了 5 章的设定，核对了 4 章的篇章与子篇章。2 章的设定未完成，可按原入口再次整理",
    ],
    ["only failed steps", status({ last: last({ failed: 3 }) }), "本轮 AI 整理有未完成的项目。有 3 项没整理成功，可再次整理"],
    ["a cancelled run", status({ last: last({ cancelled: true, arcs: 6, structures: 2 }) }), "AI 整理已停止，给 6 章分好了篇章，更新了 2 章的主结构"],
    [
      "all waiting kinds",
      status({ last: last({ primaryStructures: 1, structures: 4 }), pending: 1, arcProposals: 2, changes: 3 }),
      "AI 整理完成，更新了 1 章的主结构，有 1 个设定、2 处篇章调整、3 处资料变化等你确认",
    ],
  ])("%s", (_name, answer, text) => {
    expect(runFinishedNotice(answer).text).toBe(text);
  });
});

describe("watchAiStatus", () => {
  it("asks at once, on the book's progress events, and every 1500 ms while a run works", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    let answer = status({ running: running(2) });
    const ipc = installFakeIpc({ ai_status: () => answer });
    const stop = watchAiStatus(book.path);
    await vi.advanceTimersByTimeAsync(0);
    const asked = () => ipc.commands().filter((c) => c === "ai_status").length;
    expect(asked()).toBe(1);
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS - 1);
    expect(asked()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(asked()).toBe(2);
    ipc.emit("ai-progress", { bookPath: "/books/别的.dirad" });
    await vi.advanceTimersByTimeAsync(0);
    expect(asked()).toBe(2);
    ipc.emit("ai-progress", { bookPath: book.path });
    await vi.advanceTimersByTimeAsync(0);
    expect(asked()).toBe(3);
    answer = status({ last: last({ runId: 2 }) });
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    expect(asked()).toBe(4);
    expect(s().toast?.text).toBe("AI 整理完成");
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 3);
    expect(asked()).toBe(4);
    stop();
    ipc.emit("ai-progress", { bookPath: book.path });
    await vi.advanceTimersByTimeAsync(0);
    expect(asked()).toBe(4);
  });
});
