import type { Node as PmNode } from "@tiptap/pm/model";
import { paragraphsToText } from "./textModel";

/** A paragraph's text: its one text node as it is, without walking its content. */
const paragraphText = (paragraph: PmNode): string =>
  paragraph.childCount === 0 ? "" : paragraph.childCount === 1 && paragraph.firstChild!.isText ? paragraph.firstChild!.text! : paragraph.textContent;

export function docToText(doc: PmNode): string {
  const lines: string[] = [];
  doc.forEach((paragraph) => lines.push(paragraphText(paragraph)));
  return paragraphsToText(lines);
}

/** What two documents share: `first` paragraphs at the start (`head` units of text with the break after them), `kept` at the end (`tail` units with the break before them). */
interface Shared {
  first: number;
  head: number;
  kept: number;
  tail: number;
}

/** The paragraphs `before` and `after` share at their start and end: the same nodes, so the same text. Paragraphs hold text alone, so each one's size is its text length. */
function sharedEnds(before: PmNode, after: PmNode): Shared {
  const n = before.childCount;
  const m = after.childCount;
  let first = 0;
  let head = 0;
  while (first < n && first < m && before.child(first) === after.child(first)) {
    head += before.child(first).content.size + 1;
    first++;
  }
  let kept = 0;
  let tail = 0;
  while (kept < n - first && kept < m - first && before.child(n - 1 - kept) === after.child(m - 1 - kept)) {
    tail += before.child(n - 1 - kept).content.size + 1;
    kept++;
  }
  return { first, head, kept, tail };
}

/** The text of the paragraphs of `doc` from `from` up to `to`. */
const linesOf = (doc: PmNode, from: number, to: number): string[] => {
  const lines: string[] = [];
  for (let i = from; i < to; i++) lines.push(paragraphText(doc.child(i)));
  return lines;
};

/**
 * The text of `after`, from `text`, the text of `before`: the paragraphs both
 * documents share at their start and end are cut from `text`, and only those
 * between are read.
 */
export function textAfter(before: PmNode, text: string, after: PmNode): string {
  if (before === after) return text;
  const { first, head, kept, tail } = sharedEnds(before, after);
  const lines = linesOf(after, first, after.childCount - kept);
  if (first > 0) lines.unshift(text.slice(0, head - 1));
  if (kept > 0) lines.push(text.slice(text.length - tail + 1));
  return paragraphsToText(lines);
}

/**
 * The text of the editor's latest document, built whole once and then from
 * the one before, so a keystroke reads only the paragraphs it changed. The
 * text before and after the changed paragraphs is kept as it was cut, and the
 * next edit of the same paragraphs puts the new ones between the same two
 * pieces: joined by `+`, which the engine makes a link of the pieces instead
 * of a copy, so a key typed into a long chapter neither copies its text
 * nor leaves a copy to collect. The text is copied whole only when someone
 * reads it (a save) or the edit moves to other paragraphs.
 */
export class DocText {
  private doc: PmNode | null = null;
  private text = "";
  /** The text of the document's first `headCount` paragraphs, without the break after them. */
  private head = "";
  private headCount = 0;
  /** The text of its last `tailCount` paragraphs, without the break before them. */
  private tail = "";
  private tailCount = 0;

  of(doc: PmNode): string {
    if (doc === this.doc) return this.text;
    const before = this.doc;
    this.doc = doc;
    if (!before) {
      this.headCount = this.tailCount = 0;
      this.text = docToText(doc);
      return this.text;
    }
    const { first, head, kept, tail } = sharedEnds(before, doc);
    // Pieces kept for other paragraphs are cut afresh from the text.
    if (first !== this.headCount) this.head = first > 0 ? this.text.slice(0, head - 1) : "";
    if (kept !== this.tailCount) this.tail = kept > 0 ? this.text.slice(this.text.length - tail + 1) : "";
    this.headCount = first;
    this.tailCount = kept;
    const parts = linesOf(doc, first, doc.childCount - kept);
    if (first > 0) parts.unshift(this.head);
    if (kept > 0) parts.push(this.tail);
    let text = parts.length > 0 ? parts[0] : "";
    for (let i = 1; i < parts.length; i++) text = text + "\n" + parts[i];
    this.text = text;
    return text;
  }
}
