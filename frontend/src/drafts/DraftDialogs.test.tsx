import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { useAppStore } from "../store/appStore";
import { installFakeIpc, settle, type Handler } from "../test/fakeIpc";
import { DraftDialogHost } from "./DraftDialogs";

let root: Root | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

const book = { path: "/w/长河.dirad", title: "长河", draftId: 1 };
const novel = { id: 1, kind: "dirad", title: "小说" };
const script = { id: 2, kind: "script", title: "剧本" };

async function mount(handlers: Record<string, Handler>, dialog: "create" | "manage" | "stats" | "saveAs", drafts = [novel, script], primaryDraftId = 1) {
  const ipc = installFakeIpc(handlers);
  useAppStore.getState().setBook(book);
  useAppStore.getState().setDraftState({ drafts, currentDraftId: 1, primaryDraftId });
  useAppStore.setState({ draftDialog: dialog, saveDraftId: 2 });
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => {
    root!.render(<DraftDialogHost />);
    await settle(10);
  });
  return ipc;
}

const button = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === text)!;
const click = (text: string) =>
  act(async () => {
    button(text).click();
    await settle(20);
  });

describe("new screenplay draft dialog", () => {
  it.each([
    ["left as it starts, ticked", true],
    ["unticked", false],
  ])("sends the trimmed title and the copy flag %s, then shows the new draft", async (_name, tick) => {
    const after = { drafts: [novel, script], currentDraftId: 2, primaryDraftId: 1 };
    const ipc = await mount({ draft_create: () => 2, draft_set_current: () => after }, "create", [novel]);
    const copy = document.querySelector<HTMLInputElement>('input[type="checkbox"]')!;
    expect(copy.checked).toBe(true);
    if (!tick) {
      await act(async () => copy.click());
      expect(copy.checked).toBe(false);
    }
    await click("开始写");
    const sent = ipc.calls.find((c) => c.cmd === "draft_create")!.args;
    expect(sent).toMatchObject({ bookPath: book.path, title: "剧本", fidelity: "balanced", blank: true, copyDirad: tick });
    expect(ipc.calls.find((c) => c.cmd === "draft_set_current")?.args).toMatchObject({ draftId: 2 });
    expect(useAppStore.getState().draftId).toBe(2);
    expect(useAppStore.getState().draftDialog).toBeNull();
  });

  it("keeps the dialog open with the refusal's text", async () => {
    const refusal = "无法读取小说设定";
    await mount({ draft_create: () => Promise.reject(refusal) }, "create", [novel]);
    await click("开始写");
    expect(document.querySelector('[role="alert"]')?.textContent).toBe(refusal);
    expect(useAppStore.getState().draftDialog).toBe("create");
  });
});

describe("writing stats dialog", () => {
  it("fills every cell, with a dash where there is no figure", async () => {
    // The answer leaves the screenplay out: its words read 0, not a blank.
    await mount({ draft_word_stats: () => [[1, { bookWords: 1200, todayWords: 30 }]] }, "stats", [novel, { id: 2, kind: "script", title: "" }]);
    const rows = [...document.querySelectorAll("tbody tr")].map((tr) => [...tr.querySelectorAll("td")].map((td) => td.textContent));
    expect(rows).toEqual([
      ["小说", "1200", "30", "—", "—"],
      ["—", "0", "0", "—", "—"],
    ]);
  });
});

describe("save as a new book dialog", () => {
  it("prefills the name, asks for a path and sends the choices", async () => {
    const ipc = await mount(
      {
        draft_save_as_path: (a) => `/w/${a.title as string}.dirad`,
        draft_save_as: () => ({ book: { path: "/w/长河 · 剧本.dirad", title: "长河 · 剧本" }, moveError: null }),
      },
      "saveAs",
    );
    const name = document.querySelector<HTMLInputElement>("input:not([type])")!;
    expect(name.value).toBe("长河 · 剧本");
    expect(document.body.textContent).toContain("/w/长河 · 剧本.dirad");
    expect(document.body.textContent).toContain("移出后的稿件可在原作品的「管理稿件」放回。");
    await click("另存并打开");
    expect(ipc.calls.find((c) => c.cmd === "draft_save_as")?.args).toMatchObject({
      bookPath: book.path,
      request: { draftId: 2, title: "长河 · 剧本", path: "/w/长河 · 剧本.dirad", moveOut: true, keepSource: false },
    });
    expect(useAppStore.getState().book?.path).toBe("/w/长河 · 剧本.dirad");
    expect(useAppStore.getState().toast?.text).toBe("已另存为《长河 · 剧本》。原作品在最近打开里。");
  });

  it("offers only 保留 for the main draft and shows a failure in the dialog", async () => {
    await mount(
      { draft_save_as_path: () => "/w/剧.dirad", draft_save_as: () => Promise.reject("这个位置已经有同名文件了：/w/剧.dirad") },
      "saveAs",
      [script],
      2,
    );
    const radios = [...document.querySelectorAll<HTMLInputElement>('input[type="radio"]')];
    expect(radios.map((r) => [r.parentElement?.textContent, r.disabled, r.checked])).toEqual([
      ["移出", true, false],
      ["保留", false, true],
    ]);
    expect(document.body.textContent).toContain("这是主稿，可以另存一份副本。");
    await click("另存并打开");
    expect(document.querySelector('[role="alert"]')?.textContent).toBe("这个位置已经有同名文件了：/w/剧.dirad");
    expect(useAppStore.getState().book?.path).toBe(book.path);
  });
});

describe("every drafts dialog", () => {
  it.each([
    ["新建剧本稿", "create"],
    ["管理稿件", "manage"],
    ["写作统计", "stats"],
    ["另存为新作品", "saveAs"],
  ] as const)("%s takes the focus, closes on Escape as its cancel button would and gives the focus back", async (title, dialog) => {
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    await mount({ draft_word_stats: () => [], suggest_script_work_path: () => "/w/剧本.dirad" }, dialog);
    const shown = document.querySelector<HTMLElement>("[role='dialog']")!;
    expect(shown.getAttribute("aria-label")).toBe(title);
    expect(shown.contains(document.activeElement)).toBe(true);
    // Escape reaches the dialog from whatever control inside has the focus.
    await act(async () => {
      document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
      await settle(5);
    });
    expect(useAppStore.getState().draftDialog).toBeNull();
    expect(document.querySelector("[role='dialog']")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
