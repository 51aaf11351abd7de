import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RevealView } from "../../../bridge/wireForeshadow";
import { initialAppState, useAppStore } from "../../../store/appStore";
import { attachRoot, detachRoot } from "../../../test/domRoot";
import { deferred, installFakeIpc, settle, type FakeIpc } from "../../../test/fakeIpc";
import { BindRevealDialog, BOUND } from "./BindRevealDialog";
import type { PassageHost } from "./passageHost";

const bookPath = "/w/回声.dirad";
const reveal: RevealView = { id: 50, title: "铃声", kind: "reveal", anchorId: null };
const texts: Record<number, string> = { 1: "开头。", 2: "雨夜。\r\n铃声响起。\r\n她笑了。" };

let root: Root | null = null;
let container: HTMLElement;
let ipc: FakeIpc;
let host: PassageHost;
let closed: number;
let bound: { promise: Promise<unknown>; resolve: (v: unknown) => void } | null;

beforeEach(() => {
  useAppStore.setState(initialAppState, true);
  bound = null;
  ipc = installFakeIpc({
    get_chapter: (a) => ({
      id: a.chapterId,
      draftId: 1,
      title: "",
      content: texts[a.chapterId as number],
      contentHash: "h",
      wordCount: 1,
      changeStatus: "clean",
    }),
    foreshadow_bind_reveal: () => bound?.promise ?? { result: null, undo: { id: 5 } },
  });
  host = {
    bookPath,
    session: "s4",
    draftId: 1,
    unit: "章",
    chapters: [
      { id: 1, title: "第1章" },
      { id: 2, title: "第2章 雨" },
    ],
    filteredChapterId: 2,
    busy: false,
    runEdit: vi.fn(async (send: () => Promise<unknown>) => {
      await send();
      return { done: true };
    }),
    storeState: vi.fn(),
    reload: vi.fn(),
    isCurrent: () => true,
  };
  closed = 0;
  ({ container, root } = attachRoot());
});
afterEach(() => {
  detachRoot(root, container);
  root = null;
});

const mount = (over: Partial<PassageHost> = {}, error: string | null = null) =>
  act(async () => {
    root!.render(<BindRevealDialog reveal={reveal} revealChapterId={null} host={{ ...host, ...over }} error={error} onClose={() => (closed += 1)} />);
    await settle();
  });
const button = (text: string) => [...container.querySelectorAll("button")].find((b) => b.textContent === text)!;
const area = () => container.querySelector("textarea")!;
const select = (start: number, end: number) =>
  act(async () => {
    area().focus();
    area().setSelectionRange(start, end);
    area().dispatchEvent(new KeyboardEvent("keyup", { bubbles: true }));
    await settle();
  });

describe("BindRevealDialog", () => {
  it("binds the reveal to a passage picked in a CRLF chapter, counting each line break as two", async () => {
    await mount();
    expect(container.textContent).toContain("选择「铃声」发生的章节，拖选对应的一句或一段正文。");
    expect(container.querySelector("label")!.textContent).toContain("揭示所在章");
    // The filtered chapter comes first.
    expect(area().value).toBe("雨夜。\n铃声响起。\n她笑了。");
    expect(button("绑定正文").disabled).toBe(true);
    // A blank selection (the line break) picks nothing.
    await select(3, 4);
    expect(button("绑定正文").disabled).toBe(true);
    await select(10, 13);
    expect(container.querySelector(".passage-picker-quote")!.textContent).toBe("她笑了");
    bound = deferred();
    await act(async () => {
      button("绑定正文").click();
      await settle();
    });
    expect(ipc.calls.filter((c) => c.cmd === "foreshadow_bind_reveal").map((c) => c.args)).toEqual([
      { bookPath, session: "s4", revealId: 50, source: { passage: { chapterId: 2, start: 12, quote: "她笑了" } }, activeDraftId: 1 },
    ]);
    expect(vi.mocked(host.runEdit).mock.calls[0][1]).toBe(BOUND);
    // Saving: the dialog stays, even on Escape.
    expect(button("正在核对…").disabled).toBe(true);
    expect(button("取消").disabled).toBe(true);
    await act(async () => {
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
      await settle();
    });
    expect(closed).toBe(0);
    await act(async () => {
      bound!.resolve({ result: null, undo: { id: 5 } });
      await settle();
    });
    expect(closed).toBe(1);
  });

  it("stays open with the page's error when the edit fails, and offers nothing to pick without chapters", async () => {
    host.runEdit = vi.fn(async () => ({ done: false }));
    await mount({}, "揭示已经变化");
    await select(0, 2);
    await act(async () => {
      button("绑定正文").click();
      await settle();
    });
    expect(closed).toBe(0);
    expect(container.querySelector("[role=alert]")!.textContent).toBe("揭示已经变化");
    expect(button("绑定正文").disabled).toBe(false);
    await mount({ chapters: [], unit: "集" });
    expect(container.textContent).toContain("写入剧集正文后即可绑定。");
    expect(container.querySelector("textarea")).toBeNull();
  });
});
