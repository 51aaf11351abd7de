import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AnchorView } from "../../../bridge/wireForeshadow";
import { initialAppState, useAppStore } from "../../../store/appStore";
import { currentPage } from "../../../store/tabs";
import { attachRoot, detachRoot } from "../../../test/domRoot";
import { installFakeIpc, settle, type FakeIpc } from "../../../test/fakeIpc";
import { openFixtureBook, write } from "../../../test/storeFixture";
import { LOCATE_MOVED, PassageLocate } from "./PassageLocate";
import { PassageRepair } from "./PassageRepair";
import type { PassageHost } from "./passageHost";

const content: Record<number, string> = { 4: "风起。\r\n她拾起铜铃。\r\n夜深了。", 5: "另一章。" };

const anchor = (over: Partial<AnchorView> = {}): AnchorView => ({
  id: 70,
  chapterId: 4,
  chapterTitle: "第4章",
  quote: "铜铃",
  start: 8,
  end: 10,
  live: true,
  state: "normal",
  registeredQuote: "铜铃",
  registeredUnique: true,
  chapterDeleted: false,
  clue: true,
  reveal: false,
  ...over,
});

let root: Root | null = null;
let container: HTMLElement;
let ipc: FakeIpc;
let host: PassageHost;

beforeEach(() => {
  useAppStore.setState(initialAppState, true);
  localStorage.clear();
  openFixtureBook();
  const s = useAppStore.getState();
  s.activateTab([{ id: "t1", history: { entries: [{ view: "tools", tool: "foreshadow", draftScope: 1 }], index: 0 } }], "t1");
  ipc = installFakeIpc({
    get_chapter: (a) => ({
      id: a.chapterId,
      draftId: 1,
      title: "",
      content: content[a.chapterId as number],
      contentHash: "h",
      wordCount: 1,
      changeStatus: "clean",
    }),
    foreshadow_accept_current: () => ({ result: 1, undo: { id: 3 } }),
    foreshadow_repoint: () => ({ result: null, undo: { id: 4 } }),
  });
  host = {
    bookPath: s.book!.path,
    session: "s9",
    draftId: 1,
    unit: "章",
    chapters: [
      { id: 3, title: "第3章" },
      { id: 4, title: "第4章" },
      { id: 5, title: "第5章" },
    ],
    filteredChapterId: null,
    busy: false,
    runEdit: vi.fn(async (send: () => Promise<unknown>) => {
      await send();
      return { done: true };
    }),
    storeState: vi.fn(),
    reload: vi.fn(),
    isCurrent: () => true,
  };
  ({ container, root } = attachRoot());
});
afterEach(() => {
  detachRoot(root, container);
  root = null;
});

const render = async (node: React.ReactNode) =>
  act(async () => {
    root!.render(node);
    await settle();
  });
const button = (text: string) => [...container.querySelectorAll("button")].find((b) => b.textContent === text);
const click = async (b: HTMLElement, init: MouseEventInit = {}) =>
  act(async () => {
    b.dispatchEvent(new MouseEvent(init.button === 1 ? "auxclick" : "click", { bubbles: true, cancelable: true, button: 0, ...init }));
    await settle(30);
  });

