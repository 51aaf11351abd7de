import { history } from "@tiptap/pm/history";
import { Schema } from "@tiptap/pm/model";
import { EditorState, TextSelection } from "@tiptap/pm/state";
import { EditorView } from "@tiptap/pm/view";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { InspirationItem } from "../../../bridge/wireInspiration";
import type { ChapterEditorHandle } from "../editor/ChapterEditor";
import { useAppStore } from "../../../store/appStore";
import { attachRoot, detachRoot } from "../../../test/domRoot";
import { installFakeIpc, settle, type FakeIpc } from "../../../test/fakeIpc";
import { book, openFixtureBook } from "../../../test/storeFixture";
import { item } from "../../inspiration/inspirationFixture";
import { firstSearch } from "./InspirationButton";
import { companionInsertion, registerInsertionTarget } from "./insertTarget";
import { InspirationPicker } from "./InspirationPicker";
import { PlanPicker } from "./PlanPicker";

let root: Root;
let container: HTMLElement;
let ipc: FakeIpc;

const ITEMS: InspirationItem[] = [
  item({ id: 1, body: "江上\t雾" }),
  item({ id: 2, kind: "image" }),
  item({ id: 3, body: "私密的", private: true }),
  item({ id: 4, kind: "file", body: "提纲.txt" }),
  ...[5, 6, 7, 8, 9, 10].map((id) =>
    item({ id, body: "第" + id + "条", uses: id === 5 ? [{ id: 1, bookPath: "/b", draftId: 1, target: "chapter:1", label: "一" }] : [] }),
  ),
];

beforeEach(() => {
  vi.useFakeTimers();
  ({ root, container } = attachRoot());
  ipc = installFakeIpc({
    inspiration_list: (args) => {
      const query = args.query as { text: string; forPlan?: boolean };
      return ITEMS.filter((i) => (!query.forPlan || !i.private) && (i.body.includes(query.text) || query.text === ""));
    },
  });
});

afterEach(() => {
  detachRoot(root, container);
  vi.useRealTimers();
});

const tick = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
    await settle(10);
  });
const rows = () => [...container.querySelectorAll(".insp-picker-rows li")];
const rowTexts = () => rows().map((li) => li.querySelector(".insp-picker-text")!.textContent);
const click = (el: Element | null | undefined) =>
  act(async () => {
    (el as HTMLElement).click();
    await settle(10);
  });

