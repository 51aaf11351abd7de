// What the library page reads and when its answers still count. The page
// belongs to one book session and one draft; a hidden tab keeps its page, so
// currency is this page's own, not whichever page another tab last mounted.
// A hidden page does not read: it notes what changed and reads when shown.
import { useEffect, useRef, useState } from "react";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { CatalogueVolume } from "../../../bridge/wireChapters";
import type { RegistryView } from "../../../bridge/wireForeshadow";
import { useAppStore, type AppState } from "../../../store/appStore";

export interface LibraryData {
  volumes: CatalogueVolume[];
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

type Listed = readonly { id: number; title: string }[] | undefined;
// A catalogue seen for the first time is no change; one listed again with other titles or order is.
const chaptersChanged = (now: Listed, before: Listed) =>
  !!before && now !== before && (!now || now.length !== before.length || now.some((c, i) => c.id !== before[i].id || c.title !== before[i].title));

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
    chaptersChanged(s.chapterCatalog[draftId], prev.chapterCatalog[draftId])
  );
}

export function useLibraryData(bookPath: string, draftId: number, script: boolean, tabId: string) {
  const version = useAppStore((s) => s.foreshadowVersion);
  const shown = useAppStore((s) => s.activeTabId === tabId && !s.manuscript);
  const [data, setData] = useState<LibraryData | null>(null);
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
    Promise.all([api.listVolumes(bookPath, script ? draftId : undefined), api.foreshadowRegistry(bookPath)]).then(
      ([volumes, registry]) => {
        if (!counts()) return;
        setData({ volumes, registry, version: asked });
        setError(null);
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
      changes.current += 1;
      setTick((n) => n + 1);
    },
    /** This page's own book session and draft are still the store's. */
    isCurrent,
    /** ...and its tab is the one on screen, so it may navigate and start edits. */
    isShown,
  };
}
