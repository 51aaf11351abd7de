// The functions the weave frame's window offers its tab: what the bridge
// calls and what the keys forward to.
import type { Document } from "../../storyWeave/model/types";
import type { Identity } from "./protocol";

export interface FrameHooks {
  storyWeaveSnapshot?: (identity: Identity) => unknown;
  storyWeaveFlushPlan?: (identity: Identity) => Promise<unknown> | unknown;
  storyWeaveHasPendingPlan?: (identity: Identity) => boolean;
  storyWeaveDocumentForDisplay?: (document: Document) => unknown;
  storyWeaveHistoryAction?: (identity: Identity, action: string) => boolean;
  storyWeaveSetWorldControl?: (identity: Identity, pressed: boolean | null) => void;
  storyWeaveHistoryArchive?: (identity: Identity) => unknown;
  storyWeaveApplyArcImport?: (request: Identity & { type: string; state: Document; clientVersion: number }) => unknown;
}
