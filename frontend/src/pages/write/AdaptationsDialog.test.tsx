import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { attachRoot, detachRoot } from "../../test/domRoot";
import { deferred, installFakeIpc, settle, type Handler } from "../../test/fakeIpc";
import { book, drafts, s } from "../../test/storeFixture";
import { AdaptationsDialog } from "./AdaptationsDialog";

let root: Root | null = null;
let container: HTMLElement;
const closed = vi.fn();

beforeEach(() => {
  s().setBook(book);
  s().setDraftState({ drafts, currentDraftId: 1 });
  closed.mockReset();
});
afterEach(() => detachRoot(root, container));

async function open(handlers: Record<string, Handler>) {
  const ipc = installFakeIpc(handlers);
  ({ container, root } = attachRoot());
  await act(async () => {
    root!.render(<AdaptationsDialog bookPath={book.path} chapterId={7} onClose={closed} />);
    await settle(20);
  });
  return ipc;
}

const text = () => document.querySelector(".write-adaptations")?.textContent ?? "";

describe("对应剧本", () => {
  it.each([
    { name: "while it looks", answer: () => deferred().promise, shown: "正在查找分集…" },
    { name: "on a failure", answer: () => Promise.reject("找不到小说稿文件"), shown: "找不到小说稿文件" },
    { name: "with no episode", answer: () => [], shown: "这一章还没有改编分集。" },
  ])("says so $name", async ({ answer, shown }) => {
    const ipc = await open({ script_adaptations: answer });
    expect(text()).toContain(shown);
    expect(ipc.calls[0].args).toMatchObject({ chapterId: 7 });
  });

  it("says which screenplay draft's file is missing, with nothing to open there", async () => {
    await open({
      script_adaptations: () => [
        { id: 12, draftId: 2, title: "第1集", fidelity: "balanced", status: "ready" },
        { id: null, draftId: 3, title: "短剧版", fidelity: "balanced", status: "missing", missing: true },
      ],
    });
    expect(text()).toContain("短剧版 · 文件缺失");
    expect([...document.querySelectorAll(".write-adaptations button")].map((b) => b.textContent)).toEqual(["剧本 · 第1集", "关闭"]);
  });

  it("lists each episode under its draft's title and opens it", async () => {
    const ipc = await open({
      script_adaptations: () => [{ id: 12, draftId: 2, title: "第1集", fidelity: "balanced", status: "ready" }],
      draft_set_current: () => ({ drafts, currentDraftId: 2 }),
    });
    const item = [...document.querySelectorAll(".write-adaptations button")].find((b) => b.textContent === "剧本 · 第1集");
    expect(item).toBeDefined();
    await act(async () => {
      (item as HTMLButtonElement).click();
      await settle(30);
    });
    expect(ipc.calls.find((c) => c.cmd === "draft_set_current")?.args).toMatchObject({ draftId: 2 });
    expect(closed).toHaveBeenCalled();
  });
});
