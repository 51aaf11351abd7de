// The relations read kept across visits of the page, so that a return to it
// does not read the whole network again when nothing it shows has changed.
// Kept for one book session and draft: the pair tokens and evidence ids in it
// are those the open book handed out, and a reopened book or another draft
// hands out new ones. Any change that may touch the network (chapter text
// written anywhere, the catalogue renamed or reordered, a card or an arc
// edited) drops it; the page's own writes read again and keep the new read.
// A page hidden in its tab does not read on such a change: it reads once shown.
import { useEffect, useState, useSyncExternalStore } from "react";
import { subscribe, type Subscription } from "../../../bridge/events";
import type { RelationsRead } from "../../../bridge/wireRelations";
import { CHAPTER_TEXT_CHANGED, type ChapterTextChanged } from "../../../bridge/wireChapters";
import { useAppStore, type AppState } from "../../../store/appStore";
import { listChanged } from "../../../store/keptReads";

/** The book session and draft a read was made in. */
interface ReadOwner {
  bookPath: string;
  bookRevision: number;
  draftId: number;
}

let kept: { owner: ReadOwner; read: RelationsRead } | null = null;
// Changes seen since the page's code was loaded; a read covers those before it was sent.
let changes = 0;
let textEvents: Subscription | null = null;

/** Whether a store change may have changed what the relations read answers. */
export function networkMayHaveChanged(s: AppState, prev: AppState): boolean {
  return (
    s.book !== prev.book ||
    s.bookRevision !== prev.bookRevision ||
    s.draftId !== prev.draftId ||
    s.draftRevision !== prev.draftRevision ||
    s.loreVersion !== prev.loreVersion ||
    s.arcVersion !== prev.arcVersion ||
    s.textVersion !== prev.textVersion ||
    (s.tabSaveState === "saved" && prev.tabSaveState !== "saved") ||
    listChanged(s.chapterCatalog[s.draftId], prev.chapterCatalog[s.draftId])
  );
}

const listeners = new Set<() => void>();

function changed() {
  changes += 1;
  kept = null;
  for (const listener of [...listeners]) listener();
}

const listen = (listener: () => void) => {
  listeners.add(listener);
  return () => void listeners.delete(listener);
};

useAppStore.subscribe((s, prev) => networkMayHaveChanged(s, prev) && changed());

/** Starts hearing chapter text changes once a page is shown; they go on while it is away. */
function listenForText() {
  if (textEvents) return;
  textEvents = subscribe<ChapterTextChanged>(CHAPTER_TEXT_CHANGED, (change) => {
    if (change?.bookPath === useAppStore.getState().book?.path) changed();
  });
}

function ownerNow(bookPath: string): ReadOwner {
  const s = useAppStore.getState();
  return { bookPath, bookRevision: s.bookRevision, draftId: s.draftId };
}

const sameOwner = (a: ReadOwner, b: ReadOwner) => a.bookPath === b.bookPath && a.bookRevision === b.bookRevision && a.draftId === b.draftId;

/** The mark to give keepRead for a read sent now. */
export function readMark(): number {
  listenForText();
  return changes;
}

/** The kept read of the book's current session and draft, when nothing has changed since it was read. */
export function keptRead(bookPath: string): RelationsRead | null {
  listenForText();
  return kept && sameOwner(kept.owner, ownerNow(bookPath)) ? kept.read : null;
}

/** Keeps `read` (sent at `mark`) unless something changed after it was sent. */
export function keepRead(bookPath: string, read: RelationsRead, mark: number): void {
  if (mark !== changes) return;
  kept = { owner: ownerNow(bookPath), read };
}

/** Drops the kept read (a failed read, a test's fresh start). */
export function forgetRead(): void {
  kept = null;
}

/**
 * The count of changes as of the last moment the page in tab `tabId` was
 * shown: it moves while the page is shown, and catches up once when a
 * hidden one is shown again. A page outside any tab counts as shown.
 */
export function useShownChanges(tabId: string): number {
  const now = useSyncExternalStore(listen, () => changes);
  const shown = useAppStore((s) => s.activeTabId === tabId || !s.tabs.some((t) => t.id === tabId));
  const [seen, setSeen] = useState(now);
  useEffect(() => {
    if (shown) setSeen(now);
  }, [shown, now]);
  return shown ? now : seen;
}
