// The editor that offers insertion right now: the last footer button mounted.
// The reading companion's insert tool finds it here.
import type { EditorView } from "@tiptap/pm/view";
import { errorText } from "../../../bridge";
import { inspirationLibrary, type InspirationUseTarget } from "../../../bridge/wireInspiration";
import { isModuleOn, useAppStore } from "../../../store/appStore";
import { CANNOT_INSERT, insertIntoView } from "./insertText";

/** An editor that is no ProseMirror view (the screenplay's lines): its own insertion. */
export interface LineInsertion {
  /** Inserts at the caret as a step of its own; throws the author's text when it cannot. */
  insert: (text: string) => void;
  /** What the editor holds now, compared entry by entry to tell whether it moved on. */
  state: () => readonly unknown[];
}

export interface InsertionTarget extends InspirationUseTarget {
  view: () => EditorView | null;
  editable: () => boolean;
  /** The block type inserted lines are made in; the chapter editor's paragraph when absent. */
  blockType?: string;
  /** Set for an editor without a view; it then inserts by itself. */
  lines?: () => LineInsertion | null;
}

const NO_TARGET = "先打开要插入灵感的章节或剧集，并把光标放在目标位置。";
const TARGET_CHANGED = "当前光标或稿件已变化，请重新指定插入位置。";

let current: InsertionTarget | null = null;

/** Registers an editor as the target; answers the step that removes it again. */
export function registerInsertionTarget(target: InsertionTarget): () => void {
  current = target;
  return () => {
    if (current === target) current = null;
  };
}

export function insertionTarget(): InsertionTarget | null {
  return current;
}

const state = () => useAppStore.getState();

function insertInto(target: InsertionTarget, text: string): void {
  if (!target.lines) return insertIntoView(target.view(), target.editable(), text, target.blockType);
  const lines = target.lines();
  if (!lines || !target.editable()) throw CANNOT_INSERT;
  lines.insert(text);
}

/** A test of whether the target's editor still holds what it holds now; null without an editor. */
function heldNow(target: InsertionTarget): (() => boolean) | null {
  if (target.lines) {
    const held = target.lines()?.state();
    if (!held) return null;
    return () => {
      const now = target.lines?.()?.state();
      return !!now && now.length === held.length && now.every((entry, i) => entry === held[i]);
    };
  }
  const view = target.view();
  if (!view) return null;
  const { doc, selection } = view.state;
  return () => {
    const now = target.view();
    return now !== null && now.state.doc.eq(doc) && now.state.selection.eq(selection);
  };
}

/** Inserts, sends pending saves and marks the use; answers the marking's failure, if any. */
export async function insertAndMark(target: InsertionTarget, id: number, text: string): Promise<string | null> {
  insertInto(target, text);
  try {
    await state().flushPending();
    await inspirationLibrary.markUsed(id, { bookPath: target.bookPath, draftId: target.draftId, target: target.target, label: target.label });
    return null;
  } catch (failure) {
    return errorText(failure);
  }
}

export interface CompanionInsertion {
  label: string;
  apply: (id: number, text: string) => Promise<string>;
}

/**
 * The reading companion's insertion: the target of this book and draft, held
 * to the document and selection it had when asked. Applying fails once any of
 * them moved on.
 */
export function companionInsertion(bookPath: string, draftId: number): CompanionInsertion {
  const target = current;
  const held = target ? heldNow(target) : null;
  if (!target || !held || !target.editable() || target.bookPath !== bookPath || target.draftId !== draftId) throw NO_TARGET;
  return {
    label: target.label,
    apply: async (id, text) => {
      const s = state();
      const same = current === target && held() && s.book?.path === bookPath && s.draftId === draftId && isModuleOn(s.prefs, "inspiration");
      if (!same) throw TARGET_CHANGED;
      const failed = await insertAndMark(target, id, text);
      return failed === null ? "已插入灵感并标记为已用" : "已插入灵感，请检查保存状态。" + failed;
    },
  };
}
