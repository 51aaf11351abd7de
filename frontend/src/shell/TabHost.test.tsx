import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import "../app/App";
import { PAGE_KINDS, type Page } from "../store/pages";
import { installFakeIpc, settle } from "../test/fakeIpc";
import { drafts, openFixtureBook, s, tab } from "../test/storeFixture";
import { addBookPages, awaitBookPages, BOOK_PAGES, TabHost } from "./TabHost";

let root: Root | null = null;
let container: HTMLElement;

beforeEach(openFixtureBook);

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  container?.remove();
});

async function show(page: Page) {
  const shown = tab("tab-1", page);
  s().activateTab([shown], shown.id);
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => {
    root!.render(<TabHost />);
    await settle(10);
  });
}

const panel = () => container.querySelector<HTMLElement>("[role=tabpanel]")!;
const button = (text: string) => [...container.querySelectorAll("button")].find((b) => b.textContent === text);

// Every kind a tab can hold that has no page of its own yet.
const unbuilt = Object.keys(PAGE_KINDS).filter((kind) => !BOOK_PAGES[kind] && kind !== "materials");

describe("pages that are not built yet", () => {
  it("leave the write and settings pages to their own components", () => {
    expect(unbuilt).not.toContain("write");
    expect(unbuilt).not.toContain("settings");
    expect(unbuilt).not.toContain("lore");
    expect(unbuilt).not.toContain("home");
  });

  it.each(unbuilt)("%s says in one line that it comes later", async (kind) => {
    const page: Page = PAGE_KINDS[kind].global ? { view: kind } : { view: kind, draftScope: 1 };
    if (kind === "tools") page.tool = "foreshadow";
    await show(page);
    const lines = panel().querySelectorAll("p");
    expect(lines).toHaveLength(1);
    expect(lines[0].textContent).toMatch(/^.{2,}在后续版本提供/);
  });

  it("a page whose chunk is still on its way says so, then draws itself once it comes", async () => {
    const memes = BOOK_PAGES.memes;
    delete BOOK_PAGES.memes;
    let arrive = () => {};
    awaitBookPages(new Promise<void>((done) => (arrive = done)));
    try {
      await show(PAGE_KINDS.memes.global ? { view: "memes" } : { view: "memes", draftScope: 1 });
      expect(panel().textContent).toBe("正在载入…");
      await act(async () => {
        addBookPages({ memes: () => <p>梗库到了</p> });
        arrive();
        await settle(10);
      });
      expect(panel().textContent).toBe("梗库到了");
    } finally {
      BOOK_PAGES.memes = memes;
    }
  });

  it("home waits for the drafts, then shows its own page", async () => {
    installFakeIpc({ home_summary: () => new Promise(() => {}), word_stats: () => ({ bookWords: 0, todayWords: 0 }) });
    await show({ view: "home" });
    expect(panel().querySelector("main[aria-label='首页']")).not.toBeNull();
    expect(panel().textContent).toContain("正在准备首页…");
  });
});

describe("a screenplay draft's write page", () => {
  const emptyDraft = {
    list_volumes: () => [],
    script_progress: () => ({
      converted: null,
      remaining: [],
      blocked: null,
      totalRemaining: 0,
      nextEpisode: 1,
      fidelity: null,
      grouping: "story",
      reviewOutline: true,
    }),
  };

  it("is the screenplay page, with the way back to the novel draft", async () => {
    const ipc = installFakeIpc({ ...emptyDraft, draft_set_current: () => ({ drafts, currentDraftId: 1 }) });
    s().setDraftState({ drafts, currentDraftId: 2 });
    await show({ view: "write", draftScope: 2 });
    expect(panel().querySelector(".script-episode")?.textContent).toContain("这份剧本稿还没有剧集。");
    expect(ipc.calls.find((c) => c.cmd === "list_volumes")?.args).toMatchObject({ draftId: 2 });
    await act(async () => {
      button("回到小说稿")!.click();
      await settle(20);
    });
    expect(ipc.calls.find((c) => c.cmd === "draft_set_current")?.args).toMatchObject({ draftId: 1 });
    expect(s().draftId).toBe(1);
    expect(s().view).toBe("write");
  });

  it("offers a novel draft in a book that has only screenplays", async () => {
    const onlyScript = [{ id: 2, kind: "script", title: "剧本" }];
    const ipc = installFakeIpc({
      ...emptyDraft,
      draft_enable_dirad: () => ({ drafts: [...onlyScript, { id: 3, kind: "dirad", title: "小说" }], currentDraftId: 2 }),
    });
    s().setDraftState({ drafts: onlyScript, currentDraftId: 2 });
    await show({ view: "write", draftScope: 2 });
    expect(button("回到小说稿")).toBeUndefined();
    // Without a novel there is nothing to convert from.
    expect(ipc.commands()).not.toContain("script_progress");
    await act(async () => {
      button("新建小说稿")!.click();
      await settle(20);
    });
    expect(ipc.commands()).toContain("draft_enable_dirad");
    // The new novel draft is there: the page now offers it.
    expect(button("回到小说稿")).toBeDefined();
  });
});
