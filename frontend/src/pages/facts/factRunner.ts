import { factsApi, type AffinityChange, type Patch, type PersonRef, type Plan } from "../../bridge/wireFacts";
import { api } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { openPage } from "../../store/navigation";
import { findQuote } from "./trackPlaces";
import { useAppStore } from "../../store/appStore";
import { runBookAction } from "../../store/bookAction";
import { invertChange } from "./relationEdits";
import { factUndo, type UndoEntry } from "./undoStacks";

const store = () => useAppStore.getState();

/** The book, its revision and the draft that fact edits and their stacks belong to. */
export const factScope = () => {
  const s = store();
  return `${s.book?.path ?? ""}\n${s.bookRevision}\n${s.draftId}`;
};

/** Keeps the shared stacks to the book and draft on screen; called from every fact page. */
export function followFactScope(): void {
  factUndo.follow(factScope());
}

/**
 * Runs one card-changing command: one at a time, after the editors' pending
 * saves, only while book, revision and draft are still the ones it was asked
 * in. Answers the command's result, or null when it was refused, failed or
 * came too late.
 */
async function runEdit<T>(draftId: number, command: (bookPath: string) => Promise<T>, onError?: (text: string) => void): Promise<{ value: T } | null> {
  const asked = store();
  const bookPath = asked.book?.path;
  if (!bookPath || asked.loreMoving || asked.bookChanging || asked.draftId !== draftId) return null;
  const scope = factScope();
  let out: { value: T } | null = null;
  await runBookAction(async (isCurrent) => {
    const current = () => isCurrent() && factScope() === scope;
    if (!current()) return false;
    useAppStore.setState({ loreMoving: { bookPath } });
    try {
      const value = await command(bookPath);
      if (!current()) return false;
      store().cardSaved(bookPath);
      out = { value };
    } catch (failure) {
      if (!current()) return false;
      const text = errorText(failure);
      store().showToast(text);
      onError?.(text);
    } finally {
      if (current() || (store().loreMoving as { bookPath?: string } | null)?.bookPath === bookPath) useAppStore.setState({ loreMoving: null });
    }
    return out !== null;
  });
  return out;
}

/** The entry that applies a stored inverse patch, and yields the one that applies its inverse. */
function restoreEntry(draftId: number, patch: Patch): UndoEntry {
  return {
    run: async () => {
      const done = await runEdit(draftId, (bookPath) => factsApi.restore(bookPath, draftId, patch));
      return done ? restoreEntry(draftId, done.value) : null;
    },
  };
}

/** The entry that sends a stored inverse relation change, and yields the one that sends its inverse. */
function relationEntry(draftId: number, actors: [PersonRef, PersonRef], change: AffinityChange): UndoEntry {
  return {
    run: async () => {
      const done = await runEdit(draftId, (bookPath) => factsApi.relationAffinity(bookPath, draftId, actors, change));
      return done ? relationEntry(draftId, actors, invertChange(change, done.value)) : null;
    },
  };
}

function pushUndo(entry: UndoEntry, toast: string) {
  factUndo.push(entry);
  store().showToast(toast, {
    label: "撤销",
    run: () => {
      if (factUndo.isNewest(entry)) void undoFacts();
    },
  });
}

/** Sends a relation edit of a pair; on success the change with its sides exchanged becomes the newest undo step. */
export async function sendRelation(
  draftId: number,
  actors: [PersonRef, PersonRef],
  change: AffinityChange,
  toast: string,
  onError?: (text: string) => void,
): Promise<boolean> {
  const done = await runEdit(draftId, (bookPath) => factsApi.relationAffinity(bookPath, draftId, actors, change), onError);
  if (!done) return false;
  pushUndo(relationEntry(draftId, actors, invertChange(change, done.value)), toast);
  return true;
}

/** Sends a fact edit; on success its inverse becomes the newest undo step, offered in the toast. */
export async function editFacts(
  draftId: number,
  send: (bookPath: string) => Promise<Patch>,
  toast: string,
  onError?: (text: string) => void,
): Promise<boolean> {
  const done = await runEdit(draftId, send, onError);
  if (!done) return false;
  pushUndo(restoreEntry(draftId, done.value), toast);
  return true;
}

export const sendPatch = (draftId: number, patch: Patch, toast: string, onError?: (text: string) => void) =>
  editFacts(draftId, (bookPath) => factsApi.edit(bookPath, draftId, patch), toast, onError);

export const fulfilPlan = (draftId: number, plan: Plan, onError?: (text: string) => void) =>
  editFacts(draftId, (bookPath) => factsApi.fulfill(bookPath, draftId, plan), "计划已记为事实", onError);

export const reviewConflict = (draftId: number, id: number, accept: boolean, onError?: (text: string) => void) =>
  editFacts(draftId, (bookPath) => factsApi.review(bookPath, draftId, id, accept), accept ? "已采纳这次变化" : "已标记为不是变化", onError);

export async function undoFacts(): Promise<boolean> {
  followFactScope();
  const ok = await factUndo.undo();
  if (ok) store().showToast("已撤销设定变化");
  return ok;
}

export async function redoFacts(): Promise<boolean> {
  followFactScope();
  const ok = await factUndo.redo();
  if (ok) store().showToast("已重做设定变化");
  return ok;
}

export const QUOTE_GONE = "正文已修改，这句原文暂时找不到";

/** "看原文": the write page with the quote selected, found anew in the chapter's current text. */
export async function openSource(draftId: number, evidence: { chapterId: number; quote: string; startOffset: number | null }): Promise<boolean> {
  const asked = factScope();
  const bookPath = store().book?.path;
  if (!bookPath) return false;
  try {
    await store().flushPending();
    if (factScope() !== asked) return false;
    const chapter = await api.getChapter(bookPath, evidence.chapterId);
    if (factScope() !== asked) return false;
    const range = findQuote(chapter.content, evidence.quote, evidence.startOffset);
    if (!range) {
      store().showToast(QUOTE_GONE);
      return false;
    }
    const place = { chapterId: evidence.chapterId, start: range[0], end: range[1] };
    const opened = await openPage({ view: "write", draftScope: draftId, chapter: place });
    // A write tab already open takes the place through the store.
    if (opened) useAppStore.setState({ writeFocus: place });
    return opened;
  } catch (failure) {
    if (factScope() === asked) store().showToast(errorText(failure));
    return false;
  }
}
