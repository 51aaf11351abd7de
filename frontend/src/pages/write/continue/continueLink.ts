import { createContext } from "react";
import type { FrameNote } from "../../../bridge/wireFrames";
import type { FrameSpot } from "./continueHost";
import type { ContinuePanelController } from "./panelController";

/** What the note panel needs of the continuation: the controller and the frame as it is sent. */
export interface ContinueLink {
  panel: ContinuePanelController;
  spotOf: (note: FrameNote) => FrameSpot;
  /** Follows an overflow hint ("shortenIntent", "pickLine", "openLore") of the frame's run. */
  hint: (action: string, frameId: string) => void;
}

export const ContinueContext = createContext<ContinueLink | null>(null);

export const spotOf = (note: FrameNote): FrameSpot => ({
  frameId: note.frameId,
  title: note.title,
  slotKey: note.slotKey,
  position: note.position,
  note: note.noteText,
  scope: note.noteScope,
  targetChars: note.targetChars,
  reserveRows: note.reserveRows,
});
