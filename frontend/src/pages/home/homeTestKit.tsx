import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import type { HomeSummary } from "../../bridge/wireHome";
import { currentPage, useAppStore } from "../../store/appStore";
import { installFakeIpc, settle, type FakeIpc, type Handler } from "../../test/fakeIpc";
import { FinishDialog } from "./FinishDialog";
import { HomePage } from "./HomePage";

export const BOOK = { path: "/books/长河.dirad", title: "长河——上部", draftId: 1 };

export const summaryOf = (over: Partial<HomeSummary> = {}): HomeSummary => ({
  written: 0,
  chapter: null,
  columns: [],
  people: [],
  clues: [],
  note: "",
  ...over,
});

/** The home tab and, as the book shell does, the finishing dialog while its flag is set. */
function Sheet() {
  const open = useAppStore((s) => s.finishOpen);
  const onHome = useAppStore((s) => s.view === "home");
  return (
    <>
      {onHome && <HomePage page={{ view: "home" }} tabId="home" />}
      {open && <FinishDialog bookPath={BOOK.path} desktop />}
    </>
  );
}

export interface Mounted {
  ipc: FakeIpc;
  root: Root;
  node: HTMLElement;
  text: () => string;
  button: (name: string) => HTMLButtonElement | undefined;
  click: (name: string) => Promise<void>;
  unmount: () => void;
}

/** Opens the fixture book on `view` of draft `draftId` and renders the home sheet. */
export async function mountHome(
  handlers: Record<string, Handler>,
  { draftId = 1, view = "home", prefs = {} as Record<string, unknown> } = {},
): Promise<Mounted> {
  const ipc = installFakeIpc({
    word_stats: () => ({ bookWords: 12345, todayWords: 0 }),
    update_prefs: (args) => ({ ...prefs, ...(args.patch as object) }),
    ...handlers,
  });
  const s = useAppStore.getState();
  s.setBook(BOOK);
  s.setDraftState({
    drafts: [
      { id: 1, kind: "novel", title: "小说稿" },
      { id: 2, kind: "script", title: "剧本稿一" },
    ],
    currentDraftId: draftId,
  } as never);
  useAppStore.setState({ prefs, draftsReady: true });
  const home = { id: "home", history: { entries: [{ view }], index: 0 } };
  if (view !== "home") home.history.entries[0] = { view, draftScope: draftId } as never;
  useAppStore.getState().activateTab([home as never], "home");
  const node = document.createElement("div");
  document.body.append(node);
  const root = createRoot(node);
  await act(async () => {
    root.render(<Sheet />);
    await settle(20);
  });
  const button = (name: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === name) as HTMLButtonElement | undefined;
  return {
    ipc,
    root,
    node,
    text: () => document.body.textContent ?? "",
    button,
    click: async (name) => {
      const found = button(name);
      if (!found) throw new Error(`no button ${name}`);
      await act(async () => {
        found.click();
        await settle(30);
      });
    },
    unmount: () => act(() => root.unmount()),
  };
}

export const pageNow = () => {
  const s = useAppStore.getState();
  return currentPage(s.tabs.find((t) => t.id === s.activeTabId));
};

export async function typeInto(field: HTMLInputElement, text: string): Promise<void> {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
    await settle();
  });
}
