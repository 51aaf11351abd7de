import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ChangeStatus, SnapshotEntry, TitleChange } from "../../../bridge/api";
import { useAppStore } from "../../../store/appStore";
import { deferred, installFakeIpc, settle, type FakeIpc, type Handler } from "../../../test/fakeIpc";
import type { CataloguePanelProps } from "../CataloguePanel";
import { numberingSummary, numberingWords, retitled, snapshotLabel } from "./chapterTools";
import { IGNORE_REFUSED, RESTORED_EPISODE_NOTICE, RESTORED_NOTICE, useChapterTools, type ChapterTools, type ChapterToolsOptions } from "./useChapterTools";

// Labels carry local clock times; pin the zone so the expected texts are fixed.
process.env.TZ = "Asia/Shanghai";

let root: Root | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

const bookPath = "/w/长河.dirad";

interface Page {
  ipc: FakeIpc;
  tools: () => ChapterTools;
  log: string[];
  options: ChapterToolsOptions;
  setOpen: (id: number | null) => void;
  setText: (text: string | null) => void;
}

/** Mounts the hook the way a write page does; `log` records flushes, reloads and commands in order. */
async function mount(handlers: Record<string, Handler>, overrides: Partial<ChapterToolsOptions> = {}): Promise<Page> {
  const log: string[] = [];
  const logged: Record<string, Handler> = {};
  for (const [cmd, handler] of Object.entries(handlers))
    logged[cmd] = (args) => {
      log.push(cmd);
      return handler(args);
    };
  const ipc = installFakeIpc(logged);
  useAppStore.getState().setBook({ path: bookPath, title: "长河", draftId: 1 });
  useAppStore.getState().setDraftState({ drafts: [{ id: 1, kind: "dirad", title: "小说" }], currentDraftId: 1 });
  let openId: number | null = 2;
  let text: string | null = "第二章的正文";
  const options: ChapterToolsOptions = {
    bookPath,
    draftId: 1,
    screenplay: false,
    openChapterId: () => openId,
    editorText: () => text,
    chapterTitle: (id) => `第${id}章`,
    reloadCatalogue: vi.fn(async () => void log.push("reloadCatalogue")),
    reloadChapter: vi.fn((id: number) => void log.push(`reloadChapter ${id}`)),
    flush: vi.fn(async () => void log.push("flush")),
    applyTitles: vi.fn(),
    setChangeStatus: vi.fn(),
    ...overrides,
  };
  let latest: ChapterTools | null = null;
  function Harness() {
    latest = useChapterTools(options);
    return <>{latest.dialogs}</>;
  }
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => {
    root!.render(<Harness />);
    await settle();
  });
  return {
    ipc,
    tools: () => latest!,
    log,
    options,
    setOpen: (id) => (openId = id),
    setText: (t) => (text = t),
  };
}

