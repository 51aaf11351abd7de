import { attachRoot, detachRoot } from "../../test/domRoot";
import { anchorView as anchor } from "../../test/foreshadowFixture";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RegistryView } from "../../bridge/wireForeshadow";
import { initialAppState, useAppStore } from "../../store/appStore";
import { installFakeIpc, settle, type FakeIpc } from "../../test/fakeIpc";
import { openFixtureBook } from "../../test/storeFixture";
import { BOOK_SWITCHED_TEXT, ForeshadowEditDialog, type EditSubject } from "./ForeshadowEditDialog";

const clueA = anchor(1, 1, 0, "铜铃");
const view: RegistryView = {
  session: "s",
  anchors: [clueA, anchor(2, 2, 0, "来历", { reveal: true, clue: false }), anchor(3, 3, 0, "归航", { reveal: true, clue: false, state: "changed" })],
  clues: [{ id: 10, anchorId: 1, anchorIds: [1], date: { chapterId: null, ordinal: null, source: null } }],
  reveals: [
    { id: 20, title: "铜铃的来历", kind: "reveal", anchorId: 2 },
    { id: 21, title: "旧船归来", kind: "payoff", anchorId: 3 },
    { id: 22, title: "雾港之谜", kind: "twist", anchorId: null },
    { id: 23, title: "现在的揭示", kind: "reveal", anchorId: null },
  ],
  links: [{ clueId: 10, revealId: 23, kind: "manual", reason: "", live: false }],
};
const chapters = new Map([1, 2, 3].map((n) => [n, { number: n, title: `c${n}` }]));

const fromLibrary: EditSubject = {
  kind: "clue",
  clue: { id: 10, passages: [clueA] },
  reveal: { story: view.reveals[3], source: null },
  fromRegistry: true,
};

let root: Root | null = null;
let container: HTMLElement;
let ipc: FakeIpc;
const onSave = vi.fn(async () => undefined);
const onClose = vi.fn();

beforeEach(() => {
  useAppStore.setState(initialAppState, true);
  openFixtureBook();
  ipc = installFakeIpc({ foreshadow_registry: () => view });
  onSave.mockReset();
  onSave.mockResolvedValue(undefined);
  onClose.mockReset();
  ({ container, root } = attachRoot());
});
afterEach(() => {
  detachRoot(root, container);
  root = null;
});

const render = (subject: EditSubject, unit = "章") =>
  act(async () => {
    root!.render(
      <ForeshadowEditDialog
        bookPath={useAppStore.getState().book!.path}
        chapters={chapters}
        volumes={[]}
        subject={subject}
        unit={unit}
        onSave={onSave}
        onClose={onClose}
      />,
    );
    await settle();
  });
const dialog = () => document.body.querySelector<HTMLElement>('[role="dialog"]')!;
const button = (text: string) => [...dialog().querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement | undefined;
const tabs = () => [...dialog().querySelectorAll('[role="tab"]')].map((t) => t.textContent);
const options = () => [...dialog().querySelectorAll('[role="option"]')].map((o) => o.querySelector("strong")!.textContent);
const act1 = (run: () => void) =>
  act(async () => {
    run();
    await settle();
  });
const click = (el: HTMLElement) => act1(() => el.click());
const type = (input: HTMLInputElement, value: string) =>
  act1(() => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });

