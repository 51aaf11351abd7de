import { history } from "@tiptap/pm/history";
import { Schema } from "@tiptap/pm/model";
import { EditorState, TextSelection } from "@tiptap/pm/state";
import { EditorView } from "@tiptap/pm/view";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { InspirationEntry, InspirationItem } from "../../bridge/wireInspiration";
import { item } from "../../pages/inspiration/inspirationFixture";
import { registerInsertionTarget } from "../../pages/write/inspiration/insertTarget";
import { installFakeIpc, type FakeIpc } from "../../test/fakeIpc";
import { book, openFixtureBook, s } from "../../test/storeFixture";
import { callTool, scriptedContext, toolNamed, type ScriptedContext } from "../../test/toolContext";
import { INSPIRATION_TOOLS } from "./inspirationTools";

const tool = (name: string) => toolNamed(INSPIRATION_TOOLS, name);

/** The library behind the fake back end: items by id, and what was written. */
function library(items: InspirationItem[]) {
  const byId = new Map(items.map((i) => [i.id, i]));
  const ipc: FakeIpc = installFakeIpc({
    inspiration_list: (args) => {
      const query = args.query as { offset: number; limit: number };
      return items.slice(query.offset, query.offset + query.limit);
    },
    inspiration_get: (args) => {
      const found = byId.get(args.id as number);
      if (!found) throw "找不到这条灵感";
      return found;
    },
    inspiration_add_text: () => 31,
    inspiration_update: (args) => {
      const entry = args.entry as InspirationEntry;
      byId.set(args.id as number, { ...byId.get(args.id as number)!, ...entry });
      return null;
    },
    inspiration_delete: () => null,
    inspiration_catalog: () => ({ books: [], currentBook: { uid: "book-长河", title: "长河" }, inbox: 0, tags: [], recovered: null }),
    inspiration_mark_used: () => null,
  });
  openFixtureBook();
  return { ipc, byId, argsOf: (cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args) };
}

/** A context that has already been shown the given inspiration ids. */
function shown(...ids: number[]): ScriptedContext {
  const context = scriptedContext();
  context.remember("inspiration", ids);
  return context;
}

describe("inspiration_search", () => {
  const page = Array.from({ length: 12 }, (_, i) => item({ id: i + 1, body: "雾".repeat(120), note: "注".repeat(90), private: i === 4 }));

  it("asks for a page of twelve for the companion, leaves private items out and still offers the next page", async () => {
    const { argsOf } = library(page);
    const context = scriptedContext();
    const { outcome } = await callTool(tool("inspiration_search"), { query: "雾", tag: "江", unused: true, offset: 0 }, context);
    expect(argsOf("inspiration_list")).toEqual([{ query: { text: "雾", tag: "江", forAssistant: true, scope: "unused", offset: 0, limit: 12 } }]);
    const data = outcome.data as { items: { id: number; body: string; note: string }[]; nextOffset: number | null };
    expect(outcome.summary).toBe("找到了 11 条灵感");
    expect(data.items.map((i) => i.id)).not.toContain(5);
    expect(data.items[0]).toEqual({ id: 1, kind: "text", body: "雾".repeat(100) + "…", note: "注".repeat(80) + "…", tags: [], bookUid: null, used: false });
    expect(data.nextOffset).toBe(12);
    expect([...context.known.get("inspiration")!]).toEqual([1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12]);
  });

  it("ends the pages on a short answer and searches everything by default", async () => {
    const { argsOf } = library(page.slice(0, 3));
    const { outcome } = await callTool(tool("inspiration_search"), {}, scriptedContext());
    expect(argsOf("inspiration_list")[0]).toEqual({ query: { text: "", forAssistant: true, scope: "all", offset: 0, limit: 12 } });
    expect(outcome.data).toMatchObject({ nextOffset: null });
  });
});

describe("inspiration_read", () => {
  it("sends the view of a readable item, the recognised text for a picture", async () => {
    library([
      item({
        id: 3,
        body: "甲".repeat(900),
        note: "乙".repeat(310),
        tags: ["江"],
        bookUid: "b",
        uses: [{ id: 1, bookPath: "/b", draftId: 1, target: "t", label: "l" }],
      }),
      item({ id: 4, kind: "image", body: "不发", ocr: "招牌上的字" }),
    ]);
    const context = shown(3, 4);
    const text = await callTool(tool("inspiration_read"), { id: 3 }, context);
    expect(text.outcome).toEqual({
      summary: "已读取灵感",
      data: { id: 3, kind: "text", body: "甲".repeat(800) + "…", note: "乙".repeat(300) + "…", tags: ["江"], bookUid: "b", used: true },
    });
    const picture = await callTool(tool("inspiration_read"), { id: 4 }, context);
    expect(picture.outcome.data).toMatchObject({ body: "招牌上的字" });
  });

  it.each([
    ["a private item", { private: true }],
    ["a discarded item", { deletedAt: 9 }],
  ])("refuses %s before anything is sent", async (_name, fields) => {
    library([item({ id: 3, body: "秘密", ...fields })]);
    await expect(callTool(tool("inspiration_read"), { id: 3 }, shown(3))).rejects.toThrow("这条灵感无法读取。");
  });

  it("needs an id the model was shown", async () => {
    const { ipc } = library([item({ id: 3 })]);
    await expect(callTool(tool("inspiration_read"), { id: 3 }, scriptedContext())).rejects.toThrow("请先查询这些对象的编号");
    expect(ipc.commands()).not.toContain("inspiration_get");
  });
});

