import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred, installFakeIpc } from "../test/fakeIpc";
import { setActiveDraftSource } from "./draft";
import {
  fenRange,
  queueEstimate,
  relationScanApi,
  runScanStart,
  scanQuote,
  undoNotice,
  watchScanStatus,
  type RelationScanEstimate,
  type RelationScanStatus,
} from "./wireRelationScan";

const book = "/books/a.dirad";

it.each([
  {
    name: "a whole-book preview leaves out the scope",
    run: () => relationScanApi.estimate(book, undefined, undefined, [], true),
    cmd: "relations_scan_estimate",
    sent: { bookPath: book, previewOnly: true, activeDraftId: 3 },
  },
  {
    name: "a chosen range with its context chapters",
    run: () => relationScanApi.estimate(book, [4, 5], true, [5]),
    cmd: "relations_scan_estimate",
    sent: { bookPath: book, chapterIds: [4, 5], requireContiguous: true, contextChapterIds: [5], previewOnly: false, activeDraftId: 3 },
  },
  {
    name: "a start without a permit",
    run: () => relationScanApi.start(book, "17", undefined),
    cmd: "relations_scan_start",
    sent: { bookPath: book, ticket: "17", permit: undefined, activeDraftId: 3 },
  },
  {
    name: "the undo of a batch",
    run: () => relationScanApi.undo(book, "17"),
    cmd: "relations_scan_undo",
    sent: { bookPath: book, batchId: "17", activeDraftId: 3 },
  },
])("$name", async ({ run, cmd, sent }) => {
  setActiveDraftSource(() => 3);
  const ipc = installFakeIpc({ [cmd]: () => "answer" });
  await expect(run()).resolves.toBe("answer");
  expect(ipc.calls[0]).toStrictEqual({ cmd, args: sent });
});

it("chains the estimates of one book and skips a cancelled place", async () => {
  const first = deferred<string>();
  const order: string[] = [];
  const a = queueEstimate(book, () => (order.push("a"), first.promise));
  const abort = new AbortController();
  const b = queueEstimate(book, async () => (order.push("b"), "b"), abort.signal);
  const c = queueEstimate(book, async () => (order.push("c"), "c"));
  abort.abort();
  await Promise.resolve();
  expect(order).toStrictEqual(["a"]);
  first.reject(new Error("no"));
  await expect(a).rejects.toThrow("no");
  await expect(b).rejects.toThrow("cancelled");
  await expect(c).resolves.toBe("c");
  expect(order).toStrictEqual(["a", "c"]);
});

it.each([
  [0, 120, "不超过 ¥1.20"],
  [50, 50, "¥0.50"],
  [50, 250, "¥0.50–2.50"],
])("fee range %d–%d reads %s", (min, max, text) => expect(fenRange(min, max)).toBe(text));

const estimate = (over: Partial<RelationScanEstimate> = {}): RelationScanEstimate => ({
  ticket: "9",
  provider: "DeepSeek",
  chapters: 2,
  targetChapters: [],
  contextChapters: [],
  newChapters: 2,
  changedChapters: 0,
  ruleUpdateChapters: 0,
  contextUpdateChapters: 0,
  characters: 123456,
  minFen: 1,
  maxFen: 3,
  requiresNetwork: true,
  ...over,
});

it("quotes chapters, characters in 万字 and the provider", () => {
  expect(scanQuote(estimate()).basis).toBe("2 章 · 12.3 万字 · DeepSeek");
  expect(scanQuote(estimate({ characters: 20000 })).basis).toBe("2 章 · 2 万字 · DeepSeek");
  expect(undoNotice({ restored: 3, skipped: 1 })).toBe("已撤销 3 处自动写入。保留了之后修改的 1 处关系。");
  expect(undoNotice({ restored: 3, skipped: 0 })).toBe("已撤销 3 处自动写入。");
});

