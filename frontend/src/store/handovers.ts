import type { AiStatus } from "../bridge/wire";

/**
 * One-off hand-overs between pages (a place to focus, a request to another
 * page, what a page showed last). Pages set them with setState; a new book or
 * another draft clears them all.
 */
export const HANDOVERS = {
  writeFocus: null as unknown,
  loreFocus: null as unknown,
  loreMoving: null as unknown,
  factCursor: null as unknown,
  factWindow: null as unknown,
  foreshadowRepoint: null as unknown,
  scriptRequest: null as unknown,
  scriptReviewId: null as unknown,
  memeWriteTarget: null as unknown,
  memeInsertion: null as unknown,
  materialsEntry: null as unknown,
  overviewHidden: null as unknown,
  finishOpen: false,
  /** The library page the no-book screen shows, as the orb asked for it. */
  libraryPage: null as unknown,
  /** What the active editor holds that is not saved yet, for copying out before a forced close. */
  unsavedText: null as (() => string) | null,
  homeNote: null as unknown,
  ai: null as AiStatus | null,
  aiReview: null as unknown,
};

export type Handovers = typeof HANDOVERS;
