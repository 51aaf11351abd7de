// The editor that offers insertion right now: the last footer button mounted.
// The reading companion's insert tool finds it here.
import type { EditorView } from "@tiptap/pm/view";
import { errorText } from "../../../bridge";
import { inspirationLibrary, type InspirationUseTarget } from "../../../bridge/wireInspiration";
import { isModuleOn, useAppStore } from "../../../store/appStore";
import { insertIntoView } from "./insertText";

export interface InsertionTarget extends InspirationUseTarget {
  view: () => EditorView | null;
  editable: () => boolean;
  /** The block type inserted lines are made in; the chapter editor's paragraph when absent. */
  blockType?: string;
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

/** Inserts, sends pending saves and marks the use; answers the marking's failure, if any. */
export async function insertAndMark(target: InsertionTarget, id: number, text: string): Promise<string | null> {
  insertIntoView(target.view(), target.editable(), text, target.blockType);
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
  const view = target?.view() ?? null;
  if (!target || !view || !target.editable() || target.bookPath !== bookPath || target.draftId !== draftId) throw NO_TARGET;
  const { doc, selection } = view.state;
  return {
    label: target.label,
    apply: async (id, text) => {
      const now = target.view();
      const s = state();
      const same =
        current === target &&
        now !== null &&
        now.state.doc.eq(doc) &&
        now.state.selection.eq(selection) &&
        s.book?.path === bookPath &&
        s.draftId === draftId &&
        isModuleOn(s.prefs, "inspiration");
      if (!same) throw TARGET_CHANGED;
      const failed = await insertAndMark(target, id, text);
      return failed === null ? "已插入灵感并标记为已用" : "已插入灵感，请检查保存状态。" + failed;
    },
  };
}