describe("inspiration_add", () => {
  it.each([
    [{ body: "江心有灯" }, "current"],
    [{ body: "江心有灯", inbox: true }, "inbox"],
  ])("records the text as a note (%o) and undoes by discarding it", async (args, assign) => {
    const { argsOf } = library([]);
    const context = scriptedContext();
    const { details, outcome } = await callTool(tool("inspiration_add"), args, context);
    expect(details).toEqual(["江心有灯"]);
    expect(argsOf("inspiration_add_text")).toEqual([{ body: "江心有灯", note: true, assign }]);
    expect(outcome).toMatchObject({ summary: "已收录文字灵感", data: { id: 31 } });
    expect(context.known.get("inspiration")).toEqual(new Set([31]));
    await outcome.undo!();
    expect(argsOf("inspiration_delete")).toEqual([{ id: 31, restore: false }]);
  });
});

describe("inspiration_edit", () => {
  const stored = () => item({ id: 5, body: "正文", note: "旧备注", tags: ["雾", "江"], bookUid: "book-旧", starred: true });

  it.each<[string, Record<string, unknown>, Partial<InspirationEntry>]>([
    ["only the note", { note: "" }, { note: "", tags: ["雾", "江"], bookUid: "book-旧" }],
    ["only the tags", { tags: ["港"] }, { note: "旧备注", tags: ["港"], bookUid: "book-旧" }],
    ["only the inbox", { destination: "inbox" }, { note: "旧备注", tags: ["雾", "江"], bookUid: null }],
    ["the current book", { destination: "current" }, { note: "旧备注", tags: ["雾", "江"], bookUid: "book-长河" }],
  ])("writes %s over the old record and undoes it", async (_name, args, written) => {
    const { argsOf, byId } = library([stored()]);
    const { outcome } = await callTool(tool("inspiration_edit"), { id: 5, ...args }, shown(5));
    expect(outcome.summary).toBe("已更新灵感");
    expect(argsOf("inspiration_update")[0]).toEqual({
      id: 5,
      entry: { body: "正文", starred: true, private: false, ...written },
      base: { note: "旧备注", bookUid: "book-旧" },
    });
    await outcome.undo!();
    expect(byId.get(5)).toMatchObject({ note: "旧备注", tags: ["雾", "江"], bookUid: "book-旧", body: "正文", starred: true });
  });

  it("keeps the author's later body and star on undo, ignores tag order, and refuses once the tags changed", async () => {
    const { byId } = library([stored()]);
    const context = shown(5);
    const first = await callTool(tool("inspiration_edit"), { id: 5, tags: ["港", "渡"] }, context);
    byId.set(5, { ...byId.get(5)!, tags: ["渡", "港"], body: "新正文", starred: false });
    await first.outcome.undo!();
    expect(byId.get(5)).toMatchObject({ tags: ["雾", "江"], body: "新正文", starred: false });
    const second = await callTool(tool("inspiration_edit"), { id: 5, note: "新备注" }, context);
    byId.set(5, { ...byId.get(5)!, tags: ["别的"] });
    await expect(second.outcome.undo!()).rejects.toThrow("这条灵感已有新改动，请在灵感库核对。");
    expect(byId.get(5)).toMatchObject({ note: "新备注", tags: ["别的"] });
  });

  it("refuses a private item and unbounded input", async () => {
    const { ipc } = library([item({ id: 5, private: true })]);
    await expect(callTool(tool("inspiration_edit"), { id: 5, note: "x" }, shown(5))).rejects.toThrow("这条灵感无法读取。");
    await expect(callTool(tool("inspiration_edit"), { id: 5, tags: Array(21).fill("t") }, shown(5))).rejects.toThrow("参数不合法：tags");
    await expect(callTool(tool("inspiration_edit"), { id: 5, note: "长".repeat(801) }, shown(5))).rejects.toThrow("参数不合法：note");
    expect(ipc.commands()).not.toContain("inspiration_update");
  });
});

