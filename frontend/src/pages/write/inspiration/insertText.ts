// Putting an item's text into an editor: what of an item is inserted, what
// the planner is sent, the text around the cursor that seeds the search, and
// the insertion itself as a step of its own in the editor's history.
import { closeHistory } from "@tiptap/pm/history";
import { Fragment, Slice, type Node as PmNode, type NodeType } from "@tiptap/pm/model";
import { TextSelection } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";
import type { InspirationItem } from "../../../bridge/wireInspiration";

export const CONTEXT_CHARS = 180;
export const CANNOT_INSERT = "当前编辑器无法插入灵感。";
export const NOWHERE_TO_INSERT = "当前光标位置无法插入灵感。";

/** Line feeds only, tabs as spaces, no control or format characters, trimmed. */
function cleanText(text: string): string {
  return text
    .replace(/\r\n|[\r\u2028\u2029]/g, "\n")
    .replace(/\t/g, " ")
    .split("\n")
    .map((line) => line.replace(/[\p{Cc}\p{Cf}]/gu, ""))
    .join("\n")
    .trim();
}

/** The text an item puts at the cursor; empty when it has none. */
export function insertableText(item: Pick<InspirationItem, "kind" | "body" | "note" | "ocr">): string {
  const raw = item.kind === "image" ? [item.ocr, item.note].filter((part) => part !== "").join("\n") : item.body !== "" ? item.body : item.note;
  return cleanText(raw);
}

/** What the story weave planner may send of an item; empty for private, trashed and file items. */
export function planningText(item: Pick<InspirationItem, "kind" | "body" | "note" | "ocr" | "private" | "deletedAt">): string {
  if (item.private || item.deletedAt !== null || item.kind === "file") return "";
  const main = (item.kind === "image" ? item.ocr : item.body).trim();
  return [main, item.note.trim()].filter((part) => part !== "").join("\n");
}

/** The text around the cursor's end, within the document. */
export function cursorContext(text: string, at: number): string {
  return text.slice(Math.max(0, at - CONTEXT_CHARS), Math.min(text.length, at + CONTEXT_CHARS));
}

/**
 * Inserts `text` at the end of the selection, one block per line. With a
 * block type (the screenplay's action block) and the cursor in a block of
 * another type, the blocks go after the current top-level block; otherwise
 * the first line joins the current block and the last what followed the
 * cursor. Fails with the author's text when nothing could be inserted.
 */
export function insertIntoView(view: EditorView | null, editable: boolean, text: string, blockType?: string): void {
  if (!view || !editable || view.composing) throw CANNOT_INSERT;
  const { state } = view;
  const type: NodeType | undefined = blockType ? state.schema.nodes[blockType] : state.schema.nodes.paragraph;
  if (!type) throw CANNOT_INSERT;
  const blocks = text.split("\n").map((line) => type.create(null, line ? state.schema.text(line) : null));
  const end = state.selection.to;
  const tr = state.tr.setSelection(TextSelection.create(state.doc, end));
  const $end = tr.doc.resolve(end);
  if (blockType && $end.depth > 0 && $end.node(1).type !== type) {
    const after = $end.after(1);
    tr.insert(after, Fragment.from(blocks));
    const size = blocks.reduce((sum, block: PmNode) => sum + block.nodeSize, 0);
    // The end of the last inserted block's text.
    tr.setSelection(TextSelection.create(tr.doc, after + size - 1));
  } else {
    tr.replaceSelection(new Slice(Fragment.from(blocks), 1, 1));
  }
  if (tr.doc.eq(state.doc)) throw NOWHERE_TO_INSERT;
  // Closed on both sides: neither the typing before nor after joins the step.
  view.dispatch(closeHistory(tr.scrollIntoView()));
  view.dispatch(closeHistory(view.state.tr));
  view.focus();
}
