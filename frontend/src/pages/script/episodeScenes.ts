import type { ScriptSceneRef } from "../../bridge/api";
import { letterOf, type Row } from "./scriptLines";

const TIMES = new Set(["日", "夜", "晨"]);
const PLACES: Record<string, string> = { 内: "内", 外: "外", "内/外": "内/外", 内外: "内/外" };

/** A heading's label as the catalogue lists it: "{time}/{place} {text}" for a heading that carries its marks, else its text. */
function headingTitle(row: Row): string {
  const line = row.line;
  if (typeof line !== "object" || line.hf !== 1) return row.text;
  const time = line.tm ?? "日";
  const place = PLACES[line.ie ?? "内"];
  if (!TIMES.has(time) || place === undefined) return row.text;
  return row.text === "" ? `${time}/${place}` : `${time}/${place} ${row.text}`;
}

/** The scenes of the lines as the editor has them, in the catalogue's form: one per heading. */
export function liveScenes(rows: Row[]): ScriptSceneRef[] {
  const scenes: ScriptSceneRef[] = [];
  rows.forEach((row, i) => {
    if (letterOf(row.line) !== "h") return;
    const sid = typeof row.line === "object" ? row.line.sid : undefined;
    scenes.push({ id: sid || `line-${i + 1}`, title: headingTitle(row) });
  });
  return scenes;
}
