import { Editor, Extension } from "@tiptap/core";
import Document from "@tiptap/extension-document";
import Paragraph from "@tiptap/extension-paragraph";
import Text from "@tiptap/extension-text";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { MentionHit } from "../../../bridge/wireHome";
import { textToDoc } from "./ChapterEditor";
import { cardMarks, cardMarksKey, cardMarksOf, rangesPerText, refreshCardMarks, type CardMarkSource, MARKS_REST_MS, MARKS_MAX_WAIT_MS } from "./cardMarks";

describe("hits of joined paragraphs as ranges per paragraph", () => {
  const hit = (entityId: number, start: number, end: number): MentionHit => ({ entityId, start, end });
  it.each([
    ["one paragraph", ["林晚来了"], [hit(1, 0, 2)], [[{ entityId: 1, start: 0, end: 2 }]]],
    [
      "each paragraph counts from its own start",
      ["林晚", "", "又见林晚和阿远"],
      [hit(1, 0, 2), hit(1, 6, 8), hit(2, 9, 11)],
      [
        [{ entityId: 1, start: 0, end: 2 }],
        [],
        [
          { entityId: 1, start: 2, end: 4 },
          { entityId: 2, start: 5, end: 7 },
        ],
      ],
    ],
    [
      "a name that ends a paragraph, then one that starts the next",
      ["他叫林晚", "林晚笑"],
      [hit(1, 2, 4), hit(1, 5, 7)],
      [[{ entityId: 1, start: 2, end: 4 }], [{ entityId: 1, start: 0, end: 2 }]],
    ],
    ["a hit across the line feed belongs to neither", ["林", "晚"], [hit(1, 0, 3)], [[], []]],
    // UTF-16 units, as the editor counts positions: a character beyond the plane is two.
    [
      "characters beyond the plane",
      ["😀林晚", "𝄞阿远"],
      [hit(1, 2, 4), hit(2, 7, 9)],
      [[{ entityId: 1, start: 2, end: 4 }], [{ entityId: 2, start: 2, end: 4 }]],
    ],
    ["hits past the text are dropped", ["林晚"], [hit(1, 5, 7)], [[]]],
  ])("%s", (_name, texts, hits, ranges) => {
    expect(rangesPerText(texts, hits)).toEqual(ranges);
  });
});

/**
 * A finder with the book's reading for the test's few names: at each place
 * the longest name, its card's exclude phrases respected.
 */
function finder(cards: { id: number; names: string[]; excludes?: string[] }[]) {
  const asked: string[] = [];
  const find = async (text: string): Promise<MentionHit[]> => {
    asked.push(text);
    const hits: MentionHit[] = [];
    for (let at = 0; at < text.length;) {
      let best: MentionHit | null = null;
      for (const card of cards)
        for (const name of card.names) {
          if (!text.startsWith(name, at) || (best && best.end - best.start >= name.length)) continue;
          const excluded = (card.excludes ?? []).some((x) => {
            for (let from = text.indexOf(x); from >= 0; from = text.indexOf(x, from + 1)) if (from <= at && at + name.length <= from + x.length) return true;
            return false;
          });
          if (!excluded) best = { entityId: card.id, start: at, end: at + name.length };
        }
      if (best) hits.push(best);
      at = best ? best.end : at + 1;
    }
    return hits;
  };
  return { asked, find };
}

function editorWith(text: string, source: { current: CardMarkSource | null }) {
  const host = document.createElement("div");
  document.body.append(host);
  return new Editor({
    element: host,
    extensions: [Document, Paragraph, Text, Extension.create({ name: "marks", addProseMirrorPlugins: () => [cardMarks(() => source.current)] })],
    content: textToDoc(text),
  });
}

const marked = (e: Editor) =>
  (cardMarksOf(e.state)?.find() ?? []).map(
    (d) => `${e.state.doc.textBetween(d.from, d.to)}#${(d as unknown as { type: { attrs: Record<string, string> } }).type.attrs["data-card-id"]}`,
  );

