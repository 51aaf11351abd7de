import { useEffect, useRef, useState } from "react";
import { createSaveQueue, errorText, type SaveState } from "../../bridge";
import { inspirationLibrary, type InspirationBase, type InspirationEntry, type InspirationItem } from "../../bridge/wireInspiration";
import { useAppStore } from "../../store/appStore";
import { SAVE_DELAY_MS, SAVE_MAX_WAIT_MS } from "./inspirationModel";

const store = () => useAppStore.getState();

export const NOTE_CONFLICT = "备注已有改动，请核对后再保存。";
export const PANE_NOT_SAVED = "灵感详情没有保存成功。";

const entryOf = (item: InspirationItem): InspirationEntry => ({
  body: item.body,
  note: item.note,
  bookUid: item.bookUid,
  private: item.private,
  starred: item.starred,
  tags: item.tags,
});

/**
 * One item in the side pane: read on selection and on every refresh, edited
 * as a whole entry and saved after a quiet moment against the note and book
 * it was read with. A save refused because the note changed elsewhere keeps
 * what was typed and shows the stored note; the next save, once the author
 * has looked, goes over it.
 */
export function useItemPane(id: number, refresh: number, onGone: () => void) {
  const [item, setItem] = useState<InspirationItem | null>(null);
  const [entry, setEntry] = useState<InspirationEntry | null>(null);
  const shownEntry = useRef<InspirationEntry | null>(null);
  const show = (next: InspirationEntry) => {
    shownEntry.current = next;
    setEntry(next);
  };
  const [saveState, setSaveState] = useState<SaveState>("saved");
  const [failure, setFailure] = useState<string | null>(null);
  const [storedNote, setStoredNote] = useState<string | null>(null);
  const base = useRef<InspirationBase | null>(null);
  const gone = useRef(onGone);
  gone.current = onGone;

  const [queue] = useState(() =>
    createSaveQueue<number, InspirationEntry>({
      delay: SAVE_DELAY_MS,
      maxWait: SAVE_MAX_WAIT_MS,
      maxAutoRetries: 1,
      save: async (key, value) => {
        try {
          await inspirationLibrary.update(key, value, base.current ?? { note: value.note, bookUid: value.bookUid });
        } catch (refusal) {
          const text = errorText(refusal);
          setFailure(text);
          if (text === NOTE_CONFLICT) {
            const stored = await inspirationLibrary.get(key).catch(() => null);
            if (stored) {
              base.current = { note: stored.note, bookUid: stored.bookUid };
              setStoredNote(stored.note);
            }
          }
          throw refusal;
        }
      },
      onSaved: (_key, _result, value) => {
        base.current = { note: value.note, bookUid: value.bookUid };
        setFailure(null);
        setStoredNote(null);
      },
      onStateChange: setSaveState,
    }),
  );

  useEffect(() => {
    let live = true;
    inspirationLibrary.get(id).then(
      (read) => {
        if (!live) return;
        setItem(read);
        if (queue.hasUnsaved()) return;
        base.current = { note: read.note, bookUid: read.bookUid };
        const shown = shownEntry.current;
        show(shown ? { ...shown, note: read.note, bookUid: read.bookUid } : entryOf(read));
      },
      (refusal) => {
        if (!live) return;
        store().showToast(errorText(refusal));
        gone.current();
      },
    );
    return () => {
      live = false;
    };
  }, [id, refresh, queue]);

  // The window's flush of pending saves includes this pane while it lives.
  useEffect(() => {
    const previous = store().flushPending;
    const flush = async () => {
      await previous();
      await queue.flush();
      if (queue.hasUnsaved()) throw PANE_NOT_SAVED;
    };
    store().setFlushPending(flush);
    return () => {
      if (store().flushPending === flush) store().setFlushPending(previous);
      // Another step may have taken the window's flush over meanwhile: what waits is sent now, never dropped.
      void queue.flush();
    };
  }, [queue]);

  const edit = (change: Partial<InspirationEntry>) => {
    const shown = shownEntry.current;
    if (!shown) return;
    const next = { ...shown, ...change };
    show(next);
    queue.change(id, next);
  };
  const retry = () => void queue.flush();

  return { item, entry, edit, saveState, failure, storedNote, retry };
}
