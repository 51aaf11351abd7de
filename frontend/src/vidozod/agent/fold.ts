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

const SHORT_ESCAPES = new Set([0x08, 0x09, 0x0a, 0x0c, 0x0d]);

/** UTF-8 bytes of `JSON.stringify(text)`, counted without building it. */
export function jsonStringBytes(text: string): number {
  let n = 2;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0x20 && c < 0x80) n += c === 0x22 || c === 0x5c ? 2 : 1;
    else if (c < 0x20) n += SHORT_ESCAPES.has(c) ? 2 : 6;
    else if (c < 0x800) n += 2;
    else if (c < 0xd800 || c > 0xdfff) n += 3;
    else if (c <= 0xdbff && i + 1 < text.length && text.charCodeAt(i + 1) >= 0xdc00 && text.charCodeAt(i + 1) <= 0xdfff) {
      n += 4;
      i++;
    } else n += 6; // a lone surrogate is written as \uXXXX
  }
  return n;
}

/**
 * UTF-8 bytes of one message's JSON. The contents are counted in place, since
 * stringifying every message again costs more than the whole request once.
 */
export function messageBytes(m: ToolMessage): number {
  const fields = m as { role: string; content: string; tool_calls?: unknown; tool_call_id?: string };
  const keys = Object.keys(fields).length;
  const calls = fields.tool_calls !== undefined ? 1 : 0;
  const callId = fields.tool_call_id !== undefined ? 1 : 0;
  if (keys !== 2 + calls + callId || typeof fields.content !== "string" || typeof fields.role !== "string") return utf8Length(JSON.stringify(m));
  // {"role":…,"content":…}
  let n = 20 + jsonStringBytes(fields.role) + jsonStringBytes(fields.content);
  if (calls) n += 14 + utf8Length(JSON.stringify(fields.tool_calls));
  if (callId) n += 16 + jsonStringBytes(fields.tool_call_id!);
  return n;
}

const size = messageBytes;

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