describe("the picker", () => {
  it("lists what each item inserts and disables an item without text", async () => {
    const picked: number[] = [];
    await act(async () => root.render(<InspirationPicker first="" actionLabel="插入" onPick={async (i) => void picked.push(i.id)} />));
    expect(container.textContent).toContain("正在读取灵感…");
    await tick(0);
    expect(rowTexts().slice(0, 5)).toEqual(["江上 雾", "图片", "私密的", "提纲.txt", "第5条 · 已用"]);
    const buttons = rows().map((li) => li.querySelector("button")!);
    expect([buttons[0].disabled, buttons[1].disabled, buttons[1].title]).toEqual([false, true, "这条灵感没有可插入的文字"]);
    await click(buttons[0]);
    expect(picked).toEqual([1]);
  });

  it("searches after the quiet time, answering only the newest search, and says when nothing fits", async () => {
    await act(async () => root.render(<InspirationPicker first="第" actionLabel="插入" onPick={async () => {}} />));
    await tick(129);
    expect(ipc.commands()).toEqual([]);
    await tick(1);
    expect(ipc.calls[0].args).toEqual({ query: { text: "第", limit: 80 } });
    const input = container.querySelector("input")!;
    await act(async () => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      set.call(input, "无此字");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await tick(130);
    expect(container.textContent).toContain("没有符合条件的灵感。");
  });

  it("shows a failed pick as its status", async () => {
    await act(async () =>
      root.render(
        <InspirationPicker
          first=""
          actionLabel="插入"
          onPick={async () => {
            throw "当前编辑器无法插入灵感。";
          }}
        />,
      ),
    );
    await tick(0);
    await click(rows()[0].querySelector("button"));
    expect(container.querySelector("[role=status]")?.textContent).toBe("当前编辑器无法插入灵感。");
  });
});

describe("the multiple mode", () => {
  it("offers items with a planning text only, takes five at most and answers them in the order chosen", async () => {
    let answer: number[] | null | undefined;
    await act(async () => root.render(<PlanPicker actionLabel="编排" onDone={(ids) => (answer = ids)} />));
    await tick(0);
    expect(ipc.calls[0].args).toEqual({ query: { text: "", limit: 80, forPlan: true } });
    expect(rowTexts()[0]).toBe("#1 · 江上\t雾");
    const boxes = () => [...container.querySelectorAll<HTMLInputElement>("input[type=checkbox]")];
    expect(boxes().map((b) => b.getAttribute("aria-label"))).toEqual([1, 5, 6, 7, 8, 9, 10].map((id) => "选中灵感 #" + id));
    for (const index of [3, 0, 1, 2, 4]) await click(boxes()[index]);
    expect(boxes()[5].disabled).toBe(true);
    const action = [...container.querySelectorAll("button")].find((b) => b.textContent?.startsWith("编排"))!;
    expect(action.textContent).toBe("编排（5）");
    await click([...container.querySelectorAll("button")].find((b) => b.textContent === "#1 ×"));
    expect(boxes()[5].disabled).toBe(false);
    await click(action);
    expect(answer).toEqual([7, 5, 6, 8]);
  });
});

const schema = new Schema({ nodes: { doc: { content: "paragraph+" }, paragraph: { content: "text*", toDOM: () => ["p", 0] }, text: {} } });

describe("inserting for the reading companion", () => {
  let view: EditorView;
  let stop: () => void;
  beforeEach(() => {
    openFixtureBook();
    const doc = schema.node("doc", null, [schema.node("paragraph", null, [schema.text("江上起了雾")])]);
    const state = EditorState.create({ doc, plugins: [history()] });
    view = new EditorView(document.createElement("div"), { state: state.apply(state.tr.setSelection(TextSelection.create(doc, 3))) });
    stop = registerInsertionTarget({ bookPath: book.path, draftId: 1, target: "chapter:7", label: "第七章", view: () => view, editable: () => true });
  });
  afterEach(() => {
    stop();
    view.destroy();
  });

  it.each([
    ["another book", "/books/别的.dirad", 1],
    ["another draft", book.path, 2],
  ])("refuses %s", (_name, bookPath, draftId) => {
    expect(() => companionInsertion(bookPath, draftId)).toThrow("先打开要插入灵感的章节或剧集，并把光标放在目标位置。");
  });

  it("inserts and marks the use where the cursor was, and tells a failed marking", async () => {
    const marks: unknown[] = [];
    ipc.handlers.inspiration_mark_used = (args) => void marks.push(args);
    const asked = companionInsertion(book.path, 1);
    expect(asked.label).toBe("第七章");
    expect(await asked.apply(9, "灯塔")).toBe("已插入灵感并标记为已用");
    expect(view.state.doc.textContent).toBe("江上灯塔起了雾");
    expect(marks).toEqual([{ id: 9, bookPath: book.path, draftId: 1, target: "chapter:7", label: "第七章" }]);
    ipc.handlers.inspiration_mark_used = () => Promise.reject("当前打开的作品已切换。");
    expect(await companionInsertion(book.path, 1).apply(9, "光")).toBe("已插入灵感，请检查保存状态。当前打开的作品已切换。");
  });

  it.each([
    ["the selection moved", () => view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 1)))],
    ["the text changed", () => view.dispatch(view.state.tr.insertText("字", 1))],
    ["the module was switched off", () => useAppStore.setState({ prefs: { modules: { inspiration: false } } })],
  ])("refuses to apply once %s", async (_name, change) => {
    const asked = companionInsertion(book.path, 1);
    change();
    await expect(asked.apply(9, "灯塔")).rejects.toBe("当前光标或稿件已变化，请重新指定插入位置。");
  });
});

describe("the picker's first search", () => {
  const handle = (text: string, at: number) => ({ view: () => ({}) as EditorView, text: () => text, cursorOffset: () => at }) as unknown as ChapterEditorHandle;

  it("asks about 180 characters on each side of the cursor and takes the first name found", async () => {
    const text = "甲".repeat(300) + "林川在渡口" + "乙".repeat(300);
    ipc.handlers.find_mentions = (args) => {
      const asked = args.text as string;
      const at = asked.indexOf("林川");
      return [
        { entityId: 3, start: at, end: at + 2 },
        { entityId: 4, start: at + 3, end: at + 5 },
      ];
    };
    await expect(firstSearch("/b.dirad", handle(text, 302))).resolves.toBe("林川");
    const asked = ipc.calls.find((c) => c.cmd === "find_mentions")!.args;
    expect([asked.bookPath, (asked.text as string).length]).toEqual(["/b.dirad", 360]);
  });

  it.each([
    ["no name", () => []],
    ["a failure", () => Promise.reject("读不到")],
  ])("starts empty with %s", async (_name, answer) => {
    ipc.handlers.find_mentions = answer;
    await expect(firstSearch("/b.dirad", handle("江上", 1))).resolves.toBe("");
  });
});