describe("ForeshadowEditDialog", () => {
  it("opens a library clue on the reveal choices and saves the chosen one", async () => {
    await render(fromLibrary);
    expect(dialog().getAttribute("aria-label")).toBe("编辑伏笔揭示");
    expect(tabs()).toEqual(["改标题", "换揭示", "加揭示"]);
    expect(ipc.calls.map((c) => c.cmd)).toEqual(["foreshadow_registry"]);
    // The already linked reveal is not offered; planned ones come last.
    expect(options()).toEqual(["铜铃的来历", "旧船归来", "雾港之谜"]);
    expect(dialog().textContent).toContain("会被换掉");
    expect(dialog().textContent).toContain("原文已改动");
    expect(button("换成这个")!.disabled).toBe(true);
    await click(dialog().querySelectorAll<HTMLElement>('[role="option"]')[1]);
    await click(button("换成这个")!);
    expect(onSave).toHaveBeenCalledWith({ kind: "assign", target: { revealId: 21 } });
    expect(onClose).toHaveBeenCalled();
  });

  it("disables saving when the chosen reveal is filtered away, and forgets it on a tab switch", async () => {
    await render(fromLibrary);
    await click(dialog().querySelectorAll<HTMLElement>('[role="option"]')[0]);
    expect(button("换成这个")!.disabled).toBe(false);
    // The chapter picker narrows the list to chapter 3.
    await click(button("全部章节")!);
    await click(dialog().querySelector<HTMLElement>('[data-chapter="3"]')!);
    expect(options()).toEqual(["旧船归来"]);
    expect(button("换成这个")!.disabled).toBe(true);
    await click(button("第 3 章")!);
    await click(button("全部章节")!);
    expect(options()).toEqual(["铜铃的来历", "旧船归来", "雾港之谜"]);
    await click(dialog().querySelectorAll<HTMLElement>('[role="option"]')[0]);
    await click(dialog().querySelectorAll<HTMLElement>('[role="tab"]')[2]);
    await click(dialog().querySelectorAll<HTMLElement>('[role="tab"]')[1]);
    expect(dialog().querySelector('[aria-selected="true"][role="option"]')).toBeNull();
    expect(button("换成这个")!.disabled).toBe(true);
  });

  it("renames only to a different trimmed title and shows a failed save inside", async () => {
    await render({ kind: "reveal", reveal: { story: view.reveals[0], source: view.anchors[1] }, sources: [clueA] });
    expect(tabs()).toEqual([]);
    const field = dialog().querySelector("input")!;
    await type(field, "  铜铃的来历 ");
    expect(button("保存标题")!.disabled).toBe(true);
    await type(field, " 母亲的铜铃 ");
    onSave.mockRejectedValueOnce("这条伏笔或对应已经变化，请重新查看后再操作");
    await click(button("保存标题")!);
    expect(onSave).toHaveBeenCalledWith({ kind: "rename", revealId: 20, title: "母亲的铜铃" });
    expect(dialog().querySelector('[role="alert"]')!.textContent).toBe("这条伏笔或对应已经变化，请重新查看后再操作");
    expect(onClose).not.toHaveBeenCalled();
  });

  it("speaks of episodes for a screenplay draft and creates a reveal by title", async () => {
    await render({ kind: "batch", clues: [{ id: 10, passages: [clueA] }], replacing: 1 }, "集");
    expect(dialog().getAttribute("aria-label")).toBe("给 1 条伏笔安排揭示");
    expect(dialog().textContent).toContain("其中 1 条已有揭示，会换成这次安排的。");
    expect(dialog().textContent).toContain("第 1 集");
    expect(button("全部剧集")).toBeDefined();
    expect(dialog().querySelector<HTMLInputElement>('input[type="search"]')!.placeholder).toBe("搜标题、原文或剧集");
    await click(dialog().querySelectorAll<HTMLElement>('[role="tab"]')[1]);
    await type(dialog().querySelector("input")!, " 船队重返雾港 ");
    await click(button("添加揭示")!);
    expect(onSave).toHaveBeenCalledWith({ kind: "assign", target: { title: "船队重返雾港" } });
  });

  it("refuses to read the registry of a book switched since it opened", async () => {
    await render(fromLibrary);
    useAppStore.setState({ bookRevision: useAppStore.getState().bookRevision + 1 });
    await click(dialog().querySelectorAll<HTMLElement>('[role="tab"]')[2]);
    await click(dialog().querySelectorAll<HTMLElement>('[role="tab"]')[1]);
    expect(dialog().querySelector('[role="alert"]')!.textContent).toContain(BOOK_SWITCHED_TEXT);
  });
});
