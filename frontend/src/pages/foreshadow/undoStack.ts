// The foreshadow registry's undo stack: every registry edit of every page is
// sent through here, one operation at a time, and the tokens of the edits
// that changed rows are kept for undo and redo. Orders come from one
// page-wide counter that the chapter editor's history uses too, so one undo
// key walks back through text and registry edits in the order they were made.
import { api } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import type { RegistryEditAnswer, UndoToken } from "../../bridge/wireForeshadow";
import { isModuleOn, useAppStore } from "../../store/appStore";
import type { StampedHistory } from "../write/stage/stageHistory";

export const BOOK_SWITCHED = "书籍已切换，请重新操作。";
export const FORESHADOW_BUSY = "伏笔正在保存，请稍后再试。";
export const UNDONE_TEXT = "已撤销伏笔操作";
export const REDONE_TEXT = "已重做伏笔操作";

export type UndoDirection = "undo" | "redo";

export interface ForeshadowUndoEntry {
  undo: UndoToken;
  order: number;
}

export interface ForeshadowPending {
  saving: Promise<unknown>;
  order: number;
  /** True for an edit, false for an undo or redo. */
  change: boolean;
}

export interface ForeshadowUndoStack {
  bookPath: string;
  bookRevision: number;
  /** Newest last. */
  past: ForeshadowUndoEntry[];
  future: ForeshadowUndoEntry[];
  pending: ForeshadowPending | null;
}

const store = () => useAppStore.getState();

let lastOrder = 0;

/** The page-wide order counter; it starts at 1. */
export function nextUndoOrder(): number {
  lastOrder += 1;
  return lastOrder;
}

let current: ForeshadowUndoStack | null = null;

/** The stack of the open book (a new, empty one after a switch); null for a book that is not open. */
export function foreshadowUndoStack(bookPath: string): ForeshadowUndoStack | null {
  const s = store();
  if (!s.book || s.book.path !== bookPath) return null;
  if (!current || current.bookPath !== bookPath || current.bookRevision !== s.bookRevision) {
    current = { bookPath, bookRevision: s.bookRevision, past: [], future: [], pending: null };
  }
  return current;
}

/** Forgets the stack and its order counter; for tests, which reuse one book path and revision. */
export function resetForeshadowUndo(): void {
  current = null;
  lastOrder = 0;
}

/** Whether the stack still belongs to the open book. */
function stillOpen(stack: ForeshadowUndoStack): boolean {
  const s = store();
  return s.book?.path === stack.bookPath && s.bookRevision === stack.bookRevision;
}

const moduleOn = () => isModuleOn(store().prefs, "foreshadow");

/**
 * Runs `send` as the stack's one pending operation, after the chapter save
 * queue; meanwhile whoever flushes the store waits for it too.
 */
function runPending<T>(stack: ForeshadowUndoStack, order: number, change: boolean, send: () => Promise<T>): Promise<T> {
  const previous = store().flushPending;
  const saving = (async () => {
    await previous();
    if (!stillOpen(stack)) throw BOOK_SWITCHED;
    return send();
  })();
  const replacement = async () => {
    await saving.catch(() => undefined);
    await previous();
  };
  const ended = saving.finally(() => {
    if (stack.pending?.saving === ended) stack.pending = null;
    if (store().flushPending === replacement) store().setFlushPending(previous);
  });
  stack.pending = { saving: ended, order, change };
  store().setFlushPending(replacement);
  return ended;
}

function offerUndoToast(stack: ForeshadowUndoStack, text: string, entry: ForeshadowUndoEntry, direction: UndoDirection, label: string): void {
  store().showToast({
    text,
    module: "foreshadow",
    action: { label, run: () => void stepForeshadowHistory(stack, direction, null, entry) },
  });
}

/**
 * Sends one registry edit and records its token. `call` sends the command;
 * it runs once the save queue has been written. Answers the edit's result.
 */
export async function runForeshadowEdit<T>(
  bookPath: string,
  call: () => Promise<RegistryEditAnswer<T>>,
  order: number = nextUndoOrder(),
  toast: string | null = null,
): Promise<T> {
  const stack = foreshadowUndoStack(bookPath);
  if (!stack) throw BOOK_SWITCHED;
  if (stack.pending) throw FORESHADOW_BUSY;
  const answer = await runPending(stack, order, true, call);
  if (!stillOpen(stack)) return answer.result;
  if (!answer.undo) {
    if (toast !== null && moduleOn()) store().showToast(toast);
    return answer.result;
  }
  const entry: ForeshadowUndoEntry = { undo: answer.undo, order };
  stack.past.push(entry);
  stack.future = [];
  store().foreshadowChanged(bookPath);
  if (toast !== null && moduleOn()) offerUndoToast(stack, toast, entry, "undo", "撤销");
  return answer.result;
}

