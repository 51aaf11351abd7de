// What a page that shows registered passages gives the pieces that repair,
// locate, reselect and bind them, and the repoint request they leave in the
// store for the write page.
import type { RegistryEditAnswer } from "../../../bridge/wireForeshadow";
import { useAppStore } from "../../../store/appStore";
import type { PickerChapter } from "./PassagePicker";
import type { Unit } from "./passageText";

/** Where a passage sits on the page: the reveal card (null for none) and, for a clue row, the clue. */
export interface PassageLocation {
  sceneId: number | null;
  clueId?: number;
}

export interface PassageHost {
  bookPath: string;
  /** The session of the registry view on screen. */
  session: string;
  draftId: number;
  unit: Unit;
  /** The page's chapter table, in catalogue order. */
  chapters: readonly PickerChapter[];
  /** The chapter the page is filtered to. */
  filteredChapterId: number | null;
  busy: boolean;
  /**
   * Sends one registry edit through the page's edit runner, which shows
   * `toast` on success and keeps a failure as the page's edit error.
   * Answers whether the edit went through.
   */
  runEdit: (send: () => Promise<RegistryEditAnswer<unknown>>, toast: string) => Promise<{ done: boolean }>;
  /** Puts the page's state into the tab history before the write page opens. */
  storeState: (location: PassageLocation) => void;
  /** Reads the page's data again. */
  reload: () => void;
  /** Whether the page that asked is still the one on screen. */
  isCurrent: () => boolean;
}

/** A new passage being picked on the write page for a registered one. */
export interface RepointRequest {
  anchorId: number;
  session: string;
}

export function readRepointRequest(value: unknown): RepointRequest | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.anchorId !== "number" || !Number.isSafeInteger(v.anchorId) || typeof v.session !== "string") return null;
  return { anchorId: v.anchorId, session: v.session };
}

/** Drops the request, unless another one took its place meanwhile. */
export function clearRepointRequest(request?: RepointRequest): void {
  const now = useAppStore.getState().foreshadowRepoint;
  if (request === undefined || now === request) useAppStore.setState({ foreshadowRepoint: null });
}
