// Where the places of a laid-out map go: their grid cells, pushed out along a
// spiral until they keep clear of the places laid before them.
import type { Point } from "./document";

export const CLEARANCE = 46;
const MAX_TURNS = 200;

export interface Cell {
  column: number;
  row: number;
}

export const cellPoint = ({ column, row }: Cell): Point => [25 + 50 * column, Math.round(((row + 0.5) * 640) / 12)];

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

const tooClose = (point: Point, taken: readonly Point[]) => taken.some(([x, y]) => Math.hypot(point[0] - x, point[1] - y) < CLEARANCE);

/** The points of the cells in order, each clear of the earlier ones where the spiral allows. */
export function layOutPlaces(cells: readonly Cell[]): Point[] {
  const taken: Point[] = [];
  for (const cell of cells) {
    const [x, y] = cellPoint(cell);
    let point: Point = [x, y];
    for (let k = 1; tooClose(point, taken) && k < MAX_TURNS; k++) {
      const reach = 28 * Math.sqrt(k);
      point = [clamp(x + Math.cos(2.4 * k) * reach, 24, 976), clamp(y + Math.sin(2.4 * k) * reach, 22, 605)];
    }
    taken.push(point);
  }
  return taken;
}
