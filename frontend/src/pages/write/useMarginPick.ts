import { useState } from "react";
import type { MarginPick } from "./WriteReader";

/**
 * Which margin a window too narrow for both shows. The author's pick holds
 * from chapter to chapter, the notes first; but when a chapter's first note
 * appears while its structure margin stands alone, that margin stays for
 * the chapter, so the text does not move under the author; the picker
 * offers the notes.
 */
export function useMarginPick(view: string, compact: boolean, structureAlone: boolean): [MarginPick, (pick: MarginPick) => void] {
  const [pick, setPick] = useState<MarginPick>("foreshadow");
  const [alone, setAlone] = useState<string | null>(null);
  const [kept, setKept] = useState<string | null>(null);
  const [wasCompact, setWasCompact] = useState(compact);
  if (structureAlone && alone !== view) setAlone(view);
  if (compact !== wasCompact) {
    setWasCompact(compact);
    if (compact && alone === view) setKept(view);
  }
  const choose = (next: MarginPick) => {
    setKept(null);
    setPick(next);
  };
  return [kept === view ? "structure" : pick, choose];
}
