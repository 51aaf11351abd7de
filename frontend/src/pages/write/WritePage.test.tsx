import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CatalogueChapter, CatalogueVolume, SettingImpactItem } from "../../bridge/api";
import { useAppStore } from "../../store/appStore";
import { deferred, settle, type FakeIpc, type Handler } from "../../test/fakeIpc";
import { ChapterSessionBase } from "./chapterSessionBase";
import { mountWritePage } from "./writePageFixture";

let root: Root | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

const bookPath = "/w/长河.dirad";

/** A small catalogue that the fake commands change, so reloads show what a command did. */
function fakeBook() {
  const chapter = (id: number, volumeId: number, title: string): CatalogueChapter & { deleted?: boolean; content: string } => ({
    id,
    volumeId,
    title,
    wordCount: id * 100,
    changeStatus: "clean",
    arcId: null,
    content: `${title}的正文`,
  });
  const volumes = [
    { id: 10, title: "第一卷" },
    { id: 20, title: "第二卷" },
    { id: 30, title: "第三卷" },
  ];
  const chapters = [chapter(1, 10, "第一章"), chapter(2, 10, "第二章"), chapter(3, 10, "第三章"), chapter(4, 20, "第四章")];
  const live = () => chapters.filter((c) => !c.deleted);
  const listing = (): CatalogueVolume[] =>
    volumes.map((v) => ({
      ...v,
      chapters: live()
        .filter((c) => c.volumeId === v.id)
        .map(({ content: _content, deleted: _deleted, ...c }) => c),
    }));
  const find = (id: unknown) => chapters.find((c) => c.id === id)!;
  let impact: SettingImpactItem[] = [];
  const handlers: Record<string, Handler> = {
    list_volumes: () => listing(),
    word_stats: () => ({ bookWords: live().reduce((n, c) => n + c.wordCount, 0), todayWords: 0 }),
    get_chapter: (a) => {
      const c = find(a.chapterId);
      return {
        id: c.id,
        draftId: 1,
        title: c.title,
        content: c.content,
        wordCount: c.wordCount,
        changeStatus: "clean",
        stagesManual: false,
        stagesRevision: 0,
      };
    },
    reorder_chapters: (a) => {
      const ids = a.orderedIds as number[];
      const inVolume = live().filter((c) => c.volumeId === a.volumeId);
      chapters.sort((x, y) => {
        const ix = ids.indexOf(x.id);
        const iy = ids.indexOf(y.id);
        return ix < 0 || iy < 0 ? 0 : ix - iy;
      });
      expect(ids.slice().sort()).toEqual(inVolume.map((c) => c.id).sort());
      return null;
    },
    move_chapter: (a) => {
      const c = find(a.chapterId);
      chapters.splice(chapters.indexOf(c), 1);
      c.volumeId = a.volumeId as number;
      if (a.toStart) chapters.unshift(c);
      else chapters.push(c);
      return null;
    },
    chapter_setting_impact: () => impact,
    delete_chapter: (a) => {
      find(a.chapterId).deleted = true;
      return null;
    },
    delete_chapters: (a) => {
      for (const id of a.chapterIds as number[]) find(id).deleted = true;
      return null;
    },
    restore_chapter: (a) => {
      find(a.chapterId).deleted = false;
      return null;
    },
    restore_chapters: (a) => {
      for (const id of a.chapterIds as number[]) find(id).deleted = false;
      return null;
    },
    rename_volume: (a) => (a.title as string).trim(),
    create_chapter: (a) => {
      const made = chapter(chapters.length + 1, (a.volumeId as number | null) ?? 30, `第${chapters.length + 1}章`);
      chapters.push(made);
      return made;
    },
    create_volume: () => {
      volumes.push({ id: 40, title: "第四卷" });
      return { id: 40, title: "第四卷", chapters: [] };
    },
    delete_volume: (a) => {
      volumes.splice(
        volumes.findIndex((v) => v.id === a.volumeId),
        1,
      );
      return null;
    },
  };
  return { handlers, setImpact: (items: SettingImpactItem[]) => (impact = items) };
}

async function mount(handlers: Record<string, Handler>): Promise<FakeIpc> {
  const mounted = await mountWritePage(handlers, bookPath);
  root = mounted.root;
  return mounted.ipc;
}

