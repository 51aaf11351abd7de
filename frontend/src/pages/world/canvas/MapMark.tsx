import type { Point } from "../../../bridge/wireWorld";
import type { View } from "../mapDraw";

/** A ring over the map where a listed difference stands. */
export function MapMark({ at, view, change = false }: { at: Point; view: View; change?: boolean }) {
  return (
    <span
      className={change ? "world-map-mark world-change-mark" : "world-map-mark"}
      style={{ left: view.x + at[0] * view.k, top: view.y + at[1] * view.k }}
      aria-hidden="true"
    />
  );
}
