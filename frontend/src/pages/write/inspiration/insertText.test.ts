import { history, undo } from "@tiptap/pm/history";
import { Schema, type Node as PmNode } from "@tiptap/pm/model";
import { EditorState, TextSelection } from "@tiptap/pm/state";
import { EditorView } from "@tiptap/pm/view";
import { afterEach, describe, expect, it } from "vitest";
import { item } from "../../inspiration/inspirationFixture";
import { CANNOT_INSERT, cursorContext, insertableText, insertIntoView, planningText } from "./insertText";

describe("the text an item gives", () => {
  it.each([
    [{ body: "一\t二\r\n三\r四\u2028五" }, "一 二\n三\n四\n五"],
    [{ body: "  \u200b雾\u0007港  " }, "雾港"],
    [{ body: "", note: " 只有备注 " }, "只有备注"],
    [{ kind: "image" as const, ocr: "识别", note: "备注" }, "识别\n备注"],
    [{ kind: "image" as const, body: "不算", ocr: "", note: "" }, ""],
    [{ kind: "file" as const, body: "报告.pdf" }, "报告.pdf"],
  ])("insertable %#", (fields, text) => {
    expect(insertableText(item(fields))).toBe(text);
  });

  it.each([
    [{ body: " 正文 ", note: " 备注 " }, "正文\n备注"],
    [{ kind: "image" as const, body: "x", ocr: " 字 " }, "字"],
    [{ body: "正文", private: true }, ""],
    [{ body: "正文", deletedAt: 5 }, ""],
    [{ kind: "file" as const, body: "报告.pdf" }, ""],
  ])("planning %#", (fields, text) => {
    expect(planningText(item(fields))).toBe(text);
  });

  it("takes 180 characters on each side of the cursor, within the text", () => {
    const text = "甲".repeat(200) + "乙".repeat(200);
    expect(cursorContext(text, 200)).toBe("甲".repeat(180) + "乙".repeat(180));
    expect(cursorContext("短文", 1)).toBe("短文");
  });
});

const schema = new Schema({
  nodes: {
    doc: { content: "block+" },
    paragraph: { group: "block", content: "text*", toDOM: () => ["p", 0] },
    action: { group: "block", content: "text*", toDOM: () => ["div", { class: "action" }, 0] },
    dialogue: { group: "block", content: "text*", toDOM: () => ["div", { class: "dialogue" }, 0] },
    text: {},
  },
});

let view: EditorView | null = null;
afterEach(() => view?.destroy());

/** A view on blocks given as [type, text]; the selection runs from..to as text positions. */
function viewOf(blocks: [string, string][], from: number, to = from): EditorView {
  const doc = schema.node(
    "doc",
    null,
    blocks.map(([type, text]) => schema.node(type, null, text ? [schema.text(text)] : [])),
  );
  const state = EditorState.create({ doc, plugins: [history()] });
  view = new EditorView(document.createElement("div"), { state: state.apply(state.tr.setSelection(TextSelection.create(doc, from, to))) });
  return view;
}

const blocksOf = (doc: PmNode) => {
  const out: string[] = [];
  doc.forEach((n) => out.push(n.type.name + ":" + n.textContent));
  return out;
};

describe("inserting into the editor", () => {
  it("puts the lines after a selection, joining the first and last to the text around it", () => {
    // "江上起了雾" with "起了" selected: positions 3..5.
    const v = viewOf([["paragraph", "江上起了雾"]], 3, 5);
    insertIntoView(v, true, "甲\n\n乙", undefined);
    expect(blocksOf(v.state.doc)).toEqual(["paragraph:江上起了甲", "paragraph:", "paragraph:乙雾"]);
    undo(v.state, v.dispatch);
    expect(blocksOf(v.state.doc)).toEqual(["paragraph:江上起了雾"]);
  });

  it("makes action blocks after a block of another type, the cursor at their end", () => {
    const v = viewOf(
      [
        ["dialogue", "你好"],
        ["action", "他走了"],
      ],
      2,
    );
    insertIntoView(v, true, "风起\n雨落", "action");
    expect(blocksOf(v.state.doc)).toEqual(["dialogue:你好", "action:风起", "action:雨落", "action:他走了"]);
    const $head = v.state.selection.$head;
    expect([$head.parent.textContent, $head.parentOffset]).toEqual(["雨落", 2]);
  });

  it.each([
    ["no editor", null, true],
    ["read only", "view", false],
  ] as const)("refuses with %s", (_name, which, editable) => {
    const v = which ? viewOf([["paragraph", "字"]], 1) : null;
    expect(() => insertIntoView(v, editable, "甲")).toThrow(CANNOT_INSERT);
  });
});
