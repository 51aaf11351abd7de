import type { OrbEdge } from "../../bridge/wireOrb";

/** How far the pointer moves before a press becomes a drag, in screen pixels. */
export const DRAG_START_PX = 5;

export type DragPhase = "start" | "move" | "end";

export interface DragHost {
  drag: (phase: DragPhase, offset?: [number, number]) => Promise<OrbEdge>;
  /** The drag began (the ball shows hover) or ended with the answered edge. */
  began: () => void;
  ended: (edge: OrbEdge | null) => void;
  failed: (failure: unknown) => void;
}

/**
 * One press on the ball: it becomes a drag after a few pixels; the back end
 * follows the cursor, so the page only reports the phases, in order, with at
 * most one move unanswered.
 */
export class BallDrag {
  private chain: Promise<unknown> = Promise.resolve();
  private moving = false;
  dragging = false;

  constructor(
    private readonly host: DragHost,
    private readonly pressX: number,
    private readonly pressY: number,
    private readonly offset: [number, number],
  ) {}

  private send(phase: DragPhase, offset?: [number, number]): Promise<OrbEdge | null> {
    const turn = this.chain
      .then(() => this.host.drag(phase, offset))
      .catch((failure) => {
        this.host.failed(failure);
        return null;
      });
    this.chain = turn;
    return turn;
  }

  /** A pointer move at screen position (x, y). */
  moved(x: number, y: number) {
    if (!this.dragging) {
      if (Math.hypot(x - this.pressX, y - this.pressY) < DRAG_START_PX) return;
      this.dragging = true;
      this.host.began();
      void this.send("start", [Math.max(0, this.offset[0]), Math.max(0, this.offset[1])]);
      return;
    }
    if (this.moving) return;
    this.moving = true;
    void this.send("move").finally(() => (this.moving = false));
  }

  /** Released, cancelled or the capture was lost. */
  async released(): Promise<void> {
    if (!this.dragging) return;
    this.host.ended(await this.send("end"));
  }
}
