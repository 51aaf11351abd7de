import { anchorView } from "../../../test/foreshadowFixture";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { AnchorView, LibraryPageRead, RegistryView } from "../../../bridge/wireForeshadow";
import { CHAPTER_TEXT_CHANGED } from "../../../bridge/wireChapters";
import { useAppStore } from "../../../store/appStore";
import { deferred, settle, type FakeIpc, type Handler } from "../../../test/fakeIpc";
import { mountLibrary, remountLibrary, libraryTestRoot } from "./libraryTestPage";

const anchor = (id: number, chapterId: number, quote: string, over: Partial<AnchorView> = {}) => anchorView(id, chapterId, 0, quote, over);

const view = (): RegistryView => ({
  session: "s7",
  anchors: [anchor(1, 1, "铜铃"), anchor(2, 2, "来历", { clue: false, reveal: true }), anchor(3, 1, "旧船", { state: "changed" })],
  clues: [
    { id: 10, anchorId: 1, anchorIds: [1], date: { chapterId: null, ordinal: null, source: null } },
    { id: 11, anchorId: 3, anchorIds: [3], date: { chapterId: null, ordinal: null, source: null } },
  ],
  reveals: [
    { id: 20, title: "铜铃的来历", kind: "reveal", anchorId: 2 },
    { id: 21, title: "旧船归来", kind: "reveal", anchorId: null },
  ],
  links: [{ clueId: 10, revealId: 20, kind: "direct", reason: "同一只铃", live: true }],
});
const volumes = [
  {
    id: 1,
    title: "上卷",
    chapters: [1, 2].map((id) => ({ id, volumeId: 1, title: `第${id}章`, wordCount: 1, changeStatus: "clean", arcId: null })),
  },
];

const wholePage = (registry: RegistryView): LibraryPageRead => ({
  session: registry.session,
  counts: { fulfilled: 0, pending: 0 },
  check: { deleted: 0, changed: 0, acceptable: 0, firstId: null },
  cards: 0,
  complete: true,
  registry,
  rows: [],
  volumes: volumes.map((v) => ({ id: v.id, title: v.title, chapters: v.chapters.length })),
  chapterCount: 2,
  from: 1,
  to: 2,
  chapters: volumes.flatMap((v) => v.chapters.map((c) => ({ id: c.id, title: c.title, fulfilled: [], pending: 0 }))),
  placed: [],
});

let ipc: FakeIpc;
const shown = libraryTestRoot();

async function mount(handlers: Record<string, Handler> = {}, draftId = 1, entry: Record<string, unknown> = {}) {
  const titles = volumes.map((v) => ({ id: v.id, title: v.title, chapterIds: v.chapters.map((c) => c.id), titles: v.chapters.map((c) => c.title) }));
  const registry = handlers.foreshadow_registry ?? (() => view());
  const host: Record<string, Handler> = {
    list_volume_titles: () => titles,
    foreshadow_registry: () => view(),
    // A book this small fits its first read: the host answers it whole.
    foreshadow_library_page: async (args) => wholePage((await registry(args)) as RegistryView),
    ...handlers,
  };
  ipc = await mountLibrary(host, draftId, entry);
}

