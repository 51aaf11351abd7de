import { useState } from "react";
import type { MarginPick } from "./WriteReader";

/**
 * Which margin a window too narrow for both shows: the author's pick, the
 * notes first. When a chapter's first note appears beside its structure
 * margin, that margin stays for the chapter, so the text does not move under
 * the author; the picker offers the notes.
 */
export function useMarginPick(view: string, compact: boolean, noteless: boolean): [MarginPick, (pick: MarginPick) => void] {
  const [pick, setPick] = useState<MarginPick>("foreshadow");
  // The view whose structure margin stood beside no notes at the last render, and the view that keeps it.
  const [alone, setAlone] = useState<string | null>(null);
  const [kept, setKept] = useState<string | null>(null);
  const aloneNow = noteless ? view : null;
  if (aloneNow !== alone) {
    setAlone(aloneNow);
    if (compact && alone === view) setKept(view);
  }
  const choose = (next: MarginPick) => {
    setKept(null);
    setPick(next);
  };
  return [kept === view ? "structure" : pick, choose];
}
