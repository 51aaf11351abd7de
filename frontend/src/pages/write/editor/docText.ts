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

/**
 * The text of `after`, from `text`, the text of `before`: the paragraphs both
 * documents share at their start and end (the same nodes, so the same text)
 * are cut from `text`, and only those between are read. Paragraphs hold text
 * alone, so each one's size is its text length.
 */
export function textAfter(before: PmNode, text: string, after: PmNode): string {
  if (before === after) return text;
  const n = before.childCount;
  const m = after.childCount;
  let first = 0;
  // Where paragraph `first` starts in `text`.
  let start = 0;
  while (first < n && first < m && before.child(first) === after.child(first)) {
    start += before.child(first).content.size + 1;
    first++;
  }
  let kept = 0;
  // The kept paragraphs at the end, each with the line break before it.
  let tail = 0;
  while (kept < n - first && kept < m - first && before.child(n - 1 - kept) === after.child(m - 1 - kept)) {
    tail += before.child(n - 1 - kept).content.size + 1;
    kept++;
  }
  const lines: string[] = [];
  if (first > 0) lines.push(text.slice(0, start - 1));
  for (let i = first; i < m - kept; i++) lines.push(paragraphText(after.child(i)));
  if (kept > 0) lines.push(text.slice(text.length - tail + 1));
  return paragraphsToText(lines);
}

/**
 * The text of the editor's latest document, built whole once and then from
 * the one before, so a keystroke reads only the paragraphs it changed.
 */
export class DocText {
  private doc: PmNode | null = null;
  private text = "";

  of(doc: PmNode): string {
    this.text = this.doc ? textAfter(this.doc, this.text, doc) : docToText(doc);
    this.doc = doc;
    return this.text;
  }
}