describe("inspiration_delete", () => {
  it("always asks, moves the item to the trash and undoes by restoring it", async () => {
    const { argsOf } = library([item({ id: 6, body: "要扔的" })]);
    expect(tool("inspiration_delete")).toMatchObject({ risk: "write", alwaysAsk: true });
    const context = shown(6);
    const parsed = tool("inspiration_delete").parse(JSON.stringify({ id: 6 }));
    if (!parsed.ok) throw new Error(parsed.error);
    const prepared = await parsed.action.prepare(context);
    expect(prepared).toMatchObject({ summary: "将灵感移到回收站", details: ["要扔的"] });
    expect(argsOf("inspiration_delete")).toEqual([]);
    const outcome = await prepared.run();
    expect(outcome.summary).toBe("已将灵感移到回收站");
    await outcome.undo!();
    expect(argsOf("inspiration_delete")).toEqual([
      { id: 6, restore: false },
      { id: 6, restore: true },
    ]);
  });

  it("refuses an unreadable item in prepare", async () => {
    const { argsOf } = library([item({ id: 6, deletedAt: 1 })]);
    await expect(callTool(tool("inspiration_delete"), { id: 6 }, shown(6))).rejects.toThrow("这条灵感无法读取。");
    expect(argsOf("inspiration_delete")).toEqual([]);
  });
});

const schema = new Schema({ nodes: { doc: { content: "paragraph+" }, paragraph: { content: "text*", toDOM: () => ["p", 0] }, text: {} } });

describe("inspiration_insert", () => {
  let view: EditorView;
  let stop: () => void;
  beforeEach(() => {
    const doc = schema.node("doc", null, [schema.node("paragraph", null, [schema.text("江上起了雾")])]);
    const state = EditorState.create({ doc, plugins: [history()] });
    view = new EditorView(document.createElement("div"), { state: state.apply(state.tr.setSelection(TextSelection.create(doc, 3))) });
    stop = registerInsertionTarget({ bookPath: book.path, draftId: 1, target: "chapter:7", label: "第七章", view: () => view, editable: () => true });
  });
  afterEach(() => {
    stop();
    view.destroy();
  });

  it("names the target, inserts at the cursor after confirmation and marks the item used", async () => {
    const { argsOf } = library([item({ id: 8, body: "灯\t塔" })]);
    const context = shown(8);
    const { summary, details, outcome } = await callTool(tool("inspiration_insert"), { id: 8 }, context);
    expect(tool("inspiration_insert").risk).toBe("confirm");
    expect(summary).toBe("插入灵感到「第七章」");
    expect(details).toEqual(["灯 塔"]);
    expect(outcome).toEqual({ summary: "已插入灵感并标记为已用" });
    expect(outcome.undo).toBeUndefined();
    expect(context.flush).toHaveBeenCalled();
    expect(view.state.doc.textContent).toBe("江上灯 塔起了雾");
    expect(argsOf("inspiration_mark_used")).toEqual([{ id: 8, bookPath: book.path, draftId: 1, target: "chapter:7", label: "第七章" }]);
  });

  it.each([
    ["an item without text", item({ id: 8, body: " \u200b " }), "这条灵感没有可插入的文字。"],
    ["a private item", item({ id: 8, body: "x", private: true }), "这条灵感无法读取。"],
  ])("refuses %s in prepare", async (_name, stored, text) => {
    library([stored]);
    await expect(callTool(tool("inspiration_insert"), { id: 8 }, shown(8))).rejects.toThrow(text);
  });

  it("needs an open editor of this draft", async () => {
    library([item({ id: 8, body: "灯塔" })]);
    stop();
    await expect(callTool(tool("inspiration_insert"), { id: 8 }, shown(8))).rejects.toThrow("先打开要插入灵感的章节或剧集，并把光标放在目标位置。");
    stop = registerInsertionTarget({ bookPath: book.path, draftId: 2, target: "x", label: "剧本", view: () => view, editable: () => true });
    await expect(callTool(tool("inspiration_insert"), { id: 8 }, shown(8))).rejects.toThrow("先打开要插入灵感的章节或剧集，并把光标放在目标位置。");
  });

  it.each<[string, (byId: Map<number, InspirationItem>) => void, string]>([
    ["the item's text changed", (byId) => byId.set(8, item({ id: 8, body: "别的" })), "灵感内容已经修改，请重新确认。"],
    [
      "the cursor moved",
      () => view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 1))),
      "当前光标或稿件已变化，请重新指定插入位置。",
    ],
    ["the module went off", () => s().setPrefs({ modules: { inspiration: false } }), "当前光标或稿件已变化，请重新指定插入位置。"],
  ])("fails after confirmation once %s, inserting nothing", async (_name, change, text) => {
    const { byId, argsOf } = library([item({ id: 8, body: "灯塔" })]);
    const parsed = tool("inspiration_insert").parse(JSON.stringify({ id: 8 }));
    if (!parsed.ok) throw new Error(parsed.error);
    const prepared = await parsed.action.prepare(shown(8));
    change(byId);
    await expect(prepared.run()).rejects.toThrow(text);
    expect(view.state.doc.textContent).toBe("江上起了雾");
    expect(argsOf("inspiration_mark_used")).toEqual([]);
  });
});
