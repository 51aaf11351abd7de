import { useEffect, useRef } from "react";
import { subscribe } from "../../bridge";
import type { ChapterTextChanged } from "../../bridge/api";
import { CHAPTER_TEXT_CHANGED } from "../../bridge/wire";
import { useAppStore } from "../../store/appStore";
import type { ScriptSession } from "./scriptSession";

/**
 * Chapter text was committed elsewhere (another tab, a restore, a rename
 * through the book). The catalogue is read again when it names one of the
 * draft's episodes; the open episode too, once this page's own writes are
 * done, unless the stored hash is the one this page holds. The full read
 * keeps lines typed since it started.
 */
export function followTextChange(session: ScriptSession, bookPath: string, change: ChapterTextChanged): void {
  if (change?.bookPath !== bookPath || !Array.isArray(change.chapters)) return;
  const known = new Set(session.getState().episodes.map((e) => e.id));
  if (!change.chapters.some((c) => known.has(c?.id))) return;
  void session.refreshCatalogue(false);
  const open = session.getState().selectedId;
  const entry = change.chapters.find((c) => c?.id === open);
  if (open === null || !entry) return;
  void session.flush().then(() => {
    if (session.getState().selectedId !== open) return;
    if (typeof entry.contentHash !== "string" || entry.contentHash !== session.savedHash(open)) void session.readEpisode("full");
  });
}

/**
 * Keeps the screenplay page in step with other writers: text commits heard
 * from the back end, the store's text version (a renumbering or an undo made
 * elsewhere), and, each time its tab is shown again, what another tab
 * renamed, deleted or reordered meanwhile. A tab in the background catches
 * up when it is shown.
 */
export function useScriptFollow(session: ScriptSession, bookPath: string, active: boolean): void {
  const textVersion = useAppStore((s) => s.textVersion);
  const seen = useRef(textVersion);
  const wasActive = useRef(active);

  useEffect(() => subscribe<ChapterTextChanged>(CHAPTER_TEXT_CHANGED, (change) => followTextChange(session, bookPath, change)), [session, bookPath]);

  useEffect(() => {
    const shownAgain = active && !wasActive.current;
    wasActive.current = active;
    if (!active) return;
    const open = session.getState().selectedId;
    if (seen.current !== textVersion) {
      seen.current = textVersion;
      void session.refreshCatalogue(false);
      if (open !== null) void session.readEpisode("full");
    } else if (shownAgain) {
      void session.refreshCatalogue(false);
      if (open !== null) void session.readEpisode("light");
    }
  }, [session, active, textVersion]);
}
