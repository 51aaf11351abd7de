import { useRef, useState } from "react";
import { errorText } from "../../bridge";
import { inspirationLibrary } from "../../bridge/wireInspiration";
import type { InspirationScope } from "../../bridge/wireInspiration";
import { useAppStore } from "../../store/appStore";
import type { Page } from "../../store/pages";
import { initialScope, rangeText, type Filters } from "./inspirationModel";
import { useInspirationLists } from "./useInspirationLists";

const store = () => useAppStore.getState();

/** Sends every pending save of the window first; a failure is shown and the step does not run. */
export async function afterSaves(step: () => unknown): Promise<boolean> {
  try {
    await store().flushPending();
  } catch (failure) {
    store().showToast(errorText(failure));
    return false;
  }
  await step();
  return true;
}

const isImageFile = (file: File) => file.type.startsWith("image/");

/**
 * The inspiration page's state and steps: the filters and the search, the
 * item in the side pane, adding notes, files and pasted content, and moving
 * items between books. Its parts render it.
 */
export function useInspirationPage(page: Page) {
  const bookPath = useAppStore((s) => s.book?.path ?? "");
  const initialId = typeof page.itemId === "number" ? page.itemId : null;
  const [filters, setFilters] = useState<Filters>(() => ({ scope: initialScope(initialId, bookPath !== ""), bookUid: "", kind: "", tag: "" }));
  const [search, setSearch] = useState("");
  const [selected, setSelected] = useState<number | null>(initialId);
  const [noteOpen, setNoteOpen] = useState(false);
  const [adding, setAdding] = useState(false);
  const addingRef = useRef(false);
  const lists = useInspirationLists(filters, search, bookPath);
  const range = rangeText(filters, lists.catalog);
  const searchBox = useRef<HTMLInputElement>(null);

  const chooseScope = (scope: InspirationScope) =>
    void afterSaves(() => {
      setFilters((f) => ({ ...f, scope, bookUid: "", tag: "" }));
      setSelected(null);
    });
  const chooseBook = (uid: string) => void afterSaves(() => setFilters((f) => ({ ...f, scope: "book", bookUid: uid })));
  const chooseTag = (tag: string) => void afterSaves(() => setFilters((f) => (f.tag === tag ? { ...f, tag: "" } : { ...f, scope: "all", bookUid: "", tag })));
  const chooseKind = (kind: string) =>
    void afterSaves(() => {
      setFilters((f) => ({ ...f, kind }));
      setSelected(null);
    });
  const select = (id: number | null) => void afterSaves(() => setSelected(id));
  const toAll = () =>
    void afterSaves(() => {
      setFilters((f) => ({ ...f, scope: "all", bookUid: "" }));
      searchBox.current?.focus();
    });

  /** One addition at a time; on success the new item is shown in "all". */
  const add = async (run: () => Promise<number>) => {
    if (addingRef.current) return;
    addingRef.current = true;
    setAdding(true);
    try {
      await afterSaves(async () => {
        try {
          const id = await run();
          setSearch("");
          setFilters({ scope: "all", bookUid: "", kind: "", tag: "" });
          setSelected(id);
          lists.bump();
          store().showToast("已收录");
          setNoteOpen(false);
        } catch (failure) {
          store().showToast(errorText(failure));
        }
      });
    } finally {
      addingRef.current = false;
      setAdding(false);
    }
  };
  const addNote = (text: string) => add(() => inspirationLibrary.addText(text, true));
  const addFile = (file: File) => add(() => inspirationLibrary.addBytes(file, file.name, isImageFile(file)));

  /** A paste on the page itself: its first file, else its text; pastes into fields are theirs. */
  const paste = (event: ClipboardEvent) => {
    const target = event.target as HTMLElement | null;
    if (target?.closest("input, textarea, [contenteditable='true'], [contenteditable='']")) return;
    const data = event.clipboardData;
    if (!data) return;
    const file = data.files[0];
    const text = data.getData("text/plain");
    if (file) void addFile(file);
    else if (text.trim()) void add(() => inspirationLibrary.addText(text, false));
    else return;
    event.preventDefault();
  };

  const drop = (id: number, bookUid: string | null) =>
    void afterSaves(async () => {
      try {
        await inspirationLibrary.assign(id, bookUid);
        if (bookUid !== null && selected === id) setSelected(null);
        lists.bump();
      } catch (failure) {
        store().showToast(errorText(failure));
      }
    });

  const remove = (id: number) =>
    void afterSaves(async () => {
      try {
        await inspirationLibrary.remove(id, false);
        setSelected(null);
        lists.bump();
        store().showToast("已移到回收站", {
          label: "撤销",
          run: () => void inspirationLibrary.remove(id, true).then(lists.bump, (failure) => store().showToast(errorText(failure))),
        });
      } catch (failure) {
        store().showToast(errorText(failure));
      }
    });
  const restore = (id: number) =>
    void afterSaves(async () => {
      try {
        await inspirationLibrary.remove(id, true);
        lists.bump();
        store().showToast("已恢复灵感");
      } catch (failure) {
        store().showToast(errorText(failure));
      }
    });

  const purged = () => {
    if (filters.scope === "trash") setSelected(null);
    lists.bump();
  };

  return {
    bookPath,
    filters,
    search,
    setSearch,
    range,
    selected,
    setSelected,
    select,
    chooseScope,
    chooseBook,
    chooseTag,
    chooseKind,
    toAll,
    searchBox,
    noteOpen,
    setNoteOpen,
    adding,
    addNote,
    addFile,
    paste,
    drop,
    remove,
    restore,
    purged,
    ...lists,
  };
}

export type InspirationPageState = ReturnType<typeof useInspirationPage>;
