// The text a tool's outcome is sent to the model as, bounded so that one big
// result cannot crowd the conversation out of the model's window.
import { clip } from "../tools/model";
import { codePoints } from "../tools/schema";
import type { ToolOutcome } from "../tools/types";
import { LIMITS, TEXT } from "./texts";

export function toolResultText(outcome: Pick<ToolOutcome, "summary" | "data">): string {
  const hasData = outcome.data !== undefined;
  const full = JSON.stringify(hasData ? { 资料: outcome.data, 摘要: outcome.summary } : { 摘要: outcome.summary });
  if (codePoints(full) <= LIMITS.resultCodePoints) return full;
  const data = JSON.stringify(hasData ? outcome.data : "") ?? "";
  return JSON.stringify({
    摘要: outcome.summary,
    资料片段: clip(data, LIMITS.excerptCodePoints),
    提示: TEXT.longResultHint,
  });
}