async function run(fn: () => unknown) {
  await act(async () => {
    void fn();
    await settle(30);
  });
}
const buttons = (text: string) => [...document.querySelectorAll<HTMLButtonElement>("button")].filter((b) => b.textContent === text);
const button = (text: string) => buttons(text)[0];
const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]');
const alertText = () => document.querySelector('[role="alert"]')?.textContent ?? null;
const sent = (ipc: FakeIpc, cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const toast = () => useAppStore.getState().toast;

describe("chapter tool words", () => {
  it.each([
    ["auto", "2026-05-01T08:30:00Z", "自动保存"],
    ["rename", "2026-05-01T08:30:00Z", "改名前"],
    ["ai_continue", "2026-05-01T08:30:00Z", "AI 续写采纳前 · 16:30"],
    ["ai_continue", "2026-05-01T16:05:09Z", "AI 续写采纳前 · 00:05"],
    ["manual", "2026-05-01T08:30:00Z", "自动保存"],
    ["", "2026-05-01T08:30:00Z", "自动保存"],
  ])("labels a %s snapshot of %s as %s", (reason, createdAt, label) => {
    expect(snapshotLabel(reason, createdAt)).toBe(label);
  });

  it.each([
    [false, 0, "没有需要更新的章节标题。"],
    [true, 0, "没有需要更新的剧集标题。"],
    [false, 2, "按全稿目录更新 2 个标题的章号。自定义标题保留原名和位置。"],
    [true, 3, "按全稿目录更新 3 个标题的集号。自定义标题保留原名和位置。"],
  ])("sums up a renumbering (screenplay %s, %i changes)", (screenplay, count, text) => {
    expect(numberingSummary(count, numberingWords(screenplay))).toBe(text);
  });

  it("retitles only the listed chapters, with before for an undo", () => {
    const chapters = [
      { id: 1, title: "楔子" },
      { id: 2, title: "第1章" },
      { id: 3, title: "第2章" },
    ];
    const changes = [
      { chapterId: 2, before: "第1章", after: "第2章" },
      { chapterId: 3, before: "第2章", after: "第3章" },
    ];
    expect(retitled(chapters, changes, false).map((c) => c.title)).toEqual(["楔子", "第2章", "第3章"]);
    expect(retitled(retitled(chapters, changes, false), changes, true)).toEqual(chapters);
  });

  it("has the handler signatures the catalogue takes", async () => {
    const page = await mount({});
    const props: Pick<CataloguePanelProps, "onHistory" | "onNumbering" | "onIgnoreChange"> = page.tools();
    expect(typeof props.onIgnoreChange).toBe("function");
  });
});

const entries: SnapshotEntry[] = [
  { id: 9, createdAt: "2026-05-01T08:30:00Z", reason: "ai_continue", excerpt: "雾散了。" },
  { id: 8, createdAt: "2026-05-01T08:30:00Z", reason: "rename", excerpt: "" },
  { id: 3, createdAt: "2026-04-30T01:02:03Z", reason: "auto", excerpt: "江上起了雾。" },
];

describe("snapshot history", () => {
  it("lists the entries newest first with time, label and excerpt", async () => {
    const page = await mount({ list_chapter_snapshots: () => entries });
    await run(() => page.tools().onHistory(2));
    expect(sent(page.ipc, "list_chapter_snapshots")).toEqual([{ bookPath, chapterId: 2, activeDraftId: 1 }]);
    expect(dialog()?.getAttribute("aria-label")).toBe("历史版本 · 第2章");
    const items = [...dialog()!.querySelectorAll("li")];
    expect(items.map((li) => li.querySelector("time")?.getAttribute("datetime"))).toEqual(entries.map((e) => e.createdAt));
    expect(items.map((li) => li.querySelector(".snapshot-history-reason")?.textContent)).toEqual(["AI 续写采纳前 · 16:30", "改名前", "自动保存"]);
    expect(items.map((li) => li.querySelector("p")?.textContent ?? null)).toEqual(["雾散了。", null, "江上起了雾。"]);
    expect(items[2].querySelector("time")?.textContent).toBe(new Date("2026-04-30T01:02:03Z").toLocaleString("zh-CN"));
    expect(items[2].querySelector("time")?.textContent).toContain("2026/4/30");
  });

  it.each([
    ["an empty list", () => [], "还没有历史版本。修改现有正文后，编辑器会自动留存旧版本。"],
    ["a failure", () => Promise.reject("还没有打开任何书"), "还没有打开任何书"],
    ["a failure without text", () => Promise.reject({ code: 1 }), "出了点问题，请重试"],
  ])("shows %s", async (_, handler, text) => {
    const page = await mount({ list_chapter_snapshots: handler });
    await run(() => page.tools().onHistory(2));
    expect(dialog()?.textContent).toContain(text);
    expect(document.querySelector('[role="status"]')).toBeNull();
    expect(buttons("恢复此版本")).toHaveLength(0);
  });

  it("drops the listing of a chapter it no longer shows", async () => {
    const first = deferred<SnapshotEntry[]>();
    const page = await mount({ list_chapter_snapshots: (a) => (a.chapterId === 1 ? first.promise : [entries[2]]) });
    await run(() => page.tools().onHistory(1));
    expect(document.querySelector('[role="status"]')?.textContent).toBe("正在读取历史版本…");
    await run(() => page.tools().onHistory(3));
    await run(() => first.resolve(entries));
    expect(dialog()?.getAttribute("aria-label")).toBe("历史版本 · 第3章");
    expect(dialog()!.querySelectorAll("li")).toHaveLength(1);
  });

  it.each([
    { what: "the open chapter", screenplay: false, chapterId: 2, reopened: ["reloadChapter 2"], notice: RESTORED_NOTICE },
    { what: "another chapter", screenplay: false, chapterId: 3, reopened: [], notice: RESTORED_NOTICE },
    { what: "the open episode", screenplay: true, chapterId: 2, reopened: ["reloadChapter 2"], notice: RESTORED_EPISODE_NOTICE },
  ])("restores $what: flush, restore, reload, reopen, notice", async ({ screenplay, chapterId, reopened, notice }) => {
    const refreshTerms = vi.fn();
    const page = await mount({ list_chapter_snapshots: () => entries, restore_chapter_snapshot: () => null }, { screenplay, refreshTerms });
    await run(() => page.tools().onHistory(chapterId));
    page.log.length = 0;
    await run(() => buttons("恢复此版本")[2].click());
    expect(sent(page.ipc, "restore_chapter_snapshot")).toEqual([{ bookPath, chapterId, snapshotId: 3, activeDraftId: 1 }]);
    expect(page.log).toEqual(["flush", "restore_chapter_snapshot", "reloadCatalogue", ...reopened]);
    expect(refreshTerms).toHaveBeenCalledTimes(screenplay ? 0 : 1);
    expect(dialog()).toBeNull();
    expect(toast()?.text).toBe(notice);
  });

  it("keeps the dialog with the failure's text and reloads nothing when the restore fails", async () => {
    const restore = deferred<null>();
    const page = await mount({ list_chapter_snapshots: () => entries, restore_chapter_snapshot: () => restore.promise });
    await run(() => page.tools().onHistory(2));
    await run(() => buttons("恢复此版本")[0].click());
    // Every restore button waits while one restore runs.
    expect(buttons("恢复此版本").map((b) => b.disabled)).toEqual([true, true, true]);
    await run(() => restore.reject("这份历史版本已不存在"));
    expect(alertText()).toBe("这份历史版本已不存在");
    expect(buttons("恢复此版本").map((b) => b.disabled)).toEqual([false, false, false]);
    expect(page.options.reloadCatalogue).not.toHaveBeenCalled();
    expect(page.options.reloadChapter).not.toHaveBeenCalled();
    expect(toast()).toBeNull();
  });

  it("sends nothing when the flush fails", async () => {
    const page = await mount(
      { list_chapter_snapshots: () => entries, restore_chapter_snapshot: () => null },
      { flush: () => Promise.reject(new Error("有内容还没保存成功，请稍后再试")) },
    );
    await run(() => page.tools().onHistory(2));
    await run(() => buttons("恢复此版本")[0].click());
    expect(alertText()).toBe("有内容还没保存成功，请稍后再试");
    expect(sent(page.ipc, "restore_chapter_snapshot")).toEqual([]);
  });

  it("stops after the restore when another book was opened meanwhile", async () => {
    const restore = deferred<null>();
    const page = await mount({ list_chapter_snapshots: () => entries, restore_chapter_snapshot: () => restore.promise });
    await run(() => page.tools().onHistory(2));
    await run(() => buttons("恢复此版本")[0].click());
    await run(() => {
      useAppStore.setState((s) => ({ bookRevision: s.bookRevision + 1 }));
      restore.resolve(null);
    });
    expect(page.options.reloadCatalogue).not.toHaveBeenCalled();
    expect(page.options.reloadChapter).not.toHaveBeenCalled();
    expect(toast()).toBeNull();
  });
});

const plan: TitleChange[] = [
  { chapterId: 2, before: "第1章", after: "第2章" },
  { chapterId: 3, before: "第2章", after: "第3章" },
];

describe("chapter numbering", () => {
  it("previews after a flush, applies the same list, and undoes it from the notice", async () => {
    const page = await mount({ preview_chapter_numbering: () => plan, apply_chapter_numbering: () => null });
    await run(() => page.tools().onNumbering());
    expect(page.log).toEqual(["flush", "preview_chapter_numbering"]);
    expect(dialog()?.getAttribute("aria-label")).toBe("智能排列章节");
    expect(dialog()?.textContent).toContain("按全稿目录更新 2 个标题的章号。");
    const list = dialog()!.querySelector('[aria-label="改名清单"]')!;
    expect([...list.querySelectorAll("li")].map((li) => li.textContent)).toEqual(["第1章 → 第2章", "第2章 → 第3章"]);
    expect([...list.querySelectorAll("strong")].map((s) => s.textContent)).toEqual(["第2章", "第3章"]);
    expect(button("取消")).toBeDefined();

    page.log.length = 0;
    await run(() => button("确认改名").click());
    expect(page.log).toEqual(["flush", "apply_chapter_numbering"]);
    expect(sent(page.ipc, "apply_chapter_numbering")).toEqual([{ bookPath, changes: plan, undo: false, activeDraftId: 1 }]);
    expect(page.options.applyTitles).toHaveBeenCalledWith(plan, false);
    expect(dialog()).toBeNull();
    expect(toast()?.text).toBe("已更新 2 个章节标题");
    expect(toast()?.action?.label).toBe("撤销");

    await run(() => toast()!.action!.run());
    expect(sent(page.ipc, "apply_chapter_numbering")[1]).toEqual({ bookPath, changes: plan, undo: true, activeDraftId: 1 });
    expect(page.options.applyTitles).toHaveBeenLastCalledWith(plan, true);
    expect(toast()?.text).toBe("已撤销智能排列");
  });

  it("shows an empty plan with 关闭 only, in screenplay words", async () => {
    const page = await mount({ preview_chapter_numbering: () => [] }, { screenplay: true });
    await run(() => page.tools().onNumbering());
    expect(dialog()?.getAttribute("aria-label")).toBe("智能排列集数");
    expect(dialog()?.textContent).toContain("没有需要更新的剧集标题。");
    expect(buttons("确认改名")).toHaveLength(0);
    await run(() => button("关闭").click());
    expect(dialog()).toBeNull();
  });

  it("keeps the dialog open with the failure of the confirm, and previews again on 重新预览", async () => {
    let answer: TitleChange[] = plan;
    const page = await mount({
      preview_chapter_numbering: () => answer,
      apply_chapter_numbering: () => Promise.reject("目录或标题已变化，请重新预览"),
    });
    await run(() => page.tools().onNumbering());
    await run(() => button("确认改名").click());
    expect(alertText()).toContain("目录或标题已变化，请重新预览");
    expect(button("确认改名").disabled).toBe(true);
    expect(page.options.applyTitles).not.toHaveBeenCalled();
    expect(toast()).toBeNull();

    answer = plan.slice(1);
    await run(() => button("重新预览").click());
    expect(alertText()).toBeNull();
    expect(dialog()!.querySelectorAll("li")).toHaveLength(1);
    expect(button("确认改名").disabled).toBe(false);
  });

  it("shows a failed undo as a notice and leaves the titles alone", async () => {
    let undoFails = false;
    const page = await mount({
      preview_chapter_numbering: () => plan,
      apply_chapter_numbering: (a) => (a.undo && undoFails ? Promise.reject("有标题已改动或移除，无法撤销这次排列") : null),
    });
    await run(() => page.tools().onNumbering());
    await run(() => button("确认改名").click());
    undoFails = true;
    await run(() => toast()!.action!.run());
    expect(toast()?.text).toBe("有标题已改动或移除，无法撤销这次排列");
    expect(page.options.applyTitles).toHaveBeenCalledTimes(1);
  });

  it("cannot be closed while saving", async () => {
    const apply = deferred<null>();
    const page = await mount({ preview_chapter_numbering: () => plan, apply_chapter_numbering: () => apply.promise });
    await run(() => page.tools().onNumbering());
    await run(() => button("确认改名").click());
    expect(button("正在保存…").disabled).toBe(true);
    expect(button("取消").disabled).toBe(true);
    await run(() => dialog()!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(dialog()).not.toBeNull();
    await run(() => apply.resolve(null));
    expect(dialog()).toBeNull();
  });

  it.each([
    { when: "the book was reopened", change: (s: { bookRevision: number }) => ({ bookRevision: s.bookRevision + 1 }) },
    { when: "the draft was switched", change: (s: { draftRevision: number }) => ({ draftRevision: s.draftRevision + 1 }) },
  ])("stops silently before applying when $when", async ({ change }) => {
    const flushing = deferred();
    let flushes = 0;
    const page = await mount(
      { preview_chapter_numbering: () => plan, apply_chapter_numbering: () => null },
      { flush: () => (++flushes === 1 ? Promise.resolve() : flushing.promise) },
    );
    await run(() => page.tools().onNumbering());
    await run(() => button("确认改名").click());
    await run(() => {
      useAppStore.setState(change as never);
      flushing.resolve();
    });
    expect(sent(page.ipc, "apply_chapter_numbering")).toEqual([]);
    expect(dialog()).not.toBeNull();
    expect(button("确认改名").disabled).toBe(false);
    expect(toast()).toBeNull();
  });

  it("asks pages to reload instead when the page changed while applying", async () => {
    const apply = deferred<null>();
    const page = await mount({ preview_chapter_numbering: () => plan, apply_chapter_numbering: () => apply.promise });
    await run(() => page.tools().onNumbering());
    await run(() => button("确认改名").click());
    const version = useAppStore.getState().textVersion;
    await run(() => {
      useAppStore.setState((s) => ({ pageRevision: s.pageRevision + 1 }));
      apply.resolve(null);
    });
    expect(page.options.applyTitles).not.toHaveBeenCalled();
    expect(useAppStore.getState().textVersion).toBe(version + 1);
    expect(toast()?.text).toBe("已更新 2 个章节标题");
  });

  it("ignores a preview that answers after the dialog closed", async () => {
    const preview = deferred<TitleChange[]>();
    const page = await mount({ preview_chapter_numbering: () => preview.promise });
    await run(() => page.tools().onNumbering());
    await run(() => button("取消").click());
    await run(() => preview.resolve(plan));
    expect(dialog()).toBeNull();
  });

  it("reloads catalogue and open chapter when the page takes no titles itself", async () => {
    const page = await mount({ preview_chapter_numbering: () => plan, apply_chapter_numbering: () => null }, { applyTitles: undefined, screenplay: true });
    await run(() => page.tools().onNumbering());
    page.log.length = 0;
    await run(() => button("确认改名").click());
    expect(page.log).toEqual(["flush", "apply_chapter_numbering", "reloadCatalogue", "reloadChapter 2"]);
    expect(toast()?.text).toBe("已更新 2 个剧集标题");
  });
});

describe("ignoring a change", () => {
  it.each([
    { what: "the open chapter sends the editor text", chapterId: 2, expected: { expectedContent: "第二章的正文" }, text: "第二章的正文" },
    { what: "another chapter sends no text", chapterId: 3, expected: {}, text: undefined },
  ])("$what", async ({ chapterId, expected, text }) => {
    const page = await mount({ ignore_chapter_change: () => "clean" });
    await run(() => page.tools().onIgnoreChange(chapterId));
    expect(page.log).toEqual(["flush", "ignore_chapter_change"]);
    expect(sent(page.ipc, "ignore_chapter_change")).toEqual([{ bookPath, chapterId, ...expected, activeDraftId: 1 }]);
    expect(page.options.setChangeStatus).toHaveBeenCalledWith(chapterId, "clean" satisfies ChangeStatus, text);
  });

  it("refuses when the editor text changed during the flush", async () => {
    const page = await mount({ ignore_chapter_change: () => "clean" }, {});
    page.options.flush = async () => page.setText("第二章的正文，又多了一句");
    await run(() => page.tools().onIgnoreChange(2));
    expect(sent(page.ipc, "ignore_chapter_change")).toEqual([]);
    expect(toast()?.text).toBe(IGNORE_REFUSED);
    expect(page.options.setChangeStatus).not.toHaveBeenCalled();
  });

  it.each([
    { what: "the save queue was replaced", queueAfter: { id: "new" } },
    { what: "the page has no save queue", queueAfter: null },
  ])("stops silently when $what", async ({ queueAfter }) => {
    let queue: object | null = { id: "old" };
    const page = await mount({ ignore_chapter_change: () => "clean" }, { saveQueue: () => queue });
    page.options.flush = async () => void (queue = queueAfter);
    await run(() => page.tools().onIgnoreChange(3));
    expect(sent(page.ipc, "ignore_chapter_change")).toEqual([]);
    expect(toast()).toBeNull();
  });

  it.each([
    ["正文又改过了，请重新忽略这次改动", "正文又改过了，请重新忽略这次改动"],
    [null, "出了点问题，请重试"],
  ])("shows the failure %s as a notice", async (failure, text) => {
    const page = await mount({ ignore_chapter_change: () => Promise.reject(failure) });
    await run(() => page.tools().onIgnoreChange(2));
    expect(toast()?.text).toBe(text);
    expect(page.options.setChangeStatus).not.toHaveBeenCalled();
  });

  it("drops an answer that arrives after the book changed", async () => {
    const answer = deferred<ChangeStatus>();
    const page = await mount({ ignore_chapter_change: () => answer.promise });
    let done = false;
    await run(() =>
      page
        .tools()
        .onIgnoreChange(2)
        .then(() => (done = true)),
    );
    await run(() => {
      useAppStore.setState((s) => ({ bookRevision: s.bookRevision + 1 }));
      answer.resolve("clean");
    });
    expect(done).toBe(true);
    expect(page.options.setChangeStatus).not.toHaveBeenCalled();
  });

  it("counts the command among the page's running operations", async () => {
    const tracked: Promise<unknown>[] = [];
    const page = await mount({ ignore_chapter_change: () => "modified" }, { track: <T,>(work: Promise<T>) => (tracked.push(work), work) });
    await run(() => page.tools().onIgnoreChange(3));
    expect(tracked).toHaveLength(1);
    await expect(tracked[0]).resolves.toBe("modified");
    expect(page.options.setChangeStatus).toHaveBeenCalledWith(3, "modified", undefined);
  });
});
