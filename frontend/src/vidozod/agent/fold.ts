// Folding the conversation before each model call: old tool results give way
// first, then whole old turns, then the current turn's results, so the
// request stays within what the back end takes without losing the author's
// words of this message.
import type { ToolMessage, ToolSpec } from "../../bridge/wireVidozod";
import { LIMITS, TEXT } from "./texts";
import type { Turn } from "./types";

/** UTF-8 bytes of a JSON text: lone surrogates never occur, JSON escapes them. */
export function utf8Length(json: string): number {
  let n = json.length;
  for (let i = 0; i < json.length; i++) {
    const c = json.charCodeAt(i);
    if (c < 0x80) continue;
    // A surrogate unit is half of a four-byte character.
    n += c < 0x800 || (c >= 0xd800 && c <= 0xdfff) ? 1 : 2;
  }
  return n;
}

const size = (m: ToolMessage) => utf8Length(JSON.stringify(m));

const withContent = (m: ToolMessage, content: string): ToolMessage => ({ ...m, content }) as ToolMessage;

function foldOldResults(past: Turn[]): Turn[] {
  const keepFrom = past.length - LIMITS.keptToolTurns;
  return past.map((turn, i) => (i >= keepFrom ? turn : turn.map((m) => (m.role === "tool" ? withContent(m, TEXT.oldToolsFolded) : m))));
}

/**
 * The messages sent: the two system messages, the past turns that fit and the
 * current turn. Byte sizes are summed per message rather than stringifying the
 * whole list after every drop; the array's brackets and commas are added back.
 */
export function foldContext(system: ToolMessage[], past: Turn[], current: Turn, tools: ToolSpec[]): ToolMessage[] {
  const turns = foldOldResults(past);
  let start = 0;
  let count = system.length + current.length + turns.reduce((n, t) => n + t.length, 0);
  while (start < turns.length && count > LIMITS.foldMessages) count -= turns[start++].length;

  const toolsBytes = utf8Length(JSON.stringify(tools));
  const turnBytes = turns.map((t, i) => (i < start ? 0 : t.reduce((n, m) => n + size(m), 0)));
  const currentSizes = current.map(size);
  let bytes = [...system.map(size), ...currentSizes].reduce((a, b) => a + b, 0) + turnBytes.reduce((a, b) => a + b, 0);
  // "[[" m1 "," m2 … "]," tools "]"
  const total = () => bytes + Math.max(count - 1, 0) + toolsBytes + 5;
  while (start < turns.length && total() > LIMITS.foldBytes) {
    bytes -= turnBytes[start];
    count -= turns[start++].length;
  }

  const now = current.slice();
  for (let i = 0; i < now.length && total() > LIMITS.foldBytes; i++) {
    if (now[i].role !== "tool") continue;
    now[i] = withContent(now[i], TEXT.currentToolFolded);
    const folded = size(now[i]);
    bytes += folded - currentSizes[i];
  }
  return [...system, ...turns.slice(start).flat(), ...now];
}