const settle = async () => {
  await vi.advanceTimersByTimeAsync(MARKS_MAX_WAIT_MS + 200);
  await vi.advanceTimersByTimeAsync(MARKS_MAX_WAIT_MS + 200);
};

describe("card-name underlines in the editor", () => {
  let editor: Editor | null = null;
  afterEach(() => {
    editor?.destroy();
    editor = null;
    vi.useRealTimers();
  });

  const cards = [
    { id: 1, names: ["林晚", "阿晚"], excludes: ["林晚霞"] },
    { id: 2, names: ["林晚舟"] },
    { id: 3, names: ["晚舟"] },
  ];

  /** Three paragraphs with their names underlined, only the first one's drawn; answers the editor and where the second paragraph starts. */
  const drawingFirstParagraph = async () => {
    vi.useFakeTimers();
    const f = finder(cards);
    editor = editorWith("林晚来了。\n阿晚走了。\n又见林晚舟。", { current: { find: f.find, open: () => undefined } });
    await settle();
    const first = editor.state.doc.child(0).nodeSize;
    editor.view.dispatch(editor.state.tr.setMeta(cardMarksKey, { kind: "span", span: [0, first] }));
    return { e: editor, first };
  };

  it("underlines names and aliases after the first frame, the longest name and the card's own exclusions kept", async () => {
    vi.useFakeTimers();
    const f = finder(cards);
    editor = editorWith("林晚看着林晚霞。\n阿晚上了林晚舟。", { current: { find: f.find, open: () => undefined } });
    expect(marked(editor)).toEqual([]);
    await settle();
    expect(marked(editor)).toEqual(["林晚#1", "阿晚#1", "林晚舟#2"]);
    // The whole chapter went in one call.
    expect(f.asked).toEqual(["林晚看着林晚霞。\n阿晚上了林晚舟。"]);
  });

  it("after an edit, asks only for the paragraphs it changed, and once typing rests", async () => {
    vi.useFakeTimers();
    const f = finder(cards);
    editor = editorWith("第一段。\n第二段。\n第三段林晚。", { current: { find: f.find, open: () => undefined } });
    await settle();
    f.asked.length = 0;
    // How many paragraphs each look hands to the view.
    const looked: number[] = [];
    editor.on("transaction", ({ transaction }) => {
      const meta = transaction.getMeta(cardMarksKey) as { kind: string; paragraphs?: unknown[] } | undefined;
      if (meta?.kind === "fresh") looked.push(meta.paragraphs!.length);
    });
    const end = editor.state.doc.child(0).nodeSize + 1 + "第二段".length;
    for (const ch of "阿晚") editor.commands.insertContentAt(end + (ch === "晚" ? 1 : 0), ch);
    expect(marked(editor)).toEqual(["林晚#1"]);
    await vi.advanceTimersByTimeAsync(MARKS_REST_MS / 2);
    expect(f.asked).toEqual([]);
    await settle();
    expect(f.asked).toEqual(["第二段阿晚。"]);
    expect(looked).toEqual([1]);
    expect(marked(editor)).toEqual(["阿晚#1", "林晚#1"]);

    // A text met before needs no call: breaking the name and mending it again.
    editor.commands.insertContentAt(end + 1, "和");
    await settle();
    expect(marked(editor)).toEqual(["林晚#1"]);
    editor.commands.deleteRange({ from: end + 1, to: end + 2 });
    await settle();
    expect(marked(editor)).toEqual(["阿晚#1", "林晚#1"]);
    expect(f.asked).toEqual(["第二段阿晚。", "第二段阿和晚。"]);
  });

  it("typing in one place between two looks keeps one changed range, not one a keystroke", async () => {
    vi.useFakeTimers();
    const f = finder(cards);
    editor = editorWith("第一段。\n第二段。", { current: { find: f.find, open: () => undefined } });
    await settle();
    let at = editor.state.doc.content.size - 1;
    for (const ch of "林晚来了又走了") editor.commands.insertContentAt(at++, ch);
    expect(cardMarksKey.getState(editor.state)!.dirty).toHaveLength(1);
    // A change elsewhere is a range of its own.
    editor.commands.insertContentAt(1, "甲");
    expect(cardMarksKey.getState(editor.state)!.dirty).toHaveLength(2);
    await settle();
    expect(cardMarksKey.getState(editor.state)!.dirty).toEqual([]);
    expect(marked(editor)).toEqual(["林晚#1"]);
  });

  it("while a stretch is drawn, a keystroke moves its underlines alone, and every underline still stands where its name went", async () => {
    const { e, first } = await drawingFirstParagraph();
    const held = cardMarksKey.getState(e.state)!.set;
    // Typed at the start, inside the second name, and at the end.
    e.commands.insertContentAt(1, "甲");
    e.commands.insertContentAt(first + 3, "乙");
    e.commands.insertContentAt(e.state.doc.content.size - 1, "丙");
    expect(cardMarksKey.getState(e.state)!.set).toBe(held);
    // Until the paragraphs are looked at again, a name typed into grows with it, as when mapped key by key.
    expect(marked(e)).toEqual(["林晚#1", "阿乙晚#1", "林晚舟#2"]);
    const shown = cardMarksKey.getState(e.state)!.shown.find();
    expect(shown.map((d) => e.state.doc.textBetween(d.from, d.to))).toEqual(["林晚"]);
    await settle();
    expect(marked(e)).toEqual(["林晚#1", "林晚舟#2"]);
    e.commands.deleteRange({ from: first + 3, to: first + 4 });
    await settle();
    expect(marked(e)).toEqual(["林晚#1", "阿晚#1", "林晚舟#2"]);
  });

  it("a keystroke after the last drawn underline leaves the drawn set as it is, and the edits the full set waits for grow in place", async () => {
    const { e, first } = await drawingFirstParagraph();
    const state = () => cardMarksKey.getState(e.state)!;
    const shown = state().shown;
    const end = () => e.state.doc.content.size - 1;
    e.commands.insertContentAt(end(), "甲");
    const waiting = state().unmapped!.maps;
    e.commands.insertContentAt(end(), "乙");
    e.commands.insertContentAt(first - 1, "丙");
    expect(state().shown).toBe(shown);
    expect(state().unmapped!.maps).toBe(waiting);
    // Typed ahead of it, the drawn name moves along.
    e.commands.insertContentAt(1, "丁");
    expect(state().shown).not.toBe(shown);
    expect(
      state()
        .shown.find()
        .map((d) => e.state.doc.textBetween(d.from, d.to)),
    ).toEqual(["林晚"]);
    expect(marked(e)).toEqual(["林晚#1", "阿晚#1", "林晚舟#2"]);
    await settle();
    expect(marked(e)).toEqual(["林晚#1", "阿晚#1", "林晚舟#2"]);
  });

  it("steady typing arms one rest, not one a keystroke, and the rest still ends after the last keystroke", async () => {
    vi.useFakeTimers();
    const f = finder(cards);
    editor = editorWith("第一段。", { current: { find: f.find, open: () => undefined } });
    await settle();
    f.asked.length = 0;
    const armed = vi.spyOn(globalThis, "setTimeout");
    const rests = () => armed.mock.calls.filter(([, ms]) => ms === MARKS_REST_MS).length;
    let at = editor.state.doc.content.size - 1;
    for (const ch of "林晚来了") editor.commands.insertContentAt(at++, ch);
    expect(rests()).toBe(1);
    await vi.advanceTimersByTimeAsync(MARKS_REST_MS / 2);
    editor.commands.insertContentAt(at, "吧");
    await vi.advanceTimersByTimeAsync(MARKS_REST_MS * 0.75);
    expect(f.asked).toEqual([]);
    await settle();
    expect(f.asked).toEqual(["第一段。林晚来了吧"]);
  });

  it("steady typing asks once a longest wait, not again at each answer, and underlines what was typed once it rests", async () => {
    vi.useFakeTimers();
    const f = finder(cards);
    // The book answers a little later, while the typing goes on.
    const slow: CardMarkSource = { find: (text) => new Promise((resolve) => setTimeout(() => resolve(f.find(text)), 20)), open: () => undefined };
    editor = editorWith("第一段。", { current: slow });
    await settle();
    f.asked.length = 0;
    let at = editor.state.doc.content.size - 1;
    const typed = "林晚来了又走了，阿晚也来了".repeat(24);
    // Keys come faster than the book answers.
    const gap = 10;
    for (const ch of typed) {
      editor.commands.insertContentAt(at++, ch);
      await vi.advanceTimersByTimeAsync(gap);
    }
    expect(f.asked.length).toBeGreaterThan(0);
    expect(f.asked.length).toBeLessThanOrEqual(Math.ceil((typed.length * gap) / MARKS_MAX_WAIT_MS));
    await settle();
    expect(marked(editor)).toEqual(Array.from({ length: 24 }, () => ["林晚#1", "阿晚#1"]).flat());
  });

  it("a paragraph split inside a name keeps no underline over the break", async () => {
    vi.useFakeTimers();
    const f = finder(cards);
    editor = editorWith("她叫林晚。", { current: { find: f.find, open: () => undefined } });
    await settle();
    expect(marked(editor)).toEqual(["林晚#1"]);
    editor.commands.setTextSelection(1 + "她叫林".length);
    editor.commands.splitBlock();
    await settle();
    expect(editor.getText({ blockSeparator: "|" })).toBe("她叫林|晚。");
    expect(marked(editor)).toEqual([]);
  });

  it("switched off shows none, switched on reads every paragraph again", async () => {
    vi.useFakeTimers();
    const f = finder(cards);
    const source: { current: CardMarkSource | null } = { current: { find: f.find, open: () => undefined } };
    editor = editorWith("林晚。\n晚舟。", source);
    await settle();
    expect(marked(editor)).toEqual(["林晚#1", "晚舟#3"]);
    source.current = null;
    refreshCardMarks(editor.view, false);
    expect(marked(editor)).toEqual([]);
    editor.commands.insertContentAt(1, "阿晚");
    await settle();
    expect(marked(editor)).toEqual([]);
    source.current = { find: f.find, open: () => undefined };
    refreshCardMarks(editor.view, true);
    await settle();
    expect(marked(editor)).toEqual(["阿晚#1", "林晚#1", "晚舟#3"]);
  });

  it("a click on an underline opens its card, Ctrl in a new tab; a failed read leaves the text as it is", async () => {
    vi.useFakeTimers();
    const opened: [number, boolean][] = [];
    let fail = false;
    const f = finder(cards);
    editor = editorWith("她叫林晚。", {
      current: { find: (t) => (fail ? Promise.reject(new Error("读写书籍文件时出错")) : f.find(t)), open: (id, tab) => opened.push([id, tab]) },
    });
    await settle();
    const mark = editor.view.dom.querySelector(".card-mark");
    expect(mark?.textContent).toBe("林晚");
    const pos = editor.view.posAtDOM(mark!, 0);
    // Clicks reach the handler with the underline as their target.
    for (const ctrlKey of [false, true]) {
      const event = new MouseEvent("click", { ctrlKey, button: 0 });
      Object.defineProperty(event, "target", { value: mark });
      editor.view.someProp("handleClick", (h) => h(editor!.view, pos, event));
    }
    expect(opened).toEqual([
      [1, false],
      [1, true],
    ]);
    fail = true;
    editor.commands.insertContentAt(editor.state.doc.content.size - 1, "和阿晚");
    await settle();
    expect(editor.getText()).toBe("她叫林晚。和阿晚");
    expect(marked(editor)).toEqual(["林晚#1"]);
  });
});
