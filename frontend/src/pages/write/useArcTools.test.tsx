import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import type { ArcNode, CatalogueVolume } from "../../bridge/api";
import { last, status } from "../../shell/analysis/fixtures";
import { useAppStore } from "../../store/appStore";
import { settle, type FakeIpc, type Handler } from "../../test/fakeIpc";
import { mountWritePage, numberedChapter } from "./writePageFixture";

let root: Root | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  useAppStore.getState().hideToast();
});

const bookPath = "/w/长河.dirad";

/**
 * A book of five chapters and three arcs whose commands change what the
 * next read answers: 少年篇 (1) with its sub-arc 入门 (2), and 远行篇 (3).
 * Chapters 1–3 are in 少年篇, chapter 4 in 远行篇, chapter 5 has none.
 */
function arcBook() {
  const arcs: (Omit<ArcNode, "chapters" | "firstIndex"> & { deleted?: boolean })[] = [
    { id: 1, parentId: null, title: "少年篇", color: 0, source: "manual" },
    { id: 2, parentId: 1, title: "入门", color: 0, source: "manual" },
    { id: 3, parentId: null, title: "远行篇", color: 1, source: "manual" },
  ];
  const chapters = [1, 2, 3, 4, 5].map((id) => ({ id, arcId: id <= 3 ? 1 : id === 4 ? 3 : null, author: false }));
  const listing = (): CatalogueVolume[] => [
    {
      id: 10,
      title: "第一卷",
      chapters: chapters.map((c) => ({ id: c.id, volumeId: 10, title: `第${c.id}章`, wordCount: 100, changeStatus: "clean" as const, arcId: c.arcId })),
    },
  ];
  let mergeAnswer: ((answer: unknown) => unknown) | null = null;
  const handlers: Record<string, Handler> = {
    list_volumes: () => listing(),
    word_stats: () => ({ bookWords: 500, todayWords: 0 }),
    get_chapter: numberedChapter,
    list_arcs: () =>
      arcs
        // A sub-arc shows only while its top arc is live.
        .filter((a) => !a.deleted && !arcs.find((p) => p.id === a.parentId)?.deleted)
        .map(({ deleted: _deleted, ...a }) => ({ ...a, chapters: chapters.filter((c) => c.arcId === a.id).length, firstIndex: null })),
    set_chapter_arcs: (a) =>
      (a.changes as { chapterId: number; arcId: number | null; author?: boolean }[]).map((change) => {
        const c = chapters.find((x) => x.id === change.chapterId)!;
        const before = { chapterId: c.id, arcId: c.arcId, author: c.author };
        c.arcId = change.arcId;
        c.author = change.author ?? true;
        return before;
      }),
    create_arc: (a) => {
      const made = { id: arcs.length + 1, parentId: a.parentId as number | null, title: (a.title as string).trim(), color: 2, source: "manual" as const };
      arcs.push(made);
      return { ...made, chapters: 0, firstIndex: null };
    },
    update_arc: (a) => {
      const arc = arcs.find((x) => x.id === a.arcId)!;
      if (a.color === 10) return Promise.reject("没有这种颜色");
      arc.title = (a.title as string | null) ?? arc.title;
      arc.color = (a.color as number | null) ?? arc.color;
      return { ...arc, chapters: 0, firstIndex: null };
    },
    delete_arc: (a) => {
      arcs.find((x) => x.id === a.arcId)!.deleted = true;
      return null;
    },
    restore_arc: (a) => {
      arcs.find((x) => x.id === a.arcId)!.deleted = false;
      return null;
    },
    set_arcs_deleted: (a) => {
      for (const id of a.arcIds as number[]) arcs.find((x) => x.id === id)!.deleted = a.deleted as boolean;
      return null;
    },
    merge_arcs: (a) => {
      const targetId = a.targetId as number;
      const sources = (a.sourceIds as number[]).map((id) => {
        const moved = chapters.filter((c) => c.arcId === id);
        const record = moved.map((c) => ({ chapterId: c.id, arcId: c.arcId, author: c.author }));
        for (const c of moved) [c.arcId, c.author] = [targetId, true];
        arcs.find((x) => x.id === id)!.deleted = true;
        return { id, chapters: record, children: [] };
      });
      const answer = { targetId, sources };
      return mergeAnswer ? mergeAnswer(answer) : answer;
    },
    undo_arc_merge: (a) => {
      const undo = a.undo as { targetId: number; sources: { id: number; chapters: { chapterId: number; arcId: number; author: boolean }[] }[] };
      for (const source of undo.sources) {
        arcs.find((x) => x.id === source.id)!.deleted = false;
        for (const change of source.chapters)
          Object.assign(
            chapters.find((c) => c.id === change.chapterId)!,
            { arcId: change.arcId, author: change.author },
          );
      }
      return null;
    },
  };
  return { handlers, chapters, arcs, answerMergeWith: (change: (answer: unknown) => unknown) => (mergeAnswer = change) };
}

