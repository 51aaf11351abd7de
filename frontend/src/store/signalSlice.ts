import type { BookSummary } from "../bridge/wire";
import type { Slice } from "./slice";

/** Counters that pages watch to reload what another page changed, and the manuscript under review. */
export const SIGNAL_FIELDS = {
  loreVersion: 0,
  loreChange: null as { revision: number; parentIds: unknown[] } | null,
  arcVersion: 0,
  foreshadowVersion: 0,
  memesVersion: 0,
  materialsVersion: 0,
  textVersion: 0,
  /** The manuscript under review; while set, the import page is all the window shows. */
  manuscript: null as unknown,
};

export type SignalFields = typeof SIGNAL_FIELDS;

export interface SignalSlice extends SignalFields {
  setManuscript: (manuscript: unknown) => void;
  cardSaved: (bookPath: string) => void;
  loreChanged: (bookPath: string, parentIds?: unknown[]) => void;
  arcsChanged: (bookPath: string) => void;
  foreshadowChanged: (bookPath: string) => void;
  bumpTextVersion: () => void;
  /** The meme catalogue is one for every book: any change counts. */
  bumpMemesVersion: () => void;
}

/** A change counts only for the book it was made in. */
interface SignalNeeds {
  book: BookSummary | null;
}

export const createSignalSlice: Slice<SignalSlice, SignalNeeds> = (set) => ({
  ...SIGNAL_FIELDS,
  setManuscript: (manuscript) => set({ manuscript }),
  cardSaved: (bookPath) => set((s) => (s.book?.path === bookPath ? { loreVersion: s.loreVersion + 1 } : {})),
  loreChanged: (bookPath, parentIds = []) =>
    set((s) => (s.book?.path === bookPath ? { loreVersion: s.loreVersion + 1, loreChange: { revision: (s.loreChange?.revision ?? 0) + 1, parentIds } } : {})),
  arcsChanged: (bookPath) => set((s) => (s.book?.path === bookPath ? { arcVersion: s.arcVersion + 1 } : {})),
  foreshadowChanged: (bookPath) => set((s) => (s.book?.path === bookPath ? { foreshadowVersion: s.foreshadowVersion + 1 } : {})),
  bumpTextVersion: () => set((s) => ({ textVersion: s.textVersion + 1 })),
  bumpMemesVersion: () => set((s) => ({ memesVersion: s.memesVersion + 1 })),
});
