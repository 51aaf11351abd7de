import { factsApi, type Patch, type Plan } from "../../bridge/wireFacts";
import { errorText } from "../../bridge/errors";
import { useAppStore } from "../../store/appStore";
import { runBookAction } from "../../store/bookAction";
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

/** Sends a fact edit; on success its inverse becomes the newest undo step, offered in the toast. */
export async function editFacts(
  draftId: number,
  send: (bookPath: string) => Promise<Patch>,
  toast: string,
  onError?: (text: string) => void,
): Promise<boolean> {
  const done = await runEdit(draftId, send, onError);
  if (!done) return false;
  const entry = restoreEntry(draftId, done.value);
  factUndo.push(entry);
  store().showToast(toast, {
    label: "撤销",
    run: () => {
      if (factUndo.isNewest(entry)) void undoFacts();
    },
  });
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