const button = (text: string, within: ParentNode = document.body) =>
  [...within.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement | undefined;
const click = (el: HTMLElement) =>
  act(async () => {
    el.click();
    await settle(30);
  });
const reads = () => ipc.calls.filter((c) => c.cmd === "foreshadow_registry" || c.cmd === "foreshadow_library_page").length;

describe("LibraryPage", () => {
  it("sends its edits with the session on screen and reads again only when an edit changed rows", async () => {
    await mount({
      foreshadow_accept_current: () => ({ result: 0, undo: null }),
      foreshadow_remove: () => ({ result: null, undo: { id: 5 } }),
    });
    expect(shown().textContent).toContain("1 处原文已改动");
    // Nothing changed: the toast shows, the page does not read again.
    await click(button("全部用现在的文字")!);
    expect(ipc.calls.find((c) => c.cmd === "foreshadow_accept_current")!.args).toMatchObject({ session: "s7", anchorId: null });
    expect(useAppStore.getState().toast?.text).toBe("已采用所有可定位的现在文字");
    expect(reads()).toBe(1);
    // Unlinking a row from the pinned card's menu reads again.
    const card = shown().querySelector<HTMLElement>('[data-scene="20"]')!;
    await click(card);
    await click(button("删除", card)!);
    await click(button("解除这条对应", card)!);
    expect(ipc.calls.find((c) => c.cmd === "foreshadow_remove")!.args).toMatchObject({
      session: "s7",
      rows: [{ clueId: 10, revealId: 20 }],
      mode: "links",
    });
    expect(reads()).toBe(2);
  });

  it("shows a failed edit inside its confirmation and keeps it open", async () => {
    await mount({ foreshadow_remove: () => Promise.reject("这条伏笔或对应已经变化，请重新查看后再操作") });
    await click(shown().querySelector<HTMLElement>('[role="tab"]:nth-child(2)')!);
    const rows = [...shown().querySelectorAll<HTMLInputElement>('input[type="checkbox"]')];
    expect(rows).toHaveLength(1);
    await click(rows[0]);
    await click(button("删除登记")!);
    const confirm = document.body.querySelector<HTMLElement>('[role="dialog"][aria-label="删除登记"]')!;
    expect(confirm.textContent).toContain("删除这条伏笔登记，并解除它的所有对应关系。");
    await click(button("确认删除", confirm)!);
    expect(confirm.querySelector('[role="alert"]')!.textContent).toBe("这条伏笔或对应已经变化，请重新查看后再操作");
    expect(document.body.contains(confirm)).toBe(true);
  });

  it("offers a read failure again, and speaks of episodes without a scan for a screenplay draft", async () => {
    let fail = true;
    await mount({ foreshadow_registry: () => (fail ? Promise.reject("读写书籍文件时出错：disk") : view()) }, 2);
    expect(shown().querySelector('[role="alert"]')!.textContent).toContain("读写书籍文件时出错：disk");
    fail = false;
    await click(button("重新读取")!);
    expect(shown().textContent).toContain("分集表");
    expect(shown().textContent).not.toContain("章节表");
    expect(button("AI 扫描")).toBeUndefined();
    expect(ipc.calls.find((c) => c.cmd === "foreshadow_library_page")!.args).toMatchObject({ draftId: 2 });
  });

  it("renames a planned reveal in place and deletes its title after confirming", async () => {
    await mount({
      foreshadow_rename_reveal: () => ({ result: null, undo: { id: 6 } }),
      foreshadow_remove_reveal: () => ({ result: null, undo: { id: 7 } }),
    });
    await click(shown().querySelector<HTMLElement>('[role="tab"]:nth-child(2)')!);
    const planned = () => shown().querySelector<HTMLElement>('[data-scene="21"]')!;
    await click(button("旧船归来", planned())!);
    const field = planned().querySelector<HTMLInputElement>('input[aria-label="修改待揭示标题"]')!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, " 旧船回港 ");
      field.dispatchEvent(new Event("input", { bubbles: true }));
      await settle();
    });
    await click(button("保存标题", planned())!);
    expect(ipc.calls.find((c) => c.cmd === "foreshadow_rename_reveal")!.args).toMatchObject({ session: "s7", revealId: 21, title: "旧船回港" });
    expect(useAppStore.getState().toast?.text).toBe("已修改待揭示标题");
    // Pinned, a planned reveal offers to delete its title.
    await click(planned());
    await click(button("删除标题", planned())!);
    const confirm = document.body.querySelector<HTMLElement>('[role="dialog"][aria-label="删除待揭示标题"]')!;
    expect(confirm.textContent).toContain("删除「旧船归来」，关联的伏笔将回到待安排状态。");
    await click(button("确认删除", confirm)!);
    expect(ipc.calls.find((c) => c.cmd === "foreshadow_remove_reveal")!.args).toMatchObject({ session: "s7", revealId: 21 });
    expect(document.body.contains(confirm)).toBe(false);
  });

  it.each([
    [{ clueId: 10 }, "已揭示", "第 1 章"],
    [{ clueId: 11, mode: "pending" }, "未揭示", "第 1 章"],
    [{ sceneId: 21 }, "未揭示", "全部章节"],
    [{ chapterId: 2, mode: "pending" }, "未揭示", "第 2 章"],
  ])("opens on the place its entry names: %o", async (entry, tab, scope) => {
    await mount({}, 1, entry);
    expect(shown().querySelector('[role="tab"][aria-selected="true"]')!.textContent).toContain(tab);
    expect(shown().querySelector(".fl-scope")!.textContent).toContain(scope);
  });

  it("closes a row's 删除 menu on a click elsewhere, and reads a due date that keeps only its source as gone", async () => {
    const dated = view();
    dated.clues[0].date = { chapterId: null, ordinal: null, source: "author" };
    await mount({ foreshadow_registry: () => dated });
    const card = shown().querySelector<HTMLElement>('[data-scene="20"]')!;
    expect(card.querySelector(".fl-due-text")!.textContent).toBe("预计章已删除，请重新选择");
    await click(card);
    await click(button("删除", card)!);
    expect(card.querySelector('[role="menu"]')).not.toBeNull();
    await act(async () => {
      card.querySelector("blockquote")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      await settle();
    });
    expect(card.querySelector('[role="menu"]')).toBeNull();
  });

  describe("reads again", () => {
    const libraryTab = { id: "t1", history: { entries: [{ view: "tools", tool: "foreshadow", draftScope: 1 }], index: 0 } };
    const writeTab = { id: "t2", history: { entries: [{ view: "write", draftScope: 1 }], index: 0 } };
    const show = (id: string) =>
      act(async () => {
        useAppStore.getState().activateTab([libraryTab, writeTab], id);
        await settle(30);
      });
    const signal = (change: () => void) =>
      act(async () => {
        change();
        await settle(30);
      });
    const busy = () => shown().querySelector(".fl-list")!.getAttribute("aria-busy");
    const renamed = (title: string) => (): RegistryView => ({ ...view(), reveals: [{ ...view().reveals[0], title }, view().reveals[1]] });
    const bookPath = () => useAppStore.getState().book!.path;

    it("after another tab remounted, and once when a tab that missed a change is shown", async () => {
      let title = "铜铃的来历";
      await mount({ foreshadow_registry: () => renamed(title)(), foreshadow_accept_current: () => ({ result: 1, undo: null }) });
      await show("t2");
      // Another tab's page remounts; then a registry edit lands while the library is hidden.
      await signal(() => useAppStore.setState((s) => ({ pageRevision: s.pageRevision + 1 })));
      title = "铜铃的真正来历";
      await signal(() => useAppStore.getState().foreshadowChanged(bookPath()));
      await signal(() => useAppStore.getState().foreshadowChanged(bookPath()));
      expect(reads()).toBe(1);
      await show("t1");
      expect(reads()).toBe(2);
      expect(shown().textContent).toContain("铜铃的真正来历");
      expect(busy()).toBe("false");
      // Shown again without a change in between: no read; edits go through.
      await show("t2");
      await show("t1");
      expect(reads()).toBe(2);
      await click(button("全部用现在的文字")!);
      expect(ipc.calls.some((c) => c.cmd === "foreshadow_accept_current")).toBe(true);
    });

    it("keeps a read that finishes while its tab is hidden", async () => {
      const later = deferred<RegistryView>();
      let answer: () => unknown = view;
      await mount({ foreshadow_registry: () => answer() });
      answer = () => later.promise;
      await signal(() => useAppStore.getState().foreshadowChanged(bookPath()));
      expect(reads()).toBe(2);
      await show("t2");
      await signal(() => later.resolve(renamed("铜铃又响")()));
      await show("t1");
      expect(shown().textContent).toContain("铜铃又响");
      expect(busy()).toBe("false");
      expect(reads()).toBe(2);
    });

    it("on a return after the page was away, until another writer changes a chapter's text", async () => {
      await mount();
      const again = (change?: () => void) =>
        remountLibrary(async () => {
          if (change) await signal(change);
        });
      await again();
      expect(reads()).toBe(1);
      expect(shown().textContent).toContain("铜铃的来历");
      await again(() => ipc.emit(CHAPTER_TEXT_CHANGED, { bookPath: bookPath(), chapters: [{ id: 1 }] }));
      expect(reads()).toBe(2);
      await again(() => useAppStore.getState().foreshadowChanged(bookPath()));
      expect(reads()).toBe(3);
    });

    const catalogue = (titles: string[]) => () =>
      useAppStore.getState().setChapterCatalog(
        1,
        titles.map((title, i) => ({ id: i + 1, title })),
      );
    it.each([
      ["chapter text written by a command", () => useAppStore.getState().bumpTextVersion(), 2],
      ["a chapter saved in another tab", () => useAppStore.getState().setTabSaveState("saved"), 2],
      ["a chapter renamed", catalogue(["第1章", "第二章 雾港"]), 2],
      ["chapters added or removed", () => useAppStore.getState().arcsChanged(useAppStore.getState().book!.path), 2],
      ["the same catalogue listed again", catalogue(["第1章", "第2章"]), 1],
      ["a toast", () => useAppStore.getState().showToast("别的事"), 1],
    ])("after %s", async (_, change, expected) => {
      await mount();
      await signal(catalogue(["第1章", "第2章"]));
      expect(reads()).toBe(1);
      await signal(change);
      expect(reads()).toBe(expected);
    });
  });
  /** A first read of a long book: the card of reveal 20 alone, the figures of the whole registry. */
  const firstRead = (): LibraryPageRead => {
    const whole = view();
    return {
      ...wholePage({ ...whole, anchors: whole.anchors.slice(0, 2), clues: whole.clues.slice(0, 1), reveals: whole.reveals.slice(0, 1) }),
      counts: { fulfilled: 1, pending: 1 },
      check: { deleted: 0, changed: 1, acceptable: 1, firstId: 3 },
      cards: 1,
      complete: false,
      volumes: [{ id: 1, title: "上卷", chapters: 5000 }],
      chapterCount: 5000,
      to: 200,
      chapters: Array.from({ length: 200 }, (_, i) => ({ id: i + 1, title: `第${i + 1}章`, fulfilled: i === 1 ? [2] : [], pending: 0 })),
    };
  };
  const sent = () => ipc.calls.filter((c) => !c.cmd.startsWith("plugin:"));

  it("reads first only what it draws of a long book, and no whole read when the author presses, types or pins in the page", async () => {
    await mount({ foreshadow_library_page: firstRead });
    expect(sent().map((c) => c.cmd)).toEqual(["foreshadow_library_page"]);
    expect(sent()[0].args).toMatchObject({ mode: "fulfilled", count: 12, from: 1, to: 200 });
    expect(shown().querySelector(".fl-table")!.getAttribute("aria-label")).toBe("章节表 · 5000");
    expect(shown().querySelector('[data-scene="20"]')).not.toBeNull();
    expect(shown().querySelector('[data-chapter="2"]')!.className).toContain("level-1");
    expect(shown().textContent).toContain("1 处原文已改动");
    const card = shown().querySelector<HTMLElement>('[data-scene="20"]')!;
    await act(async () => {
      shown()
        .querySelector(".fl-page")!
        .dispatchEvent(new MouseEvent("pointerdown", { bubbles: true }));
      card.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
      shown()
        .querySelector(".fl-list")!
        .dispatchEvent(new WheelEvent("wheel", { bubbles: true }));
      await settle(30);
    });
    expect(card.className).toContain("is-pinned");
    await click(card.querySelector("h3")!);
    expect(card.className).not.toContain("is-pinned");
    expect(sent().map((c) => c.cmd)).toEqual(["foreshadow_library_page"]);
    expect(shown().querySelector(".fl-table")!.getAttribute("aria-label")).toBe("章节表 · 5000");
  });

  it("reads the cells of chapters scrolled into view by range, and keeps them, without the whole read", async () => {
    const ranged = (args: Record<string, unknown>): LibraryPageRead => {
      const [from, to] = [Number(args.from), Number(args.to)];
      const cells = Array.from({ length: to - from + 1 }, (_, i) => ({
        id: from + i,
        title: `第${from + i}章`,
        fulfilled: from + i === 300 ? [2] : [],
        pending: 0,
      }));
      return { ...firstRead(), from, to, chapters: cells };
    };
    await mount({ foreshadow_library_page: ranged });
    const box = shown().querySelector<HTMLElement>(".fl-table-cells")!;
    const scrollTo = (top: number) =>
      act(async () => {
        Object.defineProperty(box, "scrollTop", { configurable: true, value: top });
        box.dispatchEvent(new Event("scroll"));
        box.dispatchEvent(new WheelEvent("wheel", { bubbles: true }));
        await settle(30);
      });
    await scrollTo(1280);
    const pages = () => sent().filter((c) => c.cmd === "foreshadow_library_page");
    expect(sent().map((c) => c.cmd)).toEqual(["foreshadow_library_page", "foreshadow_library_page"]);
    const { from, to } = pages()[1].args as { from: number; to: number };
    expect(from).toBeGreaterThan(200);
    expect(to).toBeGreaterThanOrEqual(300);
    expect(shown().querySelector('[data-chapter="300"]')!.className).toContain("level-1");
    // Back and down again: what was read is kept.
    await scrollTo(0);
    await scrollTo(1280);
    expect(pages()).toHaveLength(2);
    expect(sent().some((c) => c.cmd === "foreshadow_registry" || c.cmd === "list_volume_titles")).toBe(false);
  });

  it("switches modes, shows more cards and one chapter's by pages, never the whole read, and reads them anew after a change", async () => {
    const whole = view();
    const part = (reveals: number[], clues: number[], anchors: number[], cards: number): LibraryPageRead => ({
      ...firstRead(),
      cards,
      registry: {
        ...whole,
        anchors: whole.anchors.filter((a) => anchors.includes(a.id)),
        clues: whole.clues.filter((c) => clues.includes(c.id)),
        reveals: whole.reveals.filter((r) => reveals.includes(r.id)),
        links: whole.links.filter((l) => clues.includes(l.clueId) && reveals.includes(l.revealId)),
      },
      placed: anchors.length ? [{ id: 1, number: 1, title: "第1章" }] : [],
    });
    // The fake host answers a card a read: the pending list's planned reveal, then its lone clue.
    const paged = (args: Record<string, unknown>): LibraryPageRead => {
      if (args.chapterId === 1) return args.mode === "pending" ? part([], [11], [3], 1) : firstRead();
      if (args.mode === "fulfilled") return firstRead();
      return args.offset === 0 ? part([21], [], [], 2) : part([], [11], [3], 2);
    };
    await mount({ foreshadow_library_page: paged });
    const press = (el: Element) =>
      act(async () => {
        el.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true }));
        (el as HTMLElement).click();
        await settle(30);
      });
    const pages = () =>
      sent()
        .filter((c) => c.cmd === "foreshadow_library_page")
        .map((c) => c.args);
    const tab = (n: number) => shown().querySelector(`[role="tab"]:nth-child(${n})`)!;
    await press(tab(2));
    expect(pages()[1]).toMatchObject({ mode: "pending", offset: 0, count: 12 });
    expect(shown().querySelector('[data-scene="21"]')).not.toBeNull();
    await press(button("再显示 1 条（共 2 条）")!);
    expect(pages()[2]).toMatchObject({ mode: "pending", offset: 1 });
    expect(shown().querySelector('[data-scene="none"] input[type="checkbox"]')).not.toBeNull();
    expect(button("再显示 1 条（共 2 条）")).toBeUndefined();
    await press(tab(1));
    expect(shown().querySelector('[data-scene="20"]')).not.toBeNull();
    expect(pages()).toHaveLength(3);
    await press(shown().querySelector('[data-chapter="1"]')!);
    expect(pages()[3]).toMatchObject({ mode: "fulfilled", chapterId: 1, offset: 0 });
    expect(shown().querySelector(".fl-scope")!.textContent).toContain("第 1 章");
    expect(shown().querySelector(".fl-chapter-panel")!.textContent).toContain("1 处相关情节");
    await press(tab(2));
    expect(pages()[4]).toMatchObject({ mode: "pending", chapterId: 1 });
    expect(shown().querySelector('[data-scene="none"]')).not.toBeNull();
    expect(shown().querySelector('[data-scene="21"]')).toBeNull();
    expect(sent().some((c) => c.cmd === "foreshadow_registry" || c.cmd === "list_volume_titles")).toBe(false);
    // A registry change drops what the page holds: the first read, then the chapter's lists again.
    await act(async () => {
      useAppStore.getState().foreshadowChanged(useAppStore.getState().book!.path);
      await settle(30);
    });
    expect(pages().slice(5)).toMatchObject([
      { mode: "fulfilled", count: 12 },
      { mode: "pending", chapterId: 1 },
      { mode: "fulfilled", chapterId: 1 },
    ]);
    expect(sent().some((c) => c.cmd === "foreshadow_registry")).toBe(false);
  });

  it("reads a card's first rows on the switch to 未揭示 and its next rows on its own more, never the whole read", async () => {
    const ids = Array.from({ length: 25 }, (_, i) => 100 + i);
    const rowsPart = (from: number, to: number): LibraryPageRead => ({
      ...firstRead(),
      registry: {
        session: "s7",
        anchors: ids.slice(from, to).map((id) => anchor(id, 1, `线索${id}`)),
        clues: ids.slice(from, to).map((id) => ({ id, anchorId: id, anchorIds: [id], date: { chapterId: null, ordinal: null, source: null } })),
        reveals: [],
        links: [],
      },
      rows: [{ sceneId: null, total: 25 }],
      placed: [{ id: 1, number: 1, title: "第1章" }],
    });
    const paged = (args: Record<string, unknown>) => {
      if (args.mode === "fulfilled") return firstRead();
      const at = Number(args.rowOffset ?? 0);
      return rowsPart(at, args.rowOffset === undefined ? 3 : at + Number(args.rowCount));
    };
    await mount({ foreshadow_library_page: paged });
    const pages = () =>
      sent()
        .filter((c) => c.cmd === "foreshadow_library_page")
        .map((c) => c.args);
    const checks = () => shown().querySelectorAll('[data-scene="none"] input[type="checkbox"]');
    const press = (el: Element) =>
      act(async () => {
        el.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true }));
        (el as HTMLElement).click();
        await settle(30);
      });
    await press(shown().querySelector('[role="tab"]:nth-child(2)')!);
    expect(pages()[1]).toMatchObject({ mode: "pending", offset: 0 });
    expect(pages()[1]).not.toHaveProperty("rowOffset");
    expect(shown().querySelector('[data-scene="none"] .fl-rows-head')!.textContent).toBe("未安排对应的伏笔 · 25 条");
    expect(checks()).toHaveLength(3);
    await press(button("再显示 22 条（已显示 3 条，共 25 条）")!);
    expect(pages()[2]).toMatchObject({ mode: "pending", rowOffset: 3, rowCount: 22 });
    expect(pages()[2]).not.toHaveProperty("sceneId");
    expect(checks()).toHaveLength(25);
    expect(shown().querySelector(".fl-more-rows")).toBeNull();
    expect(shown().querySelector('[data-scene="none"] .fl-rows-head')!.textContent).toBe("未安排对应的伏笔 · 25 条");
    expect(sent().some((c) => c.cmd === "foreshadow_registry" || c.cmd === "list_volume_titles")).toBe(false);
  });

  // The fake host finds clue 11's lone row (passage 3, chapter 1) and sends its card beside the list's.
  const placing = (args: Record<string, unknown>): LibraryPageRead => {
    const whole = view();
    const found = args.focusAnchorId === 3 || args.focusClueId === 11;
    const registry = found
      ? { ...whole, anchors: [whole.anchors[2]], clues: [whole.clues[1]], reveals: [], links: [] }
      : { ...whole, anchors: [], clues: [], links: [] };
    const focus = found ? ({ mode: "pending", sceneId: null, clueId: 11, chapterId: 1, rows: 1 } as const) : null;
    if (args.mode === "pending") return { ...firstRead(), registry: { ...registry, reveals: [whole.reveals[1]] }, rows: [{ sceneId: 21, total: 0 }] };
    return { ...firstRead(), ...(args.count === 12 && !found ? {} : { registry, placed: [{ id: 1, number: 1, title: "第1章" }], focus }) };
  };
  const focusArgs = () => sent().filter((c) => Object.keys(c.args).some((k) => k.startsWith("focus")));
  const shownPlace = () => [
    shown().querySelector('[role="tab"][aria-selected="true"]')!.textContent,
    shown().querySelector('[data-scene="none"] [data-anchor="3"]') !== null,
    shown().querySelector('[data-scene="21"]') !== null,
  ];

  it("goes to the passage to check where the host finds it, without the whole read", async () => {
    await mount({ foreshadow_library_page: placing });
    expect(shown().querySelector('[data-anchor="3"]')).toBeNull();
    await click(button("去看看")!);
    expect(focusArgs().map((c) => c.args)).toMatchObject([{ focusAnchorId: 3, count: 1 }]);
    expect(shownPlace()).toEqual(["未揭示 1", true, true]);
    expect(shown().querySelector(".fl-scope")!.textContent).toContain("全部章节");
    expect(sent().some((c) => c.cmd === "foreshadow_registry" || c.cmd === "list_volume_titles")).toBe(false);
  });

  it("offers every chapter to bind a planned reveal to from the catalogue, without the whole read", async () => {
    await mount({ foreshadow_library_page: placing, get_chapter: () => new Promise(() => undefined) });
    await click(shown().querySelector<HTMLElement>('[role="tab"]:nth-child(2)')!);
    await click(button("绑定揭示正文", shown().querySelector('[data-scene="21"]')!)!);
    expect([...document.querySelectorAll(".passage-picker option")].map((o) => o.textContent)).toEqual(["第 1 章", "第 2 章"]);
    expect(
      sent()
        .filter((c) => c.cmd !== "foreshadow_library_page" && c.cmd !== "get_chapter")
        .map((c) => c.cmd),
    ).toEqual(["list_volume_titles"]);
  });

  it("opens a long book on the clue its entry names with the first read, without the whole read", async () => {
    await mount({ foreshadow_library_page: placing }, 1, { clueId: 11 });
    expect(focusArgs().map((c) => c.args)).toMatchObject([{ focusClueId: 11, count: 12, from: 1, to: 200 }]);
    expect(shownPlace()).toEqual(["未揭示 1", true, false]);
    expect(shown().querySelector(".fl-scope")!.textContent).toContain("第 1 章");
    expect(shown().querySelector('[data-row="11:none"]')!.className).toContain("is-focus");
    expect(sent().some((c) => c.cmd === "foreshadow_registry" || c.cmd === "list_volume_titles")).toBe(false);
  });
});
