import type { Editor } from "@tiptap/core";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import type { Recovery } from "../../../bridge/wireContinue";
import { settle, type FakeIpc, type Handler } from "../../../test/fakeIpc";
import { mountWritePage } from "../writePageFixture";

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

const bookPath = "/w/灯影.dirad";
const STAGES = [
  { frameId: "a", title: "起", startOffset: 0, endOffset: 4 },
  { frameId: "b", title: "落", startOffset: 4, endOffset: 7 },
];
const RECOVERY: Recovery = {
  requestId: "r-1",
  text: "第一行。\n第二行。\n第三行。",
  guard: { replay: null, length: { kind: "ok" }, cutAt: null },
  receipt: { used: [], omitted: [] },
  mode: "frame",
  frame: { frameId: "a", targetChars: 800, deltaChars: 800, scope: "partial", hasNote: false },
};

/** One chapter "风起了。\n雨落" of two frames with an unadopted continuation of the first. */
function book(onSnapshot: () => void = () => {}) {
  const row = { content: "风起了。\n雨落", revision: 4 };
  const handlers: Record<string, Handler> = {
    list_volumes: () => [{ id: 10, title: "上卷", chapters: [{ id: 1, volumeId: 10, title: "第一章", wordCount: 6, changeStatus: "clean", arcId: null }] }],
    word_stats: () => ({ bookWords: 6, todayWords: 0 }),
    get_chapter: () => ({
      id: 1,
      draftId: 1,
      title: "第一章",
      content: row.content,
      contentHash: "h:" + row.content,
      wordCount: 6,
      changeStatus: "clean",
      stages: STAGES,
      stagesManual: false,
      stagesRevision: row.revision,
    }),
    save_chapter: (a) => {
      row.content = a.content as string;
      return {
        wordCount: 9,
        changeStatus: "modified",
        contentHash: "h:" + row.content,
        stats: { bookWords: 9, todayWords: 3 },
        stagesManual: true,
        stagesRevision: 5,
      };
    },
    ai_continue_recovery_read: () => RECOVERY,
    ai_continue_recovery_remove: () => null,
    ai_continue_snapshot: (a) => {
      onSnapshot();
      return { original: { content: a.expected, stages: STAGES, manual: false, expectedRevision: row.revision }, current: STAGES };
    },
  };
  return handlers;
}

const editorElement = () => document.querySelector<HTMLElement>('[aria-label="章节正文"]')!;
const editor = () => (editorElement() as unknown as { editor: Editor }).editor;
const buttons = (text: string) => [...document.querySelectorAll<HTMLButtonElement>("button")].filter((b) => b.textContent === text);
const sent = (ipc: FakeIpc, cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const click = async (b: HTMLElement) => {
  await act(async () => {
    b.click();
    await settle(30);
  });
};

async function restored(handlers: Record<string, Handler>) {
  const mounted = await mountWritePage(handlers, bookPath, "灯影", 30);
  root = mounted.root;
  const [chip] = buttons("有 1 段未采纳的续写");
  expect(chip).toBeTruthy();
  await click(chip);
  return mounted.ipc;
}

describe("the continuation on the write page", () => {
  it("restores a recovery into the text at its frame and adopts it up to a line in one save with the stage edit", async () => {
    const ipc = await restored(book());
    const card = editorElement().querySelector(".continue-card");
    expect(card?.textContent).toContain("第三行。");
    expect(buttons("有 1 段未采纳的续写")).toEqual([]);
    await click(buttons("采纳到这里")[1]);
    expect(sent(ipc, "ai_continue_snapshot")).toEqual([{ bookPath, chapterId: 1, expected: "风起了。\n雨落", activeDraftId: 1 }]);
    const saves = sent(ipc, "save_chapter");
    expect(saves.map((s) => [s.content, s.expectedHash])).toEqual([["风起了。\n第一行。\n第二行。\n雨落", "h:风起了。\n雨落"]]);
    expect(saves[0].stageEdit).toMatchObject({
      expectedRevision: 4,
      stages: [
        { frameId: "a", endOffset: 14 },
        { frameId: "b", startOffset: 14 },
      ],
    });
    expect(sent(ipc, "ai_continue_recovery_remove")).toEqual([{ bookPath, chapterId: 1, requestId: "r-1", activeDraftId: 1 }]);
    expect(document.querySelector(".continue-card")).toBeNull();
  });

  it("refuses to adopt over text typed while the snapshot was made, and keeps what was typed", async () => {
    const ipc = await restored(book(() => editor().commands.insertContentAt(editor().state.doc.content.size - 1, "了")));
    await click(buttons("采纳")[0]);
    expect(document.querySelector(".continue-card-error")?.textContent).toBe("正文刚有改动，请再次采纳。");
    expect(editor().getText({ blockSeparator: "\n" })).toBe("风起了。\n雨落了");
    expect(sent(ipc, "ai_continue_recovery_remove")).toEqual([]);
  });

  it.each(["Tab", "Enter"])("adopts the whole candidate on %s in the text", async (key) => {
    const ipc = await restored(book());
    await act(async () => {
      editorElement().dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
      await settle(30);
    });
    expect(sent(ipc, "save_chapter").map((s) => s.content)).toEqual(["风起了。\n第一行。\n第二行。\n第三行。\n雨落"]);
  });

  it("takes the adoption back as one step of the editor's undo", async () => {
    await restored(book());
    await click(buttons("采纳")[0]);
    expect(editor().getText({ blockSeparator: "\n" })).toBe("风起了。\n第一行。\n第二行。\n第三行。\n雨落");
    await act(async () => {
      editorElement().dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true, cancelable: true }));
      await settle(30);
    });
    expect(editor().getText({ blockSeparator: "\n" })).toBe("风起了。\n雨落");
  });
});
