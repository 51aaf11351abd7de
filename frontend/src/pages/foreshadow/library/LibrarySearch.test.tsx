import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it } from "vitest";
import type { LibraryPageRead, RegistryView } from "../../../bridge/wireForeshadow";
import { useAppStore, initialAppState } from "../../../store/appStore";
import { attachRoot, detachRoot } from "../../../test/domRoot";
import { installFakeIpc, settle, type FakeIpc } from "../../../test/fakeIpc";
import { anchorView } from "../../../test/foreshadowFixture";
import { openFixtureBook } from "../../../test/storeFixture";
import { resetForeshadowUndo } from "../undoStack";
import { LibraryPage } from "./LibraryPage";
import { keptLibrary } from "./libraryData";

// Two reveals in chapters 1 and 2 of a long book, each with its own clue.
const whole: RegistryView = {
  session: "s9",
  anchors: [anchorView(1, 1, 0, "铜铃"), anchorView(2, 1, 9, "来历"), anchorView(3, 2, 0, "雾"), anchorView(4, 2, 9, "港口")],
  clues: [10, 11].map((id, i) => ({ id, anchorId: 1 + 2 * i, anchorIds: [1 + 2 * i], date: { chapterId: null, ordinal: null, source: null } })),
  reveals: [
    { id: 20, title: "铜铃的来历", kind: "reveal", anchorId: 2 },
    { id: 21, title: "雾港", kind: "reveal", anchorId: 4 },
  ],
  links: [20, 21].map((revealId, i) => ({ clueId: 10 + i, revealId, kind: "direct" as const, reason: "", live: true })),
};
// The host's read of the fulfilled list: the one card it holds, of the two.
const read = (revealId: number, cards: number): LibraryPageRead => {
  const at = revealId - 20;
  return {
    session: whole.session,
    counts: { fulfilled: 2, pending: 0 },
    check: { deleted: 0, changed: 0, acceptable: 0, firstId: null },
    cards,
    complete: false,
    registry: {
      ...whole,
      anchors: whole.anchors.slice(2 * at, 2 * at + 2),
      clues: [whole.clues[at]],
      reveals: [whole.reveals[at]],
      links: [whole.links[at]],
    },
    rows: [{ sceneId: revealId, total: 1 }],
    volumes: [{ id: 1, title: "上卷", chapters: 5000 }],
    chapterCount: 5000,
    from: 1,
    to: 200,
    chapters: Array.from({ length: 200 }, (_, i) => ({ id: i + 1, title: `第${i + 1}章`, fulfilled: [], pending: 0 })),
    placed: [{ id: at + 1, number: at + 1, title: `第${at + 1}章` }],
  };
};

let root: Root | null = null;
let container: HTMLElement;
let ipc: FakeIpc;

beforeEach(() => {
  useAppStore.setState(initialAppState, true);
  localStorage.clear();
  resetForeshadowUndo();
  keptLibrary.forget();
  openFixtureBook();
  ({ container, root } = attachRoot());
});
afterEach(() => {
  detachRoot(root, container);
  root = null;
});

async function mount(handlers: Parameters<typeof installFakeIpc>[0]) {
  ipc = installFakeIpc({
    foreshadow_library_page: (args) => (args.query === "雾港" ? read(21, 1) : read(20, 2)),
    foreshadow_registry: () => whole,
    ...handlers,
  });
  useAppStore.setState({ draftId: 1 });
  const page = { view: "tools", tool: "foreshadow", draftScope: 1 };
  useAppStore.getState().activateTab([{ id: "t1", history: { entries: [page], index: 0 } }], "t1");
  await act(async () => {
    root!.render(<LibraryPage page={page} tabId="t1" />);
    await settle(30);
  });
}
const press = (el: Element) =>
  act(async () => {
    (el as HTMLElement).click();
    await settle(30);
  });

it("sends a search to the host and shows the cards it finds, never the whole read", async () => {
  await mount({});
  expect(container.querySelector('[data-scene="20"]')).not.toBeNull();
  const field = container.querySelector<HTMLInputElement>('input[aria-label="搜索伏笔、标题或原文"]')!;
  await act(async () => {
    field.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true }));
    field.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, key: "港" }));
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "  雾港 ");
    field.dispatchEvent(new Event("input", { bubbles: true }));
    await settle(30);
  });
  const sent = ipc.calls.filter((c) => !c.cmd.startsWith("plugin:"));
  expect(sent.map((c) => c.cmd)).toEqual(["foreshadow_library_page", "foreshadow_library_page"]);
  expect(sent[1].args).toMatchObject({ mode: "fulfilled", query: "雾港", offset: 0 });
  expect(container.querySelector('[data-scene="21"]')).not.toBeNull();
  expect(container.querySelector('[data-scene="20"]')).toBeNull();
  // Cleared, the list is the one read before, with nothing read again.
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "");
    field.dispatchEvent(new Event("input", { bubbles: true }));
    await settle(30);
  });
  expect(container.querySelector('[data-scene="20"]')).not.toBeNull();
  expect(ipc.calls.filter((c) => !c.cmd.startsWith("plugin:"))).toHaveLength(2);
});

it("offers and checks the reveals a clue may change to through the choices read, never the whole read", async () => {
  // Every reveal and clue 10 with its link; chapter 2, which the first read does not name, among the chapters.
  const choices = () => ({
    session: whole.session,
    registry: { ...whole, clues: [whole.clues[0]], links: [whole.links[0]] },
    placed: [1, 2].map((id) => ({ id, number: id, title: `第${id}章` })),
  });
  await mount({ foreshadow_library_choices: choices, foreshadow_assign: () => ({ result: null, undo: null }) });
  await press(container.querySelector('[data-scene="20"] h3')!);
  await press([...container.querySelectorAll("button")].find((b) => b.textContent === "换一个揭示")!);
  const option = () => document.querySelector<HTMLElement>('[role="option"]');
  expect(option()!.textContent).toContain("雾港");
  expect(option()!.textContent).toContain("第 2 章");
  await press(option()!);
  await press([...document.querySelectorAll("button")].find((b) => b.textContent === "换成这个")!);
  const sent = ipc.calls.filter((c) => !c.cmd.startsWith("plugin:"));
  expect(sent.map((c) => c.cmd)).toEqual(["foreshadow_library_page", "foreshadow_library_choices", "foreshadow_library_choices", "foreshadow_assign"]);
  expect(sent[1].args).toMatchObject({ clueIds: [10] });
  expect(sent[3].args).toMatchObject({ session: "s9", rows: [{ clueId: 10, revealId: 20 }], target: { revealId: 21 } });
});
