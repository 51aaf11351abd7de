import type { OrbEdge, OrbMode } from "../../bridge/wireOrb";

export const PANEL_MODES: readonly OrbMode[] = ["menu", "recent", "batch", "note", "notice"];
export const isPanel = (mode: OrbMode) => PANEL_MODES.includes(mode);
/** How long a ball at an edge waits before it tucks in. */
export const SETTLE_MS = 190;

export interface LayoutHost {
  layout: (mode: OrbMode, height?: number, settled?: boolean) => Promise<OrbEdge>;
  /** The mode the page shows changed. */
  shown: (mode: OrbMode) => void;
  edge: (edge: OrbEdge) => void;
  failed: (failure: unknown) => void;
  reducedMotion: () => boolean;
}

/**
 * Keeps the native window in step with what the page shows: one layout call
 * at a time, a call that another request overtook is skipped, an answer
 * that comes after another request is ignored.
 */
export class LayoutDriver {
  requested: OrbMode = "compact";
  private edgeNow: OrbEdge = "free";
  private chain: Promise<void> = Promise.resolve();
  private heights = new Map<OrbMode, number>();
  private settleTimer: ReturnType<typeof setTimeout> | null = null;
  dragging = false;

  constructor(private readonly host: LayoutHost) {}

  get edge(): OrbEdge {
    return this.edgeNow;
  }

  setEdge(edge: OrbEdge) {
    this.edgeNow = edge;
    this.host.edge(edge);
  }

  /** Asks for `mode`; settles when the call (or its skip) is done. */
  request(mode: OrbMode, height?: number, settled?: boolean): Promise<void> {
    this.requested = mode;
    if (height === undefined) this.heights.delete(mode);
    if (mode !== "hover") this.host.shown(mode);
    const turn = this.chain.then(async () => {
      if (this.requested !== mode) return;
      try {
        const edge = await this.host.layout(mode, height, settled);
        if (this.requested !== mode) return;
        this.setEdge(edge);
        if (mode === "hover") this.host.shown("hover");
        if (mode === "compact" && !settled) this.settleLater();
      } catch (failure) {
        if (this.requested === mode) this.host.failed(failure);
      }
    });
    this.chain = turn;
    return turn;
  }

  /** Waits for the layout change under way. */
  idle(): Promise<void> {
    return this.chain;
  }

  /** The shown panel measured itself: lay it out again at that height. */
  measured(mode: OrbMode, height: number) {
    const rounded = Math.ceil(height);
    if (this.requested !== mode || !isPanel(mode) || this.heights.get(mode) === rounded) return;
    this.heights.set(mode, rounded);
    void this.request(mode, rounded);
  }

  private settleLater() {
    if (this.settleTimer !== null) clearTimeout(this.settleTimer);
    if (this.edgeNow === "free") return;
    this.settleTimer = setTimeout(
      () => {
        this.settleTimer = null;
        if (this.requested === "compact" && !this.dragging) void this.request("compact", undefined, true);
      },
      this.host.reducedMotion() ? 0 : SETTLE_MS,
    );
  }

  dispose() {
    if (this.settleTimer !== null) clearTimeout(this.settleTimer);
  }
}
