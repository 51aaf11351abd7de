import type { BoardActions } from "./boardActions";
import type { mapActions } from "./mapActions";
import type { ShownBoard, WorldCtx } from "./shownBoard";

/** What the page's parts render from: the read board, what it shows, and its steps. */
export interface WorldView {
  ctx: WorldCtx;
  shown: ShownBoard;
  actions: BoardActions;
  map: ReturnType<typeof mapActions>;
}
