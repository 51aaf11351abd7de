/** Every CR LF and lone CR becomes LF: chapter text is stored with LF only. */
export function normaliseLineEnds(text: string): string {
  return text.replace(/\r\n?/g, "\n");
}

/** One paragraph per line; an empty line gives an empty paragraph. */
export function textToParagraphs(text: string): string[] {
  return normaliseLineEnds(text).split("\n");
}

export function paragraphsToText(paragraphs: readonly string[]): string {
  return paragraphs.join("\n");
}

export function sameText(a: string, b: string): boolean {
  return a === b || normaliseLineEnds(a) === normaliseLineEnds(b);
}

// The 25 code points of Unicode White_Space (tab to carriage return, then these); everything else counts as one.
const WHITE_SPACE_ABOVE_CONTROLS = /[\u0020\u0085\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000]/u;
const isWhiteSpace = (ch: string) => {
  const code = ch.codePointAt(0)!;
  return (code >= 0x09 && code <= 0x0d) || WHITE_SPACE_ABOVE_CONTROLS.test(ch);
};

/** The word count of the whole system: code points that are not white space. */
export function countVisibleChars(text: string): number {
  let count = 0;
  for (const ch of text) if (!isWhiteSpace(ch)) count += 1;
  return count;
}

const LETTER_OR_DIGIT = /[\p{Alphabetic}\p{N}]/u;
const LETTERS_AND_DIGITS = /[\p{Alphabetic}\p{N}]/gu;

/** One code point that the change status compares: a letter or a digit. */
export const isLetterOrDigit = (ch: string): boolean => LETTER_OR_DIGIT.test(ch);

/** Letters and digits alone, so that punctuation and spacing edits keep a chapter clean. */
export function lettersAndDigits(text: string): string {
  return (text.match(LETTERS_AND_DIGITS) ?? []).join("");
}
