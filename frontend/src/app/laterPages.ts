import { useSyncExternalStore, type ComponentType } from "react";
import type { Manuscript } from "../manuscript/read";
import type { Page } from "../store/pages";

/**
 * The pages beyond the welcome page (the book shell and its pages, the import,
 * the settings): they come in a chunk of their own, so the welcome page does
 * not wait for the editor and the card pages.
 */
export interface LaterPages {
  BookShell: ComponentType;
  ImportPage: ComponentType<{ manuscript: Manuscript }>;
  SettingsPage: ComponentType;
  ShortcutsPage: ComponentType;
  /** Without a book the library stands in place of the welcome page, with a way back. */
  InspirationPage: ComponentType<{ page: Page; tabId: string; onBack?: () => void }>;
}

let pages: LaterPages | null = null;
const listeners = new Set<() => void>();

export function providePages(given: LaterPages): void {
  pages = given;
  listeners.forEach((listener) => listener());
}

function listen(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The pages once their chunk has run, else null. */
export function useLaterPages(): LaterPages | null {
  return useSyncExternalStore(listen, () => pages);
}