async function mount(handlers: Record<string, Handler>): Promise<FakeIpc> {
  const mounted = await mountWritePage(handlers, bookPath);
  root = mounted.root;
  return mounted.ipc;
}

async function run(fn: () => void) {
  await act(async () => {
    fn();
    await settle(30);
  });
}
const panel = () => document.querySelector<HTMLElement>('[aria-label="章节"]')!;
const dialog = (name: string) => document.querySelector<HTMLElement>(`[role="dialog"][aria-label="${name}"]`);
const buttonIn = (scope: ParentNode, text: string) => [...scope.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === text)!;
const click = (el: HTMLElement, init: MouseEventInit = {}) => run(() => el.dispatchEvent(new MouseEvent("click", { bubbles: true, ...init })));
const head = (title: string) => [...panel().querySelectorAll<HTMLButtonElement>(".catalogue-arc-title")].find((b) => b.textContent === title)!;
const contextMenu = (el: HTMLElement) => run(() => el.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })));
const menuItem = (text: string) => [...document.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')].find((b) => b.textContent === text)!;
const toast = () => document.querySelector(".toast-text")?.textContent ?? useAppStore.getState().toast?.text ?? null;
const runToast = () => run(() => useAppStore.getState().toast!.action!.run());
const sent = (ipc: FakeIpc, cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map(({ args: { bookPath: _b, activeDraftId: _d, ...rest } }) => rest);
const reads = (ipc: FakeIpc, cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).length;

describe("arcs on the write page", () => {
  it("shows the open chapter's arc and assigns it with the following chapters, with an undo", async () => {
    const book = arcBook();
    const ipc = await mount(book.handlers);
    const chip = buttonIn(document, "篇章：少年篇");
    expect(chip).toBeTruthy();
    await click(chip);
    const picker = dialog("选择篇章")!;
    expect(picker.textContent).toContain("后面连着的 2 章也一起改");
    expect([...picker.querySelectorAll(".arc-picker-name")].map((n) => n.textContent)).toEqual(["不设篇章", "少年篇", "入门", "远行篇"]);
    expect(picker.querySelector('[aria-current="true"]')?.textContent).toContain("少年篇");
    await run(() => picker.querySelector<HTMLInputElement>('input[type="checkbox"]')!.click());
    const [arcReads, catalogueReads] = [reads(ipc, "list_arcs"), reads(ipc, "list_catalogue_columns")];
    await click(buttonIn(picker, "远行篇"));

    expect(sent(ipc, "set_chapter_arcs")).toEqual([
      {
        changes: [
          { chapterId: 1, arcId: 3 },
          { chapterId: 2, arcId: 3 },
          { chapterId: 3, arcId: 3 },
        ],
      },
    ]);
    expect(dialog("选择篇章")).toBeNull();
    expect(toast()).toBe("已把 3 章设为「远行篇」");
    // The arc version moved: arcs and catalogue are read again.
    expect(reads(ipc, "list_arcs")).toBe(arcReads + 1);
    expect(reads(ipc, "list_catalogue_columns")).toBe(catalogueReads + 1);
    expect(buttonIn(document, "篇章：远行篇")).toBeTruthy();

    await runToast();
    expect(sent(ipc, "set_chapter_arcs")[1]).toEqual({
      changes: [1, 2, 3].map((chapterId) => ({ chapterId, arcId: 1, author: false })),
    });
    expect(book.chapters.map((c) => c.arcId)).toEqual([1, 1, 1, 3, null]);
    expect(buttonIn(document, "篇章：少年篇")).toBeTruthy();
  });

  it("makes a sub-arc from the picker and puts the chapter in it; Escape closes the picker", async () => {
    const ipc = await mount(arcBook().handlers);
    await click(buttonIn(document, "篇章：少年篇"));
    await run(() => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(dialog("选择篇章")).toBeNull();

    await click(buttonIn(document, "篇章：少年篇"));
    const picker = dialog("选择篇章")!;
    const create = buttonIn(picker, "新建并设上");
    expect(create.disabled).toBe(true);
    const name = picker.querySelector<HTMLInputElement>('[aria-label="新篇章的名字"]')!;
    const place = picker.querySelector<HTMLSelectElement>("select")!;
    expect([...place.options].map((o) => o.textContent)).toEqual(["大篇章", "「少年篇」的分篇", "「远行篇」的分篇"]);
    await run(() => {
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setValue.call(name, "拜师");
      name.dispatchEvent(new Event("input", { bubbles: true }));
      const setSelect = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!;
      setSelect.call(place, "1");
      place.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await click(buttonIn(picker, "新建并设上"));
    expect(sent(ipc, "create_arc")).toEqual([{ title: "拜师", parentId: 1 }]);
    expect(sent(ipc, "set_chapter_arcs")).toEqual([{ changes: [{ chapterId: 1, arcId: 4 }] }]);
    expect(toast()).toBe("已把 1 章设为「少年篇 · 拜师」");
    expect(buttonIn(document, "篇章：少年篇 · 拜师")).toBeTruthy();
  });

  it("selects arc heads of one level, merges them and undoes the merge with the answer unchanged", async () => {
    const book = arcBook();
    const ipc = await mount(book.handlers);
    await click(head("少年篇"));
    await click(head("远行篇"), { ctrlKey: true });
    expect(panel().querySelector('[role="status"]')?.textContent).toContain("已选 2 个篇章 · 右键编辑");
    await contextMenu(head("远行篇"));
    await click(menuItem("合并篇章…"));
    const merging = dialog("合并篇章")!;
    expect(merging.textContent).toContain("其余所选篇章的章节和分篇将移入这里。正文和章节顺序会保留。");
    const choices = [...merging.querySelectorAll<HTMLInputElement>('input[type="radio"]')];
    expect(choices.map((c) => c.checked)).toEqual([true, false]);
    await run(() => choices[1].click());
    await click(buttonIn(merging, "合并"));

    expect(sent(ipc, "merge_arcs")).toEqual([{ targetId: 3, sourceIds: [1] }]);
    expect(toast()).toBe("已将 2 个篇章合并为「远行篇」");
    const answer = { targetId: 3, sources: [{ id: 1, chapters: [1, 2, 3].map((chapterId) => ({ chapterId, arcId: 1, author: false })), children: [] }] };
    await runToast();
    expect(sent(ipc, "undo_arc_merge")).toEqual([{ undo: answer }]);
    expect(book.chapters.map((c) => c.arcId)).toEqual([1, 1, 1, 3, null]);
    expect(head("少年篇")).toBeTruthy();
  });

  it("offers no undo for a merge answer that is not the record of the merge sent", async () => {
    const book = arcBook();
    // A record whose folded arc lacks its children could not be undone faithfully.
    book.answerMergeWith((answer) => {
      const { targetId, sources } = answer as { targetId: number; sources: { id: number; chapters: unknown[] }[] };
      return { targetId, sources: sources.map(({ id, chapters }) => ({ id, chapters })) };
    });
    await mount(book.handlers);
    await click(head("少年篇"));
    await click(head("远行篇"), { ctrlKey: true });
    await contextMenu(head("少年篇"));
    await click(menuItem("合并篇章…"));
    await click(buttonIn(dialog("合并篇章")!, "合并"));
    expect(toast()).toBe("已将 2 个篇章合并为「少年篇」");
    expect(useAppStore.getState().toast?.action).toBeUndefined();
  });

  it("edits an arc with only what changed, sends nothing for no change, and shows a refusal in the dialog", async () => {
    const ipc = await mount(arcBook().handlers);
    const openEditor = async () => {
      await contextMenu(head("远行篇"));
      await click(menuItem("编辑篇章"));
      return dialog("编辑大篇章")!;
    };
    let editing = await openEditor();
    expect([...editing.querySelectorAll('[role="radio"]')].map((r) => r.getAttribute("aria-label"))).toEqual([
      "珊瑚",
      "雾蓝",
      "草绿",
      "琥珀",
      "藤紫",
      "蔷薇",
      "青碧",
      "沙褐",
      "岩灰",
      "麦黄",
    ]);
    await click(buttonIn(editing, "保存"));
    expect(dialog("编辑大篇章")).toBeNull();
    expect(sent(ipc, "update_arc")).toEqual([]);

    editing = await openEditor();
    await click(editing.querySelector<HTMLElement>('[aria-label="琥珀"]')!);
    await click(buttonIn(editing, "保存"));
    expect(sent(ipc, "update_arc")).toEqual([{ arcId: 3, title: null, color: 3 }]);
    expect(toast()).toBe("已保存「远行篇」");

    ipc.handlers.update_arc = () => Promise.reject("没有这种颜色");
    editing = await openEditor();
    await click(editing.querySelector<HTMLElement>('[aria-label="麦黄"]')!);
    await click(buttonIn(editing, "保存"));
    expect(dialog("编辑大篇章")?.querySelector('[role="alert"]')?.textContent).toBe("没有这种颜色");
  });

  it("deletes the selected arcs in selection order and restores them from the notice", async () => {
    const book = arcBook();
    const ipc = await mount(book.handlers);
    await click(head("远行篇"));
    await click(head("少年篇"), { ctrlKey: true });
    await contextMenu(head("少年篇"));
    await click(menuItem("删除篇章"));
    expect(sent(ipc, "set_arcs_deleted")).toEqual([{ arcIds: [3, 1], deleted: true }]);
    expect(toast()).toBe("已删除2 个篇章，正文已保留");
    expect(panel().querySelector(".catalogue-arc-title")).toBeNull();
    await runToast();
    expect(sent(ipc, "set_arcs_deleted")[1]).toEqual({ arcIds: [3, 1], deleted: false });
    expect(head("远行篇")).toBeTruthy();

    await contextMenu(head("远行篇"));
    await click(menuItem("删除篇章"));
    expect(sent(ipc, "delete_arc")).toEqual([{ arcId: 3 }]);
    expect(toast()).toBe("已删除篇章「远行篇」，正文已保留");
    await runToast();
    expect(sent(ipc, "restore_arc")).toEqual([{ arcId: 3 }]);
  });

  it("keeps the arcs it had when a later read fails", async () => {
    const ipc = await mount(arcBook().handlers);
    ipc.handlers.list_arcs = () => Promise.reject("读写书籍文件时出错：disk I/O error");
    await run(() => useAppStore.getState().arcsChanged(bookPath));
    expect(head("少年篇")).toBeTruthy();
    expect(buttonIn(document, "篇章：少年篇")).toBeTruthy();
  });

  it("reads the arcs and the catalogue again when an analysis run of the book ends, not for the run it first sees", async () => {
    const ipc = await mount(arcBook().handlers);
    await run(() => useAppStore.setState({ ai: status({ last: last({ runId: 3 }) }) }));
    const before = [reads(ipc, "list_arcs"), reads(ipc, "list_catalogue_columns")];
    const working = { runId: 4, done: 0, total: 2, failed: 0, phase: "extract" };
    await run(() => useAppStore.setState({ ai: status({ last: last({ runId: 3 }), pending: 2 }) }));
    await run(() => useAppStore.setState({ ai: status({ last: last({ runId: 3 }), running: working }) }));
    expect([reads(ipc, "list_arcs"), reads(ipc, "list_catalogue_columns")]).toEqual(before);
    await run(() => useAppStore.setState({ ai: status({ last: last({ runId: 4 }) }) }));
    expect([reads(ipc, "list_arcs"), reads(ipc, "list_catalogue_columns")]).toEqual([before[0] + 1, before[1] + 1]);
  });

  it("takes the arc away from chapters chosen in the catalogue", async () => {
    const ipc = await mount(arcBook().handlers);
    const title = (t: string) => [...panel().querySelectorAll<HTMLButtonElement>(".catalogue-title")].find((b) => b.textContent === t)!;
    await click(title("第2章"), { ctrlKey: true });
    await click(title("第5章"), { ctrlKey: true });
    await contextMenu(title("第5章"));
    expect(menuItem("设篇章…")).toBeTruthy();
    await click(menuItem("去掉篇章"));
    expect(sent(ipc, "set_chapter_arcs")).toEqual([
      {
        changes: [
          { chapterId: 1, arcId: null },
          { chapterId: 2, arcId: null },
          { chapterId: 5, arcId: null },
        ],
      },
    ]);
    expect(toast()).toBe("已去掉 3 章的篇章");
    // Several chapters assigned at once stay selected.
    expect([...panel().querySelectorAll(".catalogue-row.is-selected")].map((r) => r.textContent)).toEqual(["第1章", "第2章", "第5章"]);
  });
});