const beyond = (direction: UndoDirection, order: number, limit: number | null) => limit === null || (direction === "undo" ? order > limit : order < limit);

/**
 * Sends undo or redo for the newest entry of that direction, once nothing is
 * pending. `expected` names the one entry a toast may act on; `nothingToDo`
 * runs when there is no fitting entry. Answers whether a command was sent.
 */
export async function stepForeshadowHistory(
  stack: ForeshadowUndoStack,
  direction: UndoDirection,
  limit: number | null = null,
  expected: ForeshadowUndoEntry | null = null,
  nothingToDo?: () => void,
): Promise<boolean> {
  while (stack.pending) await stack.pending.saving.catch(() => undefined);
  if (!stillOpen(stack) || !moduleOn()) return false;
  const from = direction === "undo" ? stack.past : stack.future;
  const entry = from.at(-1);
  if (!entry || (expected && entry !== expected) || !beyond(direction, entry.order, limit)) {
    nothingToDo?.();
    return false;
  }
  try {
    await runPending(stack, entry.order, false, () =>
      direction === "undo" ? api.foreshadowUndo(stack.bookPath, entry.undo) : api.foreshadowRedo(stack.bookPath, entry.undo),
    );
  } catch (failure) {
    if (stillOpen(stack)) store().showToast(errorText(failure));
    return true;
  }
  if (!stillOpen(stack)) return true;
  const at = from.lastIndexOf(entry);
  if (at >= 0) from.splice(at, 1);
  (direction === "undo" ? stack.future : stack.past).push(entry);
  store().foreshadowChanged(stack.bookPath);
  if (direction === "undo") offerUndoToast(stack, UNDONE_TEXT, entry, "redo", "重做");
  else offerUndoToast(stack, REDONE_TEXT, entry, "undo", "撤销");
  return true;
}

/**
 * Whether the stack takes an undo or redo that a caller was asked for (and
 * starts it). `limit` is the order of the caller's own newest step in that
 * direction; a stack step goes first only when it lies beyond it.
 */
export function offerForeshadowUndo(bookPath: string, direction: UndoDirection, limit: number | null = null, nothingToDo?: () => void): boolean {
  if (!moduleOn()) return false;
  const stack = foreshadowUndoStack(bookPath);
  if (!stack) return false;
  const pending = stack.pending;
  if (pending?.change && direction === "undo" && !beyond("undo", pending.order, limit)) return false;
  const newest = (direction === "undo" ? stack.past : stack.future).at(-1);
  if (!pending && (!newest || !beyond(direction, newest.order, limit))) return false;
  void stepForeshadowHistory(stack, direction, limit, null, nothingToDo);
  return true;
}

export function hasForeshadowUndo(bookPath: string, direction: UndoDirection): boolean {
  if (!moduleOn()) return false;
  const stack = foreshadowUndoStack(bookPath);
  if (!stack) return false;
  return (direction === "undo" ? stack.past : stack.future).length > 0 || (direction === "undo" && stack.pending !== null);
}

/** The order the next undo (redo) of the stack would take, for the editor's shared history; null when none. */
export function foreshadowUndoOrder(bookPath: string, direction: UndoDirection): number | null {
  if (!hasForeshadowUndo(bookPath, direction)) return null;
  const stack = foreshadowUndoStack(bookPath)!;
  const newest = (direction === "undo" ? stack.past : stack.future).at(-1)?.order ?? null;
  const pending = direction === "undo" && stack.pending?.change ? stack.pending.order : null;
  if (pending === null) return newest;
  return newest === null ? pending : Math.max(newest, pending);
}

/** A change recorded elsewhere in the shared history ends the stack's redo side. */
export function dropForeshadowRedo(bookPath: string): void {
  if (current && current.bookPath === bookPath && stillOpen(current)) current.future = [];
}

/**
 * The stack as one more stamped history of the chapter editor: its undo key
 * takes a registry step when that is the most recent. When the step finds
 * nothing to do after all (the edit it waited for changed nothing), `again`
 * repeats the request for the editor's own steps.
 */
export function foreshadowEditorHistory(bookPath: string, again: (direction: UndoDirection) => void): StampedHistory {
  const step = async (direction: UndoDirection) => {
    const stack = foreshadowUndoStack(bookPath);
    if (stack) await stepForeshadowHistory(stack, direction, null, null, () => again(direction));
  };
  return {
    undoStamp: () => foreshadowUndoOrder(bookPath, "undo"),
    redoStamp: () => foreshadowUndoOrder(bookPath, "redo"),
    undo: () => step("undo"),
    redo: () => step("redo"),
    clearRedo: () => dropForeshadowRedo(bookPath),
  };
}
