// What the library page reads and when its answers still count: the draft's
// volumes and the whole registry, read together, kept only while the page is
// the one that asked and the store's foreshadow version has not moved on.
import { useEffect, useRef, useState } from "react";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { CatalogueVolume } from "../../../bridge/wireChapters";
import type { RegistryView } from "../../../bridge/wireForeshadow";
import { useAppStore } from "../../../store/appStore";

export interface LibraryData {
  volumes: CatalogueVolume[];
  registry: RegistryView;
  version: number;
}

export interface PageMark {
  bookPath: string;
  bookRevision: number;
  pageRevision: number;
}

export function pageMark(): PageMark | null {
  const s = useAppStore.getState();
  return s.book ? { bookPath: s.book.path, bookRevision: s.bookRevision, pageRevision: s.pageRevision } : null;
}

/** Whether the page of that mark is still on screen. */
export function stillCurrent(mark: PageMark | null, mounted: boolean): boolean {
  const s = useAppStore.getState();
  return (
    mounted &&
    mark !== null &&
    s.book?.path === mark.bookPath &&
    s.bookRevision === mark.bookRevision &&
    s.pageRevision === mark.pageRevision &&
    s.view === "tools" &&
    !s.manuscript
  );
}

export function useLibraryData(bookPath: string, draftId: number, script: boolean) {
  const version = useAppStore((s) => s.foreshadowVersion);
  const [data, setData] = useState<LibraryData | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [reloads, setReloads] = useState(0);
  const mark = useRef<PageMark | null>(pageMark());
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => void (mounted.current = false);
  }, []);

  useEffect(() => {
    const asked = useAppStore.getState().foreshadowVersion;
    const counts = () => stillCurrent(mark.current, mounted.current) && useAppStore.getState().foreshadowVersion === asked;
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
  }, [bookPath, draftId, script, version, reloads]);

  return {
    data,
    error,
    version,
    reload: () => setReloads((n) => n + 1),
    isCurrent: () => stillCurrent(mark.current, mounted.current),
  };
}
