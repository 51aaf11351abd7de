// Which lines get a label and where: the selected pair's, else the focused
// person's, else every line's, each placed clear of the cards and the labels before it.
import { pairWords, type MapPair } from "../relationModel";
import type { Box, Point } from "./geometry";
import type { Canvas, DrawnLine } from "./mapLines";
import { placePathLabel } from "./pathLabels";

export function lineLabels(
  geometry: DrawnLine[],
  shown: MapPair[],
  visibleAt: ReadonlyMap<string, Point>,
  canvas: Canvas,
  selectedPair: string | null,
  focusKey: string | null,
): Map<string, { box: Box; text: string }> {
  const cards = [...visibleAt.values()];
  const taken: Box[] = [];
  const out = new Map<string, { box: Box; text: string }>();
  const byKey = new Map(shown.map((p) => [p.pair.key, p]));
  for (const line of geometry) {
    const p = byKey.get(line.key)!;
    const wanted = selectedPair !== null ? p.pair.key === selectedPair : focusKey !== null ? p.pair.a.key === focusKey || p.pair.b.key === focusKey : true;
    if (!wanted) continue;
    const text = pairWords(p);
    const box = placePathLabel(line.path, text, cards, taken, canvas);
    if (!box) continue;
    taken.push(box);
    out.set(line.key, { box, text });
  }
  return out;
}