describe("PassageRepair", () => {
  it.each([
    ["normal", anchor(), null, []],
    ["changed inside", anchor({ state: "changed", quote: "铜钟", registeredQuote: "铜铃" }), "原文已改动", ["用现在的文字"]],
    ["changed, not live", anchor({ state: "changed", live: false }), "原文已改动 · 位置待确认", []],
    ["chapter gone", anchor({ state: "deleted", live: false, chapterDeleted: true }), "所在章已删除", []],
    ["deleted", anchor({ state: "deleted", live: false }), "原文已删除", []],
  ])("%s", async (_name, a, badge, buttons) => {
    await render(<PassageRepair anchor={a} host={host} />);
    expect(container.querySelector(".passage-badge")?.textContent ?? null).toBe(badge);
    expect([...container.querySelectorAll("button")].map((b) => b.textContent)).toEqual(buttons);
    if (a.state === "changed" && a.live) expect(container.querySelector("s")?.textContent).toBe("铜铃");
    if (a.chapterDeleted) expect(container.textContent).toContain("恢复该章后自动复原");
  });

  it("accepts the current text and points the anchor at a found passage, through the page's runner", async () => {
    const found = { chapterId: 5, chapterTitle: "第5章", quote: "铜铃", start: 2, end: 4 };
    await render(<PassageRepair anchor={anchor({ state: "changed", foundPassage: found })} host={host} />);
    await click(button("用现在的文字")!);
    await click(button("在第 3 章找到相同原文")!);
    expect(ipc.calls.map((c) => [c.cmd, c.args])).toMatchObject([
      ["foreshadow_accept_current", { bookPath: host.bookPath, session: "s9", anchorId: 70 }],
      ["foreshadow_repoint", { bookPath: host.bookPath, session: "s9", anchorId: 70, passage: { chapterId: 5, start: 2, quote: "铜铃" } }],
    ]);
    expect(vi.mocked(host.runEdit).mock.calls.map((c) => c[1])).toEqual(["已采用现在的文字", "已改为找到的原文"]);
    // A chapter outside the table is named by title; busy disables both.
    await render(
      <PassageRepair anchor={anchor({ state: "changed", foundPassage: { ...found, chapterId: 99, chapterTitle: "番外" } })} host={{ ...host, busy: true }} />,
    );
    expect(button("在《番外》找到相同原文")!.disabled).toBe(true);
    expect(button("用现在的文字")!.disabled).toBe(true);
  });
});

describe("PassageLocate", () => {
  const shown = () => currentPage(useAppStore.getState().tabs.find((t) => t.id === useAppStore.getState().activeTabId));

  it("opens the write page at the passage, offsets counted on the normalised text", async () => {
    await render(<PassageLocate anchor={anchor()} host={host} location={{ sceneId: 8, clueId: 9 }} />);
    await click(button("定位原文")!);
    expect(host.storeState).toHaveBeenCalledWith({ sceneId: 8, clueId: 9 });
    // "铜铃" stands at 8 in the stored text, at 7 behind the one line break.
    const focus = { chapterId: 4, start: 7, end: 9, revealForeshadow: true };
    expect(shown()).toMatchObject({ view: "write", draftScope: 1, chapter: focus });
    expect(useAppStore.getState().writeFocus).toEqual(focus);
    expect(useAppStore.getState().tabs).toHaveLength(2);
  });

  it("offers to read again when the stored text moved, and opens nothing", async () => {
    content[4] = "风起了。\r\n她拾起铜铃。";
    await render(<PassageLocate anchor={anchor()} host={host} location={{ sceneId: null }} />);
    await click(button("定位原文")!);
    const toast = useAppStore.getState().toast!;
    expect(toast.text).toBe(LOCATE_MOVED);
    toast.action!.run();
    expect(host.reload).toHaveBeenCalled();
    expect(host.storeState).not.toHaveBeenCalled();
    expect(shown()?.view).toBe("tools");
    content[4] = "风起。\r\n她拾起铜铃。\r\n夜深了。";
  });

  it("reselects in the chapter named for a deleted one, with the repoint request set", async () => {
    const gone = anchor({ live: false, state: "deleted", chapterDeleted: true, reselectChapterId: 5 });
    await render(<PassageLocate anchor={gone} host={host} location={{ sceneId: 8 }} />);
    await click(button("重新选原文")!);
    expect(shown()).toMatchObject({ view: "write", chapter: { chapterId: 5, start: 0, end: 0 } });
    expect(useAppStore.getState().foreshadowRepoint).toEqual({ anchorId: 70, session: "s9" });
  });

  it("opens a new tab on a middle click, and says what to do when the draft has no chapter", async () => {
    useAppStore.getState().activateTab([...useAppStore.getState().tabs, { id: "w", history: { entries: [write(1)], index: 0 } }], "t1");
    await render(<PassageLocate anchor={anchor()} host={host} location={{ sceneId: null }} />);
    await click(button("定位原文")!, { button: 1 });
    expect(useAppStore.getState().tabs).toHaveLength(3);
    const orphan = anchor({ live: false, state: "deleted", chapterDeleted: true });
    await render(<PassageLocate anchor={orphan} host={{ ...host, chapters: [] }} location={{ sceneId: null }} />);
    await click(button("重新选原文")!);
    expect(useAppStore.getState().toast?.text).toBe("请先恢复或新建一章正文");
    expect(useAppStore.getState().foreshadowRepoint).toBeNull();
  });
});
