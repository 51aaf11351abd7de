// The library page as the page tests show it: a fresh store and book for
// each test, and the page mounted as the one tab's, over a fake host.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach } from "vitest";
import { initialAppState, useAppStore } from "../../../store/appStore";
import type { Page } from "../../../store/pages";
import { attachRoot, detachRoot } from "../../../test/domRoot";
import { installFakeIpc, settle, type FakeIpc, type Handler } from "../../../test/fakeIpc";
import { openFixtureBook } from "../../../test/storeFixture";
import { resetForeshadowUndo } from "../undoStack";
import { LibraryPage } from "./LibraryPage";
import { keptLibrary } from "./libraryData";

let root: Root | null = null;
let container: HTMLElement;
let shownPage: Page = { view: "tools" };

/** Gives each test of the file a fresh store, book and root; answers the container of the current test. */
export function libraryTestRoot(): () => HTMLElement {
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
  return () => container;
}

/** Mounts the page of draft `draftId` (with the entry's fields) over `handlers`; answers the fake host. */
export async function mountLibrary(handlers: Record<string, Handler>, draftId = 1, entry: Record<string, unknown> = {}): Promise<FakeIpc> {
  const ipc = installFakeIpc(handlers);
  useAppStore.setState({ draftId });
  shownPage = { view: "tools", tool: "foreshadow", draftScope: draftId, ...entry } as Page;
  useAppStore.getState().activateTab([{ id: "t1", history: { entries: [shownPage], index: 0 } }], "t1");
  await render();
  return ipc;
}

/** Takes the page away and mounts it afresh in a new root, running `between` while it is away. */
export async function remountLibrary(between: () => Promise<void> | void = () => {}): Promise<void> {
  detachRoot(root, container);
  await between();
  ({ container, root } = attachRoot());
  await render();
}

const render = () =>
  act(async () => {
    root!.render(<LibraryPage page={shownPage} tabId="t1" />);
    await settle(30);
  });
