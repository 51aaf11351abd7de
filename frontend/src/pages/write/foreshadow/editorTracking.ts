// The parts of passage tracking that read the editor: its selection as plain
// text offsets, and which registered passages an edit removed as a whole.
import type { Transaction } from "@tiptap/pm/state";
import { ReplaceStep } from "@tiptap/pm/transform";
import type { EditorView } from "@tiptap/pm/view";
import type { ClearedAnchor } from "../../../bridge/wireChapters";
import type { RegistryView } from "../../../bridge/wireForeshadow";
import { docToText, offsetToPos, posToOffset, type ReplacedSelection } from "../editor/ChapterEditor";
import { mapperFor, norm, savedSpanOfAnchor, uniqueIndex, type TextSelection } from "./tracking";

/** The selection that an input event replaced, in document positions of the document it was made on. */
export type SelectionBeforeInput = ReplacedSelection;

/** The editor's selection as plain text offsets; null unless focused, not collapsed and not blank. */
export function editorSelection(view: EditorView): TextSelection | null {
  if (!view.hasFocus()) return null;
  const { from, to, empty } = view.state.selection;
  if (empty) return null;
  const doc = view.state.doc;
  const dom = view.dom.ownerDocument.getSelection();
  if (!dom || dom.rangeCount === 0) return null;
  const range = dom.getRangeAt(0);
  if (!view.dom.contains(range.startContainer) || !view.dom.contains(range.endContainer)) return null;
  const text = docToText(doc);
  const start = posToOffset(doc, from);
  const end = posToOffset(doc, to);
  const picked = text.slice(start, end);
  const flat = (t: string) => t.replace(/[\r\n]/g, "");
  if (picked.trim() === "" || flat(picked) !== flat(dom.toString())) return null;
  return { text, start, end };
}

/** For input events that insert or delete: the selection they are about to replace. */
export function selectionBeforeInput(view: EditorView, event: InputEvent): SelectionBeforeInput | null {
  if (!/^(insert|delete)/.test(event.inputType)) return null;
  const { from, to } = view.state.selection;
  return { start: from, end: to, document: view.state.doc };
}

/** Whether some step of the transaction replaced a non-empty range that held [from, to) whole. */
function stepCovered(tr: Transaction, from: number, to: number): boolean {
  let a = from;
  let b = to;
  for (const step of tr.steps) {
    if (step instanceof ReplaceStep) {
      const { from: sf, to: st } = step as unknown as { from: number; to: number };
      if (sf < st && sf <= a && b <= st) return true;
    }
    const map = step.getMap();
    a = map.map(a, 1);
    b = map.map(b, -1);
    if (b <= a) return false;
  }
  return false;
}

/** Whether every step of the transaction only put content in, replacing no range. */
function removesNothing(tr: Transaction): boolean {
  let removed = false;
  for (const map of tr.mapping.maps) map.forEach((oldStart, oldEnd) => (removed ||= oldEnd > oldStart));
  return !removed;
}

/**
 * The passages of the chapter that the edit removed whole, added to those
 * removed before; the save reports them as cleared. An unchanged list comes
 * back as the same array.
 */
export function updateClearedList(
  previous: ClearedAnchor[],
  registry: RegistryView,
  chapterId: number,
  savedContent: string,
  tr: Transaction,
  before: SelectionBeforeInput | null,
): ClearedAnchor[] {
  // A letter typed at the caret removes nothing: with nothing listed yet, no text is read for it.
  if (previous.length === 0 && removesNothing(tr) && !(before && before.document === tr.before && before.start < before.end)) return previous;
  const marked = registry.anchors.filter((anchor) => anchor.chapterId === chapterId && (anchor.clue || anchor.reveal));
  // Nothing of this chapter to clear: no text is read, so a keystroke costs the same in a long chapter.
  if (marked.length === 0 && previous.length === 0) return previous;
  const beforeText = docToText(tr.before);
  const afterText = docToText(tr.doc);
  if (beforeText === afterText) return previous;
  const old = norm(savedContent);
  const mapper = old === beforeText ? null : mapperFor(old, beforeText);
  const next: ClearedAnchor[] = [];
  for (const anchor of marked) {
    const s = savedSpanOfAnchor(savedContent, anchor);
    if (!s) continue;
    const quote = norm(anchor.quote);
    if (afterText === old || (uniqueIndex(old, quote) === s.start && uniqueIndex(afterText, quote) >= 0)) continue;
    const kept = previous.filter((c) => c.id === anchor.id);
    if (kept.some((c) => c.start === anchor.start && c.quote === anchor.quote)) {
      next.push(...kept);
      continue;
    }
    const at = mapper ? mapper(s, true) : s;
    if (!at) continue;
    const from = offsetToPos(tr.before, at.start);
    const to = offsetToPos(tr.before, at.end);
    const bySelection = !!before && before.document === tr.before && before.start <= from && to <= before.end;
    if (!bySelection && !stepCovered(tr, from, to)) continue;
    next.push({ id: anchor.id, start: anchor.start, quote: anchor.quote });
    const shown = beforeText.slice(at.start, at.end);
    if (at.start !== anchor.start || shown !== anchor.quote) next.push({ id: anchor.id, start: at.start, quote: shown });
  }
  if (next.length === 0 && previous.length === 0) return previous;
  return next;
}