describe("the start flow", () => {
  const steps = (over: Partial<Parameters<typeof runScanStart>[0]> = {}) => ({
    flush: vi.fn(async () => {}),
    estimate: vi.fn(async () => estimate()),
    approve: vi.fn(async () => true),
    permit: vi.fn(async () => ({ permit: 5, provider: "deepseek" })),
    start: vi.fn(async () => null),
    current: () => true,
    staleRetries: true,
    ...over,
  });
  const text = (e: unknown) => String(e);

  it("starts with the ticket and the permit after flushing", async () => {
    const s = steps();
    await expect(runScanStart(s, text)).resolves.toStrictEqual({ kind: "started" });
    expect(s.flush).toHaveBeenCalled();
    expect(s.start).toHaveBeenCalledWith("9", 5);
  });

  it("estimates again after a stale start in round 1, and shows it in the dialog", async () => {
    const stale = () => Promise.reject("整理范围已变化，需要重新估算并确认");
    const s = steps({ start: vi.fn().mockImplementationOnce(stale).mockResolvedValue(null) });
    await expect(runScanStart(s, text)).resolves.toStrictEqual({ kind: "started" });
    expect(s.estimate).toHaveBeenCalledTimes(2);
    expect(s.approve).toHaveBeenCalledTimes(2);
    const dialog = steps({ start: vi.fn(stale), staleRetries: false });
    await expect(runScanStart(dialog, text)).resolves.toMatchObject({ kind: "failed", stale: true });
    expect(dialog.estimate).toHaveBeenCalledTimes(1);
  });

  it("gives up after two rounds of another provider", async () => {
    const s = steps({ permit: vi.fn(async () => ({ permit: 5, provider: "openai" })) });
    await expect(runScanStart(s, text)).resolves.toStrictEqual({ kind: "failed", text: "AI 服务商已变化，请再试一次。", stale: false });
    expect(s.start).not.toHaveBeenCalled();
  });

  it("ends quietly when the author declines or has no key, and refuses an empty scope", async () => {
    const declined = steps({ approve: vi.fn(async () => false) });
    await expect(runScanStart(declined, text)).resolves.toStrictEqual({ kind: "quiet" });
    const noKey = steps({ permit: vi.fn(async () => null) });
    await expect(runScanStart(noKey, text)).resolves.toStrictEqual({ kind: "quiet" });
    const empty = steps({ estimate: vi.fn(async () => estimate({ chapters: 0 })) });
    await expect(runScanStart(empty, text)).resolves.toMatchObject({ text: "所选范围没有待整理的章节。" });
    for (const s of [declined, noKey, empty]) expect(s.start).not.toHaveBeenCalled();
  });
});

describe("the status watcher", () => {
  afterEach(() => vi.useRealTimers());
  const status = (over: Partial<RelationScanStatus>): RelationScanStatus => ({
    state: "running",
    done: 0,
    total: 3,
    costFen: 0,
    error: null,
    autoWritten: 0,
    conflicts: 0,
    undoAvailable: false,
    ...over,
  });

  it("asks every 700 ms while running and on the book's own events, and reloads once when it ends", async () => {
    vi.useFakeTimers();
    const answers = [
      status({}),
      status({}),
      status({ done: 1, batchId: "4", autoWritten: 2 }),
      status({ state: "completed", done: 3, batchId: "4", autoWritten: 2 }),
    ];
    const ipc = installFakeIpc({ relations_scan_status: () => answers.shift() ?? status({ state: "completed", done: 3 }) });
    const hooks = { onStatus: vi.fn(), onError: vi.fn(), cardsChanged: vi.fn(), reload: vi.fn() };
    const w = watchScanStatus(book, hooks, String);
    await vi.advanceTimersByTimeAsync(10);
    expect(hooks.onStatus).toHaveBeenCalledTimes(1);
    ipc.emit("relations-scan-progress", { bookPath: "/books/other.dirad" });
    await vi.advanceTimersByTimeAsync(10);
    expect(hooks.onStatus).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(700);
    expect(hooks.onStatus).toHaveBeenCalledTimes(2);
    ipc.emit("relations-scan-progress", { bookPath: book });
    await vi.advanceTimersByTimeAsync(10);
    expect(hooks.onStatus).toHaveBeenCalledTimes(3);
    expect(hooks.cardsChanged).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(700);
    expect(hooks.onStatus).toHaveBeenCalledTimes(4);
    expect(hooks.reload).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(3000);
    expect(hooks.onStatus).toHaveBeenCalledTimes(4);
    w.stop();
  });
});
