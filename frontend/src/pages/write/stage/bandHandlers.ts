import type { MoodCell } from "./bandLayout";
import type { Handle, StageBandController, TrackKind } from "./stageBandController";

/** What the band's tracks call: the controller and the band's DOM-side handlers. */
export interface BandHandlers {
  band: StageBandController;
  /** Opens the track's menu at the pointer, or for the keyboard at the element's right edge. */
  menu: (e: React.MouseEvent | React.KeyboardEvent, kind: TrackKind, stage: number, cell: MoodCell | null) => void;
  /** The context-menu key or Shift+F10. */
  isMenuKey: (e: React.KeyboardEvent) => boolean;
  boundaryKey: (e: React.KeyboardEvent, h: Handle) => void;
  drag: (e: React.PointerEvent, h: Handle) => void;
  /** Escape and Ctrl+A on a track. */
  trackKey: (e: React.KeyboardEvent, kind: TrackKind) => void;
}
