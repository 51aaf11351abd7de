// Strict readers for the model's answers: any value out of shape refuses the
// whole answer with the page's one message.
import { SuggestionBroken } from "./mapAnswer";

export const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export const broken = (): never => {
  throw new SuggestionBroken();
};

/** A trimmed text, not empty, of at most `max` characters. */
export function text(v: unknown, max = 80): string {
  if (typeof v !== "string" || !v.trim() || [...v.trim()].length > max) return broken();
  return v.trim();
}

export function list(v: unknown, min: number, max: number): unknown[] {
  if (!Array.isArray(v) || v.length < min || v.length > max) return broken();
  return v;
}
