// The screenplay editor's line keys: which key does what, and the rows each
// one makes of the caret's line. Pure, so the editor and its tests share it.
import { NOWHERE_TO_INSERT } from "../write/inspiration/insertText";
import { canon, keyText } from "../../shell/keys";
import { resolveShortcuts, spareRedo, type Overrides } from "../settings/shortcuts";
import { letterOf, withKind, type EditorKind, type Row } from "./scriptLines";

/** The caret in the editor: its line and the selection within it. */
export interface Caret {
  row: number;
  start: number;
  end: number;
}

/** Where the caret goes after a step. */
export interface Focus {
  row: number;
  caret: number;
}

export type LineKey =
  "scriptHeading" | "scriptAction" | "scriptDialogue" | "scriptOs" | "scriptOv" | "scriptTransition" | "scriptFlashback" | "scriptFlashout" | "scriptPlain";

export type EditorKey = LineKey | "scriptNewScene" | "undo" | "redo";

const LINE_KEYS: Record<LineKey, EditorKind> = {
  scriptHeading: "h",
  scriptAction: "a",
  scriptDialogue: "s",
  scriptOs: "s",
  scriptOv: "s",
  scriptTransition: "t",
  scriptFlashback: "f",
  scriptFlashout: "f",
  scriptPlain: "n",
};

const VOICES: Partial<Record<LineKey, string>> = { scriptOs: "VO", scriptOv: "OS" };
const MARKERS: Partial<Record<LineKey, string>> = { scriptFlashback: "闪回", scriptFlashout: "闪出" };

/** The editor's keys by their key text, after the author's own bindings; redo also answers to its spare default. */
export function editorKeys(overrides: Overrides | undefined): Map<string, EditorKey> {
  const own = overrides ?? {};
  const bindings = resolveShortcuts(own);
  const keys = new Map<string, EditorKey>();
  for (const id of [...Object.keys(LINE_KEYS), "scriptNewScene", "undo", "redo"] as EditorKey[]) keys.set(canon(bindings[id]), id);
  const spare = spareRedo(own);
  if (spare) keys.set(canon(spare), "redo");
  return keys;
}

/** The editor's key of an event; none while an input method composes. */
export function editorKeyOf(event: KeyboardEvent, keys: Map<string, EditorKey>): EditorKey | null {
  if (event.isComposing || event.keyCode === 229 || event.key === "Process" || event.key === "Dead") return null;
  if (event.getModifierState?.("AltGraph")) return null;
  return keys.get(keyText(event)) ?? null;
}

// A speech line's name part: the text before its first colon.
const colonAt = (text: string) => text.search(/[：:]/);
const TRAILING_BRACKETS = /[（(]([^（）()]*)[）)]\s*$/;
const MARKER = /^(\[[^\]]*\]|【[^】]*】)[：:]?/;

/** The name part with its voice mark set to `mark`, or taken away when `mark` is empty. */
function withVoiceMark(name: string, mark: string): string {
  const found = TRAILING_BRACKETS.exec(name);
  const inner = found ? found[1].replace(/(VO|OS)$/i, "") : "";
  const bare = found ? name.slice(0, found.index) : name.trimEnd();
  return inner + mark === "" ? bare : `${bare}（${inner}${mark}）`;
}

/** The text of a line of `key`, and where a caret at `caret` of the old text stands in it. */
function retext(row: Row, key: LineKey, caret: number): { text: string; caret: number } {
  const { text } = row;
  const shift = (next: string, from: number) => ({
    text: next,
    caret: caret >= from ? caret + next.length - text.length : Math.min(caret, from + next.length - text.length),
  });
  const voice = VOICES[key];
  const wasSpeech = letterOf(row.line) === "s";
  if (voice !== undefined || (key === "scriptDialogue" && wasSpeech)) {
    const at = colonAt(text);
    // Without a name yet the mark waits for one in front of it.
    if (at < 0) return voice ? { text: `（${voice}）：${text}`, caret: 0 } : { text, caret };
    return shift(withVoiceMark(text.slice(0, at), voice ?? "") + text.slice(at), at);
  }
  const marker = MARKERS[key];
  const old = MARKER.exec(text);
  if (marker) {
    const rest = old ? text.slice(old[0].length) : text;
    return shift(`[${marker}]：${rest}`, old ? old[0].length : 0);
  }
  // A flash line that turns into another kind loses its marker.
  if (letterOf(row.line) === "f" && old) return { text: text.slice(old[0].length), caret: Math.max(0, caret - old[0].length) };
  return { text, caret };
}

/** The rows with line `index` turned into a line of `key`; the same rows when nothing changes. */
export function applyLineKey(rows: Row[], index: number, caret: number, key: LineKey): { rows: Row[]; focus: Focus } {
  const row = rows[index];
  const focus = { row: index, caret };
  if (!row) return { rows, focus };
  const made = retext(row, key, caret);
  const kinded = withKind(row, LINE_KEYS[key]);
  if (kinded === row && made.text === row.text) return { rows, focus };
  const next = rows.slice();
  next[index] = { ...kinded, text: made.text };
  return { rows: next, focus: { row: index, caret: made.caret } };
}

/** A new scene at the caret: an empty line becomes its heading, else the line breaks there and the rest heads the scene. */
export function newScene(rows: Row[], index: number, caret: number): { rows: Row[]; focus: Focus } {
  const row = rows[index];
  if (!row) return { rows, focus: { row: index, caret } };
  if (row.text === "" && letterOf(row.line) !== "h") return applyLineKey(rows, index, 0, "scriptHeading");
  const head: Row = withKind({ text: row.text.slice(caret), line: "a" }, "h");
  const next = rows.slice();
  next.splice(index, 1, { ...row, text: row.text.slice(0, caret) }, head);
  return { rows: next, focus: { row: index + 1, caret: 0 } };
}

/**
 * `text` at the end of the caret's selection, one action line per text line.
 * In an action line the first line joins the text before the caret and the
 * last the text after it; in a line of another kind the lines go after it.
 */
export function insertLines(rows: Row[], caret: Caret, text: string): { rows: Row[]; focus: Focus } {
  const row = rows[caret.row];
  if (!row || text === "") throw NOWHERE_TO_INSERT;
  const lines = text.split("\n");
  const made = (t: string): Row => ({ text: t, line: "a" });
  const next = rows.slice();
  const last = lines[lines.length - 1];
  if (letterOf(row.line) !== "a") {
    next.splice(caret.row + 1, 0, ...lines.map(made));
    return { rows: next, focus: { row: caret.row + lines.length, caret: last.length } };
  }
  const end = Math.min(Math.max(caret.start, caret.end), row.text.length);
  const before = row.text.slice(0, end);
  const after = row.text.slice(end);
  if (lines.length === 1) {
    next[caret.row] = { ...row, text: before + last + after };
    return { rows: next, focus: { row: caret.row, caret: end + last.length } };
  }
  next.splice(caret.row, 1, { ...row, text: before + lines[0] }, ...lines.slice(1, -1).map(made), made(last + after));
  return { rows: next, focus: { row: caret.row + lines.length - 1, caret: last.length } };
}
