// What the world zone keeps of a press while it runs: the records of its
// pointer drags and ruler presses, apart from the code that runs them so the
// zone can hold them without knowing that code.
import type { DragState } from "../gestures/drag";
import type { OperationStart, Selection } from "../page/context";
import type { AxisView, Span } from "./axis";
import type { LaneTarget } from "./drops";
import type { EdgeDrag } from "./edges";

export interface WorldDrag {
  state: DragState;
  id: string;
  edge: "start" | "end" | null;
  pointer: number;
  /** The selection and view at the press, put back by a cancel. */
  before: { selection: Selection | null; view: AxisView };
  /** The pointer's last place, for frames that scroll. */
  last: { x: number; y: number };
  op?: OperationStart;
  edgeDrag?: EdgeDrag;
  grab?: number;
  /** The window panned by the drag, in pixels, added to the pointer's travel. */
  panned: number;
  target?: LaneTarget | null;
  group?: { moving: Set<string>; delta: number | null; count: number };
  frame: number;
}

export interface RulerPress {
  x: number;
  minute: number;
  shift: boolean;
  moved: boolean;
  before: { range: Span | null; anchor: number | null };
}