const panel = () => document.querySelector<HTMLElement>('[aria-label="章节"]')!;
const titleButton = (title: string) => [...panel().querySelectorAll<HTMLButtonElement>(".catalogue-title")].find((b) => b.textContent === title)!;
const titles = () => [...panel().querySelectorAll(".catalogue-title")].map((b) => b.textContent);
const button = (text: string) => [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === text)!;
const byLabel = (label: string) => document.querySelector<HTMLElement>(`[aria-label="${label}"]`)!;
const shown = () => {
  const text = document.querySelector<HTMLElement>('[aria-label="章节正文"]');
  return text ? [...text.querySelectorAll("p")].map((p) => p.textContent).join("\n") : undefined;
};
const sent = (ipc: FakeIpc, cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

async function run(fn: () => void) {
  await act(async () => {
    fn();
    await settle(30);
  });
}
const click = (el: HTMLElement, init: MouseEventInit = {}) => run(() => el.dispatchEvent(new MouseEvent("click", { bubbles: true, ...init })));
const contextMenu = (el: HTMLElement) => run(() => el.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })));
const menuItem = (text: string) => [...document.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')].find((b) => b.textContent === text)!;

describe("write page catalogue", () => {
  it("reads catalogue and statistics, then shows the first chapter in the editor", async () => {
    const ipc = await mount(fakeBook().handlers);
    expect(titles()).toEqual(["第一章", "第二章", "第三章", "第四章"]);
    expect(panel().textContent).toContain("全书 1,000 字");
    expect(shown()).toBe("第一章的正文");
    expect(titleButton("第一章").getAttribute("aria-current")).toBe("true");
    expect(sent(ipc, "word_stats")[0]).toEqual({ bookPath, activeDraftId: 1 });
    expect(useAppStore.getState().chapterCatalog[1]?.map((c) => c.title)).toEqual(["第一章", "第二章", "第三章", "第四章"]);

    await click(titleButton("第三章"));
    expect(shown()).toBe("第三章的正文");
    expect(titleButton("第三章").getAttribute("aria-current")).toBe("true");
  });

  it("renders itself once for the mount, the catalogue and the chapter as it opens", async () => {
    // The page hands its book to the session on each of its renders.
    const renders = vi.spyOn(ChapterSessionBase.prototype, "follow");
    await mount(fakeBook().handlers);
    expect(shown()).toBe("第一章的正文");
    expect(renders.mock.calls.length).toBeLessThanOrEqual(3);
  });

  it("replaces the page by the failure and reads again on 重试", async () => {
    const book = fakeBook();
    let fail = true;
    await mount({ ...book.handlers, list_volumes: () => (fail ? Promise.reject("读写书籍文件时出错：disk I/O error") : book.handlers.list_volumes({})) });
    expect(document.querySelector('[role="alert"]')?.textContent).toBe("没能读取章节：读写书籍文件时出错：disk I/O error");
    fail = false;
    await click(button("重试"));
    expect(titles()).toHaveLength(4);
  });

  it("drops a catalogue that arrives after the book changed", async () => {
    const book = fakeBook();
    const late = deferred<CatalogueVolume[]>();
    const ipc = await mount({ ...book.handlers, list_volumes: () => late.promise });
    await act(async () => {
      useAppStore.setState((s) => ({ bookRevision: s.bookRevision + 1 }));
      late.resolve(book.handlers.list_volumes({}) as CatalogueVolume[]);
      await settle(20);
    });
    expect(titles()).toEqual([]);
    expect(sent(ipc, "get_chapter")).toEqual([]);
  });

  it("reorders by drag and drop inside a volume; dropping in place sends nothing", async () => {
    const ipc = await mount(fakeBook().handlers);
    const drop = (dragged: string, target: string, lowerHalf: boolean) =>
      run(() => {
        titleButton(dragged).dispatchEvent(new MouseEvent("dragstart", { bubbles: true }));
        const row = titleButton(target).closest("li")!;
        // The row measures 0 px in jsdom: a positive y is its lower half.
        row.dispatchEvent(new MouseEvent("dragover", { bubbles: true, cancelable: true, clientY: lowerHalf ? 5 : -5 }));
        row.dispatchEvent(new MouseEvent("drop", { bubbles: true, cancelable: true, clientY: lowerHalf ? 5 : -5 }));
      });
    await drop("第一章", "第二章", false);
    expect(sent(ipc, "reorder_chapters")).toEqual([]);
    await drop("第一章", "第四章", true);
    expect(sent(ipc, "reorder_chapters")).toEqual([]);
    await drop("第一章", "第三章", true);
    expect(sent(ipc, "reorder_chapters")).toEqual([{ bookPath, volumeId: 10, orderedIds: [2, 3, 1], activeDraftId: 1 }]);
    expect(titles()).toEqual(["第二章", "第三章", "第一章", "第四章"]);
  });

  it("moves a selection to the next volume's start one by one in reverse and reveals it", async () => {
    const ipc = await mount(fakeBook().handlers);
    await click(titleButton("第二章"), { ctrlKey: true });
    await click(titleButton("第三章"), { ctrlKey: true });
    expect(byLabel("章节").querySelector('[role="status"]')?.textContent).toContain("已选 3 章");
    await click(button("批量操作"));
    expect(byLabel("已选 3 章：批量操作")).toBeTruthy();
    await click(menuItem("移到「第二卷」开头"));
    expect(sent(ipc, "move_chapter").map((a) => [a.chapterId, a.volumeId, a.toStart])).toEqual([
      [3, 20, true],
      [2, 20, true],
      [1, 20, true],
    ]);
    expect(titles()).toEqual(["第一章", "第二章", "第三章", "第四章"]);
    expect(byLabel("第二卷").textContent).toContain("第一章");
    expect([...panel().querySelectorAll(".is-selected")].map((r) => r.textContent)).toEqual(["第一章", "第二章", "第三章"]);
  });

  it("stops moving at the first failure, shows it and reloads", async () => {
    const book = fakeBook();
    const ipc = await mount({
      ...book.handlers,
      move_chapter: (a) => (a.chapterId === 2 ? Promise.reject("找不到这一章，它可能已被删除") : book.handlers.move_chapter(a)),
    });
    await click(titleButton("第二章"), { ctrlKey: true });
    await contextMenu(titleButton("第二章"));
    await click(menuItem("移到「第二卷」开头"));
    expect(sent(ipc, "move_chapter").map((a) => a.chapterId)).toEqual([2]);
    expect(useAppStore.getState().toast?.text).toBe("找不到这一章，它可能已被删除");
    expect(sent(ipc, "list_catalogue_columns")).toHaveLength(2);
  });

  it("shows a failed reorder and reloads anyway", async () => {
    const book = fakeBook();
    const ipc = await mount({ ...book.handlers, reorder_chapters: () => Promise.reject({}) });
    await run(() => {
      titleButton("第三章").dispatchEvent(new MouseEvent("dragstart", { bubbles: true }));
      titleButton("第一章")
        .closest("li")!
        .dispatchEvent(new MouseEvent("drop", { bubbles: true, cancelable: true, clientY: -5 }));
    });
    expect(sent(ipc, "reorder_chapters").map((a) => a.orderedIds)).toEqual([[3, 1, 2]]);
    expect(useAppStore.getState().toast?.text).toBe("出了点问题，请重试");
    expect(sent(ipc, "list_catalogue_columns")).toHaveLength(2);
  });
});

describe("deleting chapters", () => {
  const field: SettingImpactItem = { kind: "field", id: 7, chapterId: 1, entityId: 3, name: "林舟", key: "身份", value: "学徒", moved: false };
  const relation: SettingImpactItem = { kind: "linkEnd", id: 8, chapterId: 1, entityId: 3, name: "林舟", key: "关系", value: "沈青 · 师徒", moved: false };

  it("deletes at once when nothing rests on the chapter, opens its successor and undoes", async () => {
    const ipc = await mount(fakeBook().handlers);
    await contextMenu(titleButton("第一章"));
    expect(byLabel("第一章：更多操作")).toBeTruthy();
    await click(menuItem("删除这一章"));
    expect(sent(ipc, "chapter_setting_impact")).toEqual([{ bookPath, chapterIds: [1], activeDraftId: 1 }]);
    expect(sent(ipc, "delete_chapter")).toEqual([{ bookPath, chapterId: 1, activeDraftId: 1 }]);
    expect(titles()).toEqual(["第二章", "第三章", "第四章"]);
    expect(shown()).toBe("第二章的正文");
    const toast = useAppStore.getState().toast!;
    expect(toast.text).toBe("已删除「第一章」");
    await run(() => toast.action!.run());
    expect(sent(ipc, "restore_chapter")).toEqual([{ bookPath, chapterId: 1, activeDraftId: 1 }]);
    expect(titles()).toEqual(["第一章", "第二章", "第三章", "第四章"]);
    expect(shown()).toBe("第一章的正文");
  });

  it("an undo after another book was opened names the book of its deletion", async () => {
    const ipc = await mount(fakeBook().handlers);
    await contextMenu(titleButton("第二章"));
    await click(menuItem("删除这一章"));
    const toast = useAppStore.getState().toast!;
    await act(async () => useAppStore.getState().setBook({ path: "/w/别的书.dirad", draftId: 1 }));
    await run(() => toast.action!.run());
    expect(sent(ipc, "restore_chapter")).toEqual([{ bookPath, chapterId: 2, activeDraftId: 1 }]);
  });

  it("asks when settings rest on the chapter and sends the move the author chose", async () => {
    const book = fakeBook();
    book.setImpact([field, relation]);
    const ipc = await mount(book.handlers);
    await contextMenu(titleButton("第一章"));
    await click(menuItem("删除这一章"));
    const dialog = byLabel("删除章节会影响这些设定");
    expect(dialog.textContent).toContain("这些资料的开始、结束或计划落在所选章节。撤销删除时会一并还原。");
    expect(dialog.textContent).toContain("直接删除会保留人物关系，并清空落在被删章节的起止位置。其余受影响的设定项会删除。");
    expect([...dialog.querySelectorAll("li")].map((li) => li.textContent)).toEqual(["林舟 · 身份：学徒 · 开始章", "林舟 · 关系：沈青 · 师徒 · 结束章"]);
    const choice = dialog.querySelector<HTMLSelectElement>('select[aria-label="移入章节"]')!;
    expect([...choice.options].map((o) => [o.value, o.textContent])).toEqual([
      ["", "选择目标章节"],
      ["2", "第二章"],
      ["3", "第三章"],
      ["4", "第四章"],
    ]);
    expect([...dialog.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["取消", "确认删除章节", "移动设定项并删除章节"]);
    expect(button("移动设定项并删除章节").disabled).toBe(true);
    await run(() => {
      choice.value = "3";
      choice.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await click(button("移动设定项并删除章节"));
    expect(sent(ipc, "delete_chapter")).toEqual([{ bookPath, chapterId: 1, decision: { items: [field, relation], target: 3 }, activeDraftId: 1 }]);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });

  it("deletes nothing when the author cancels, and keeps the selection", async () => {
    const book = fakeBook();
    book.setImpact([field]);
    const ipc = await mount(book.handlers);
    await contextMenu(titleButton("第二章"));
    await click(menuItem("删除这一章"));
    expect(button("确认删除，并删除这些设定项")).toBeTruthy();
    await click(button("取消"));
    expect(sent(ipc, "delete_chapter")).toEqual([]);
    expect(titles()).toHaveLength(4);
  });

  it("removes the settings when asked, shows a refusal and answers nothing deleted", async () => {
    const book = fakeBook();
    book.setImpact([field]);
    const ipc = await mount({ ...book.handlers, delete_chapter: () => Promise.reject("受影响的设定已变化，请重新查看后删除") });
    await contextMenu(titleButton("第一章"));
    await click(menuItem("删除这一章"));
    await click(button("确认删除，并删除这些设定项"));
    expect(sent(ipc, "delete_chapter")[0].decision).toEqual({ items: [field], target: null });
    expect(useAppStore.getState().toast?.text).toBe("受影响的设定已变化，请重新查看后删除");
    expect(titles()).toHaveLength(4);
  });

  it("deletes several, opens the first following survivor and restores them all", async () => {
    const ipc = await mount(fakeBook().handlers);
    // No anchor yet: the range runs from the open chapter.
    await click(titleButton("第三章"), { shiftKey: true });
    await contextMenu(titleButton("第二章"));
    await click(menuItem("删除这 3 章"));
    expect(sent(ipc, "delete_chapters")).toEqual([{ bookPath, chapterIds: [1, 2, 3], activeDraftId: 1 }]);
    expect(titles()).toEqual(["第四章"]);
    expect(shown()).toBe("第四章的正文");
    expect(panel().querySelector('[role="status"]')).toBeNull();
    const toast = useAppStore.getState().toast!;
    expect(toast.text).toBe("已删除 3 章");
    await run(() => toast.action!.run());
    expect(sent(ipc, "restore_chapters")).toEqual([{ bookPath, chapterIds: [1, 2, 3], activeDraftId: 1 }]);
    expect(titles()).toHaveLength(4);
  });

  it("leaves nothing open after deleting the only chapter", async () => {
    const book = fakeBook();
    const ipc = await mount(book.handlers);
    for (const title of ["第四章", "第三章", "第二章"]) {
      await contextMenu(titleButton(title));
      await click(menuItem("删除这一章"));
    }
    expect(shown()).toBe("第一章的正文");
    await contextMenu(titleButton("第一章"));
    await click(menuItem("删除这一章"));
    expect(titles()).toEqual([]);
    expect(shown()).toBeUndefined();
    expect(sent(ipc, "delete_chapter")).toHaveLength(4);
  });
});

describe("volumes and folding", () => {
  it("folds a volume under the book's key and keeps it folded on the next mount", async () => {
    await mount(fakeBook().handlers);
    await click(byLabel("折叠「第一卷」"));
    expect(JSON.parse(localStorage.getItem("quillstead:chapter-folded:" + bookPath)!)).toEqual(["v:10"]);
    expect(byLabel("第一卷").textContent).toContain("第一卷（3 章）");
    expect(titles()).toEqual(["第四章"]);
    act(() => root?.unmount());
    root = null;
    await mount(fakeBook().handlers);
    expect(byLabel("展开「第一卷」")).toBeTruthy();
    expect(titles()).toEqual(["第四章"]);
  });

  it("offers deletion only for an empty volume, which never shows a fold", async () => {
    localStorage.setItem("quillstead:chapter-folded:" + bookPath, JSON.stringify(["v:30"]));
    const ipc = await mount(fakeBook().handlers);
    expect(document.querySelector('[aria-label="展开「第三卷」"], [aria-label="折叠「第三卷」"]')).toBeNull();
    await click(byLabel("第一卷：卷的操作"));
    expect([...document.querySelectorAll('[role="menuitem"]')].map((b) => b.textContent)).toEqual(["改卷名", "在这一卷新建一章", "新建一卷", "智能排列章节"]);
    await click(byLabel("第三卷：卷的操作"));
    await click(menuItem("删除这一卷"));
    expect(sent(ipc, "delete_volume")).toEqual([{ bookPath, volumeId: 30, activeDraftId: 1 }]);
    expect(document.querySelector('[aria-label="第三卷"]')).toBeNull();
  });

  it("renames in place: its own title with spaces sends nothing, a new title replaces it without reload", async () => {
    const ipc = await mount(fakeBook().handlers);
    const rename = async (text: string, key: string) => {
      await click(byLabel("第二卷：卷的操作"));
      await click(menuItem("改卷名"));
      const field = byLabel("卷名") as HTMLInputElement;
      expect(field.maxLength).toBe(60);
      await run(() => {
        field.value = text;
        field.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
        field.blur();
      });
    };
    await rename("  第二卷 ", "Enter");
    await rename("别的名字", "Escape");
    expect(sent(ipc, "rename_volume")).toEqual([]);
    const reads = sent(ipc, "list_catalogue_columns").length;
    await rename(" 归途 ", "Enter");
    expect(sent(ipc, "rename_volume")).toEqual([{ bookPath, volumeId: 20, title: " 归途 ", activeDraftId: 1 }]);
    expect(byLabel("归途")).toBeTruthy();
    expect(sent(ipc, "list_catalogue_columns")).toHaveLength(reads);
  });

  it("creates a chapter in a volume and opens it; a new volume opens its title field", async () => {
    const ipc = await mount(fakeBook().handlers);
    await click(byLabel("第二卷：卷的操作"));
    await click(menuItem("在这一卷新建一章"));
    expect(sent(ipc, "create_chapter")).toEqual([{ bookPath, volumeId: 20, activeDraftId: 1 }]);
    expect(shown()).toBe("第5章的正文");
    await click(button("+ 新章节"));
    expect(sent(ipc, "create_chapter")[1]).toEqual({ bookPath, volumeId: null, activeDraftId: 1 });
    await click(byLabel("第二卷：卷的操作"));
    await click(menuItem("新建一卷"));
    expect(sent(ipc, "create_volume")).toHaveLength(1);
    expect((byLabel("卷名") as HTMLInputElement).defaultValue).toBe("第四卷");
  });
});
