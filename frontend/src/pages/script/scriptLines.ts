// The episode editor's model: one row per text line, each with its line
// record, as the chapter stores them side by side (text in `content`, one
// record per line in `scriptLines`).

export type LineLetter = "h" | "a" | "n" | "c" | "p" | "d" | "s" | "f" | "t";

export interface LineDetail {
  k: LineLetter;
  sid?: string;
  e?: number;
  src?: [number, number];
  ph?: string;
  m?: number;
  hf?: number;
  tm?: string;
  ie?: string;
  cs?: (number | string)[];
}

export type LineRecord = LineLetter | LineDetail;

export interface Row {
  text: string;
  line: LineRecord;
}

/** The kinds the editor's shortcuts set. */
export type EditorKind = "h" | "a" | "n" | "s" | "f" | "t";

const LETTERS = new Set<string>(["h", "a", "n", "c", "p", "d", "s", "f", "t"]);

export const letterOf = (line: LineRecord): LineLetter => (typeof line === "string" ? line : line.k);

function readRecord(entry: unknown): LineRecord {
  if (typeof entry === "string" && LETTERS.has(entry)) return entry as LineLetter;
  if (entry && typeof entry === "object" && LETTERS.has((entry as LineDetail).k)) return entry as LineDetail;
  return "a";
}

/** The rows of a stored chapter; a missing or unreadable record counts as an action line. */
export function readRows(content: string, lines: unknown[] | undefined): Row[] {
  return content.split("\n").map((text, i) => ({ text, line: readRecord(lines?.[i]) }));
}

const oneLine = (text: string) => text.replace(/\r\n|\r|\n/g, " ");

/** What a save sends: the text, one line per row, and the records beside it. */
export function rowsToSave(rows: Row[]): { content: string; scriptLines: LineRecord[] } {
  if (rows.length === 0) return { content: "", scriptLines: ["a"] };
  return { content: rows.map((r) => oneLine(r.text)).join("\n"), scriptLines: rows.map((r) => r.line) };
}

// A scene the author adds gets an id no conversion writes.
const newSceneId = () => "edit-" + (globalThis.crypto?.randomUUID?.() ?? `${Date.now()}-${Math.random().toString(16).slice(2)}`);

/** The row as a line of `kind`; a heading keeps its scene, a line that stops being one drops the scene's data. */
export function withKind(row: Row, kind: EditorKind): Row {
  const was = row.line;
  if (letterOf(was) === kind) return row;
  if (kind === "h") return { text: row.text, line: { k: "h", sid: newSceneId(), m: 1, cs: [] } };
  if (typeof was === "string") return { text: row.text, line: kind };
  const kept: LineDetail = { k: kind };
  if (letterOf(was) !== "h") {
    if (was.e !== undefined) kept.e = was.e;
    if (was.src !== undefined) kept.src = was.src;
  }
  return { text: row.text, line: kept.e === undefined && kept.src === undefined ? kind : kept };
}

/** A new line after `row`: after a heading the scene opens with action, after speech speech goes on. */
export function nextRow(row: Row, text = ""): Row {
  const letter = letterOf(row.line);
  return { text, line: letter === "s" ? "s" : letter === "h" ? "a" : typeof row.line === "string" ? row.line : row.line.k };
}

export interface SceneSpan {
  id: string;
  heading: string;
  /** Index of the heading row; -1 for the lines before the first heading. */
  headingRow: number;
  /** Index of the scene's first body row. */
  first: number;
  /** One past its last row. */
  end: number;
}

/** The scenes over the rows; lines before the first heading form the scene "unheaded". */
export function scenesOf(rows: Row[]): SceneSpan[] {
  const scenes: SceneSpan[] = [];
  rows.forEach((row, i) => {
    const line = row.line;
    if (letterOf(line) !== "h") {
      if (scenes.length === 0) scenes.push({ id: "unheaded", heading: "", headingRow: -1, first: 0, end: 0 });
      return;
    }
    const last = scenes[scenes.length - 1];
    if (last) last.end = i;
    scenes.push({ id: (typeof line === "object" && line.sid) || `line-${i + 1}`, heading: row.text, headingRow: i, first: i + 1, end: i + 1 });
  });
  const last = scenes[scenes.length - 1];
  if (last) last.end = rows.length;
  return scenes;
}

/** The row a reminder points at: its scene's heading, or the body line `block` of it. */
export function locateRow(rows: Row[], sceneId: string, block: number | null): number | null {
  const scene = scenesOf(rows).find((s) => s.id === sceneId);
  if (!scene) return null;
  if (block === null) return scene.headingRow >= 0 ? scene.headingRow : scene.first;
  const at = scene.first + block;
  return at < scene.end ? at : null;
}

/** The speaker of a speech line: the text before its colon, trimmed. */
export function speakerOf(text: string): string {
  const at = text.search(/[：:]/);
  return at < 0 ? "" : text.slice(0, at).trim();
}

/** The scene's cast as its heading holds it, blanks and repeats left out. */
export function tidyCast(cast: (number | string)[]): (number | string)[] {
  const kept: (number | string)[] = [];
  for (const entry of cast) {
    const value = typeof entry === "string" ? entry.trim() : entry;
    if (value !== "" && !kept.includes(value)) kept.push(value);
  }
  return kept;
}

/** The rows with scene `sceneId`'s heading cast repaired: tidied, and every speaker of the scene listed. */
export function repairCast(rows: Row[], sceneId: string, addSpeakers: boolean): Row[] | null {
  const scene = scenesOf(rows).find((s) => s.id === sceneId);
  const heading = scene && scene.headingRow >= 0 ? rows[scene.headingRow] : undefined;
  if (!scene || !heading || typeof heading.line !== "object") return null;
  const cast = tidyCast(heading.line.cs ?? []);
  if (addSpeakers)
    for (const row of rows.slice(scene.first, scene.end)) {
      if (letterOf(row.line) !== "s") continue;
      const card = typeof row.line === "object" ? row.line.e : undefined;
      const name = speakerOf(row.text);
      if (name !== "" && !cast.includes(name) && (card === undefined || !cast.includes(card))) cast.push(name);
    }
  const next = rows.slice();
  next[scene.headingRow] = { text: heading.text, line: { ...heading.line, cs: cast, m: 1 } };
  return next;
}
