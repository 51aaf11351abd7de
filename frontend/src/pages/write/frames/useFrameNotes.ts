import { useEffect, useState } from "react";
import { subscribe } from "../../../bridge";
import { CHAPTER_FRAME_NOTES_CHANGED, frameNotesApi, type ChapterFrameNotesChanged } from "../../../bridge/wireFrames";
import { useAppStore } from "../../../store/appStore";
import { FrameNotesStore } from "./frameNotesStore";

const backend = {
  ...frameNotesApi,
  toast: (text: string) => void useAppStore.getState().showToast(text),
};

/**
 * The page's frame notes for the open book and chapter: notes written by
 * this or another page are read again when the book says they changed.
 */
export function useFrameNotes(bookPath: string, chapterId: number | null): FrameNotesStore {
  const [store] = useState(() => new FrameNotesStore(backend));
  useEffect(() => store.setBook(bookPath), [store, bookPath]);
  useEffect(() => store.openChapter(chapterId), [store, bookPath, chapterId]);
  useEffect(
    () =>
      subscribe<ChapterFrameNotesChanged>(CHAPTER_FRAME_NOTES_CHANGED, (changed) => {
        if (changed.bookPath === bookPath) store.notesChanged(changed.chapterId);
      }),
    [store, bookPath],
  );
  useEffect(() => () => store.dispose(), [store]);
  return store;
}
