// What the library page reads and when its answers still count. The page
// belongs to one book session and one draft; a hidden tab keeps its page, so
// currency is this page's own, not whichever page another tab last mounted.
// A hidden page does not read: it notes what changed and reads when shown.
import { useEffect, useRef, useState } from "react";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { TitledVolume } from "../../../bridge/wireChapters";
import type { RegistryView } from "../../../bridge/wireForeshadow";
import { useAppStore, type AppState } from "../../../store/appStore";
import { keptReads, listChanged } from "../../../store/keptReads";

export interface LibraryData {
  volumes: TitledVolume[];
  registry: RegistryView;
  version: number;
}

/** The book session and draft a page was made for. */
export interface PageOwner {
  bookPath: string;
  bookRevision: number;
  draftId: number;
}

/** Whether the store still has the book session and current draft of that page. */
export function ownsStore(owner: PageOwner, s: AppState = useAppStore.getState()): boolean {
  return s.book?.path === owner.bookPath && s.bookRevision === owner.bookRevision && s.draftId === owner.draftId;
}

/**
 * Whether a store change may have changed what the library shows: a registry
 * edit or undo, chapter text written by a command or saved by an editor, the
 * draft's chapters renamed, added, moved or removed, another current draft.
 * None of these needs the chapter text itself.
 */
export function libraryChanged(s: AppState, prev: AppState, draftId: number): boolean {
  return (
    s.foreshadowVersion !== prev.foreshadowVersion ||
    s.textVersion !== prev.textVersion ||
    s.arcVersion !== prev.arcVersion ||
    s.draftRevision !== prev.draftRevision ||
    (s.tabSaveState === "saved" && prev.tabSaveState !== "saved") ||
    listChanged(s.chapterCatalog[draftId], prev.chapterCatalog[draftId])
  );
}

/** Reads kept across visits, by draft; any draft's catalogue change drops them. */
export const keptLibrary = keptReads<LibraryData>(
  (s, prev) =>
    libraryChanged(s, prev, s.draftId) || Object.keys(s.chapterCatalog).some((d) => listChanged(s.chapterCatalog[Number(d)], prev.chapterCatalog[Number(d)])),
);
const keyOf = (draftId: number, script: boolean) => `${draftId}\n${script}`;

export function useLibraryData(bookPath: string, draftId: number, script: boolean, tabId: string) {
  const version = useAppStore((s) => s.foreshadowVersion);
  const shown = useAppStore((s) => s.activeTabId === tabId && !s.manuscript);
  const [data, setData] = useState<LibraryData | null>(() => keptLibrary.kept(bookPath, keyOf(draftId, script)));
  const [error, setError] = useState<string | null>(null);
  const [tick, setTick] = useState(0);
  const owner = useRef<PageOwner>({ bookPath, bookRevision: useAppStore.getState().bookRevision, draftId });
  const mounted = useRef(false);
  // Changes seen so far, and how many of them the last read sent covers.
  const changes = useRef(0);
  const readAt = useRef(-1);
  const sequence = useRef(0);

  const isCurrent = () => mounted.current && ownsStore(owner.current);
  const isShown = () => {
    const s = useAppStore.getState();
    return isCurrent() && s.activeTabId === tabId && !s.manuscript;
  };

  useEffect(() => {
    mounted.current = true;
    const unwatch = useAppStore.subscribe((s, prev) => {
      if (!libraryChanged(s, prev, owner.current.draftId)) return;
      changes.current += 1;
      // Only a page on screen reads at once; a hidden one waits to be shown.
      if (s.activeTabId === tabId) setTick((n) => n + 1);
    });
    return () => {
      mounted.current = false;
      unwatch();
    };
  }, [tabId]);

  useEffect(() => {
    if (!shown || !isCurrent() || readAt.current === changes.current) return;
    readAt.current = changes.current;
    const asked = useAppStore.getState().foreshadowVersion;
    const seq = ++sequence.current;
    const counts = () => isCurrent() && seq === sequence.current && useAppStore.getState().foreshadowVersion === asked;
    const kept = keptLibrary.kept(bookPath, keyOf(draftId, script));
    if (kept && kept.version === asked) {
      setData(kept);
      setError(null);
      return;
    }
    const mark = keptLibrary.mark();
    Promise.all([api.listVolumeTitles(bookPath, script ? draftId : undefined), api.foreshadowRegistry(bookPath)]).then(
      ([volumes, registry]) => {
        if (!counts()) return;
        const read = { volumes, registry, version: asked };
        setData(read);
        setError(null);
        keptLibrary.keep(bookPath, keyOf(draftId, script), read, mark);
      },
      (failure) => {
        if (counts()) setError(errorText(failure));
      },
    );
  }, [bookPath, draftId, script, shown, tick]);

  return {
    data,
    error,
    version,
    reload: () => {
      keptLibrary.forget();
      changes.current += 1;
      setTick((n) => n + 1);
    },
    /** This page's own book session and draft are still the store's. */
    isCurrent,
    /** ...and its tab is the one on screen, so it may navigate and start edits. */
    isShown,
  };
}
