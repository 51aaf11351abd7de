import { useSyncExternalStore, type ComponentType } from "react";
import type { Manuscript } from "../manuscript/read";
import type { Page } from "../store/pages";
import type { VidozodPanelProps } from "../vidozod/panel/VidozodPanel";

/**
 * The pages beyond the welcome page, each part from a chunk of its own: the
 * book shell with its write page; the import, settings and library pages,
 * which a book's start does not show; the companion panel, after the book's
 * first frame. So the welcome page does not wait for the editor, nor the
 * write page for the rest.
 */
export interface LaterPages {
  BookShell: ComponentType<{ VidozodPanel?: ComponentType<VidozodPanelProps> }>;
  VidozodPanel: ComponentType<VidozodPanelProps>;
  ImportPage: ComponentType<{ manuscript: Manuscript }>;
  SettingsPage: ComponentType;
  ShortcutsPage: ComponentType;
  /** Without a book the library stands in place of the welcome page, with a way back. */
  InspirationPage: ComponentType<{ page: Page; tabId: string; onBack?: () => void }>;
}

let pages: Partial<LaterPages> = {};
const listeners = new Set<() => void>();

export function providePages(given: Partial<LaterPages>): void {
  pages = { ...pages, ...given };
  listeners.forEach((listener) => listener());
}

function listen(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The pages whose chunk has run so far. */
export function useLaterPages(): Partial<LaterPages> {
  return useSyncExternalStore(listen, () => pages);
}
