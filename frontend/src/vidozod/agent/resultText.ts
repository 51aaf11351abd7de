// The text a tool's outcome is sent to the model as, bounded so that one big
// result cannot crowd the conversation out of the model's window.
import type { ToolOutcome } from "../tools/types";
import { LIMITS, TEXT } from "./texts";

/** Unicode code points of a text (a surrogate pair counts once). */
export function codePointLength(text: string): number {
  let n = text.length;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0xdc00 && c <= 0xdfff && i > 0) {
      const p = text.charCodeAt(i - 1);
      if (p >= 0xd800 && p <= 0xdbff) n--;
    }
  }
  return n;
}

/** The first `n` code points and "…" when the text is longer, else the text. */
export function clipCodePoints(text: string, n: number): string {
  if (codePointLength(text) <= n) return text;
  let taken = 0;
  let end = 0;
  for (const ch of text) {
    if (taken === n) break;
    end += ch.length;
    taken++;
  }
  return text.slice(0, end) + "…";
}

export function toolResultText(outcome: Pick<ToolOutcome, "summary" | "data">): string {
  const hasData = outcome.data !== undefined;
  const full = JSON.stringify(hasData ? { 资料: outcome.data, 摘要: outcome.summary } : { 摘要: outcome.summary });
  if (codePointLength(full) <= LIMITS.resultCodePoints) return full;
  const data = JSON.stringify(hasData ? outcome.data : "") ?? "";
  return JSON.stringify({
    摘要: outcome.summary,
    资料片段: clipCodePoints(data, LIMITS.excerptCodePoints),
    提示: TEXT.longResultHint,
  });
}
