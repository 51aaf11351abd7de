import type { Node as PmNode, ResolvedPos } from "@tiptap/pm/model";
import type { Transaction } from "@tiptap/pm/state";
import { countVisibleChars, isLetterOrDigit } from "./textModel";

/** What the page counts in the chapter text, kept up to date edit by edit. */
export interface TextCounts {
  /** The word count: code points that are not white space. */
  words: number;
  /** Letters and digits, the characters the change status compares. */
  letters: number;
}

/** The counts after one edit, and whether it added or removed a letter or digit. */
export interface EditCounts extends TextCounts {
  lettersTouched: boolean;
}

export function countLetters(text: string): number {
  let count = 0;
  for (const ch of text) if (isLetterOrDigit(ch)) count += 1;
  return count;
}

export function countsOf(text: string): TextCounts {
  return { words: countVisibleChars(text), letters: countLetters(text) };
}

const isHigh = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;
const isLow = (unit: number) => unit >= 0xdc00 && unit <= 0xdfff;

/**
 * The text of `from`..`to`, read from the paragraph `$at` stands in when the
 * range lies inside it: a read by document positions walks the chapter's
 * paragraphs up to the edit, and a position the editor resolved already does not.
 */
function textNear(doc: PmNode, $at: ResolvedPos, from: number, to: number): string {
  if ($at.depth > 0) {
    const start = $at.start();
    if (from >= start && to <= $at.end()) return $at.parent.textBetween(from - start, to - start, "\n");
  }
  return doc.textBetween(from, to, "\n");
}

/** True when `pos` falls between the two halves of a surrogate pair. */
function splitsPair(doc: PmNode, $at: ResolvedPos, pos: number): boolean {
  if (pos <= 0 || pos >= doc.content.size) return false;
  // A paragraph's edges cut no pair: its text begins and ends there.
  if ($at.depth > 0 && (pos === $at.start() || pos === $at.end())) return false;
  const pair = textNear(doc, $at, pos - 1, pos + 1);
  return pair.length === 2 && isHigh(pair.charCodeAt(0)) && isLow(pair.charCodeAt(1));
}

/**
 * The counts after `tr`, from the counts before it. Only the replaced ranges
 * are read, widened where they would cut a surrogate pair in either text, so
 * one keystroke costs the same in a short chapter and in a long one. Each
 * text is read near a position the editor's selections have resolved already
 * (the replaced start before, the caret after), not found again from the
 * chapter's start.
 */
export function countsAfter(before: TextCounts, tr: Transaction): EditCounts {
  let { words, letters } = before;
  let lettersTouched = false;
  tr.steps.forEach((step, i) => {
    const oldDoc = tr.docs[i];
    const newDoc = i + 1 < tr.docs.length ? tr.docs[i + 1] : tr.doc;
    step.getMap().forEach((oldStart, oldEnd, newStart, newEnd) => {
      const $old = oldDoc.resolve(oldStart);
      const $new = newDoc.resolve(newEnd);
      // Both texts agree before the start and after the end, so a widening is made in both.
      while (oldStart > 0 && (splitsPair(oldDoc, $old, oldStart) || splitsPair(newDoc, $new, newStart))) {
        oldStart -= 1;
        newStart -= 1;
      }
      while (oldEnd < oldDoc.content.size && (splitsPair(oldDoc, $old, oldEnd) || splitsPair(newDoc, $new, newEnd))) {
        oldEnd += 1;
        newEnd += 1;
      }
      const removed = oldEnd > oldStart ? textNear(oldDoc, $old, oldStart, oldEnd) : "";
      const added = newEnd > newStart ? textNear(newDoc, $new, newStart, newEnd) : "";
      const lettersOut = countLetters(removed);
      const lettersIn = countLetters(added);
      words += countVisibleChars(added) - countVisibleChars(removed);
      letters += lettersIn - lettersOut;
      if (lettersOut > 0 || lettersIn > 0) lettersTouched = true;
    });
  });
  return { words, letters, lettersTouched };
}
