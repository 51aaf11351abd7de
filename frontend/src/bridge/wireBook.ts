// The open book, its drafts and the window's preferences, as the back end sends and takes them.
import type { ModuleKey } from "../modules";

/** What the window knows about the open book (the back end's BookInfo). */
export interface BookSummary {
  path: string;
  title?: string;
  draftId?: number;
  chapterCount?: number;
  wordCount?: number;
  /** Said when the book was installed but something after it failed. */
  note?: string;
  [field: string]: unknown;
}

/** The event after the open book or its current draft changed, in any window; both null once none is open. */
export const OPEN_BOOK_CHANGED = "open-book-changed";

export interface OpenBookChanged {
  bookPath: string | null;
  draftId: number | null;
}

export interface RecentBook {
  path: string;
  title: string;
}

export interface Prefs {
  /** A module is on unless its key is exactly false. */
  modules?: Partial<Record<ModuleKey, boolean>>;
  recent?: RecentBook[];
  backupEnabled?: boolean;
  backupMinutes?: number;
  inspiration?: {
    showOrb?: boolean;
    trayOnly?: boolean;
    closeHintSeen?: boolean;
    autostart?: boolean;
    doubleCopy?: boolean;
    copyScreenshot?: boolean;
    blockedApps?: string[];
  };
  shortcuts?: Record<string, string>;
  aiEnabled?: boolean;
  [field: string]: unknown;
}

export interface Draft {
  id: number;
  kind?: string;
  title?: string;
  missing?: boolean;
  [field: string]: unknown;
}

export interface DraftState {
  drafts?: Draft[];
  removedDrafts?: unknown[];
  currentDraftId?: number;
  recentScriptDraftId?: number | null;
  primaryDraftId?: number;
  companionFolder?: string | null;
  renameFolderTo?: string | null;
}

export interface ImportVolume {
  title: string;
  chapters: { title: string; content: string }[];
}

export interface ChapterRecord {
  id: number;
  draftId?: number;
  title?: string;
  [field: string]: unknown;
}

export interface VolumeRecord {
  id: number;
  title: string;
  chapters: ChapterRecord[];
}

export interface SaveDraftAsRequest {
  draftId: number;
  title: string;
  path: string;
  moveOut: boolean;
  keepSource: boolean;
}

export interface SaveDraftAsAnswer {
  book: BookSummary;
  moveError?: string | null;
}
