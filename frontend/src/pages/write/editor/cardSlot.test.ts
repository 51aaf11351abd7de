import { Schema } from "@tiptap/pm/model";
import { EditorState } from "@tiptap/pm/state";
import type { Decoration, DecorationSet } from "@tiptap/pm/view";
import { describe, expect, it } from "vitest";
import { cardPos, cardSlotPlugin, placeCard, REPLACED_CLASS } from "./cardSlot";

const schema = new Schema({ nodes: { doc: { content: "paragraph+" }, paragraph: { content: "text*" }, text: {} } });
const doc = schema.node("doc", null, [schema.node("paragraph", null, [schema.text("风吹过窗前")])]);

function placedAt(pos: number) {
  const state = EditorState.create({ doc, plugins: [cardSlotPlugin()] });
  return state.apply(placeCard(state.tr, { pos, element: document.createElement("div") }));
}

describe("the card's place in the text", () => {
  it.each([
    ["typing before it moves it", (s: EditorState) => s.tr.insertText("夜", 1), 4],
    ["typing after it leaves it", (s: EditorState) => s.tr.insertText("夜", 5), 3],
    ["text put in at its place goes before it", (s: EditorState) => s.tr.insertText("夜", 3), 4],
    ["deleting its place displaces it", (s: EditorState) => s.tr.delete(2, 5), null],
  ])("%s", (_name, edit, pos) => {
    const state = placedAt(3);
    expect(cardPos(state.apply(edit(state)))).toBe(pos);
  });

  it("goes with a placement of nothing", () => {
    const state = placedAt(3);
    expect(cardPos(state.apply(placeCard(state.tr, null)))).toBeNull();
  });

  it("marks the text it would replace, and follows edits before it", () => {
    const plugin = cardSlotPlugin();
    const start = EditorState.create({ doc, plugins: [plugin] });
    const placed = start.apply(placeCard(start.tr, { pos: 1, element: document.createElement("div"), until: 4 }));
    const moved = placed.apply(placed.tr.insertText("夜", 1));
    const set = plugin.props.decorations!.call(plugin, moved) as DecorationSet;
    const marks = set.find().filter((d: Decoration) => (d as unknown as { type: { attrs?: { class?: string } } }).type.attrs?.class === REPLACED_CLASS);
    expect(marks.map((d: Decoration) => [d.from, d.to])).toEqual([[2, 5]]);
  });
});
