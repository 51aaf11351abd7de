import { isModuleOn, useAppStore, type ModuleKey } from "../store/appStore";
import { errorText } from "./errors";

export const MODULE_NAMES: Record<ModuleKey, string> = {
  relations: "角色关系",
  foreshadow: "伏笔",
  world: "世界观",
  storyWeave: "故事脉络",
  structure: "章节结构与续写",
  appearance: "人物出场",
  scriptAdapt: "剧本改编",
  storyboard: "分镜",
  memes: "梗词库",
  materials: "现实素材",
  inspiration: "灵感",
};

export interface BookActionOptions {
  /** Write the editors' unsaved text first (default true). */
  shouldFlush?: boolean;
  module?: ModuleKey;
}

export type BookAction = (isCurrent: () => boolean) => unknown;

// Guarded steps run strictly one after another, across the whole window.
let chain: Promise<unknown> = Promise.resolve();

/**
 * Runs an action against the book that was open when it was asked for. The
 * action is skipped when the book was switched, reopened or is changing, or
 * its module was switched off, by the time its turn comes. Answers whether the
 * action ran to completion.
 */
export function runBookAction(action: BookAction, { shouldFlush = true, module }: BookActionOptions = {}): Promise<boolean> {
  // Real-world materials are not offered in this edition.
  if (module === "materials") return Promise.resolve(false);

  const asked = useAppStore.getState();
  if (module && !isModuleOn(asked.prefs, module)) {
    asked.showToast(MODULE_NAMES[module] + "已在设置里关闭", {
      label: "去打开",
      run: () => useAppStore.getState().requestModuleSettings(),
    });
    return Promise.resolve(false);
  }

  const { book, bookRevision } = asked;
  const isCurrent = () => {
    const now = useAppStore.getState();
    return (
      now.book === book &&
      now.bookRevision === bookRevision &&
      !now.bookChanging &&
      (!module || isModuleOn(now.prefs, module))
    );
  };

  const step = chain.then(async () => {
    if (!isCurrent()) return false;
    try {
      if (shouldFlush) await useAppStore.getState().flushPending();
      if (!isCurrent()) return false;
      return (await action(isCurrent)) !== false;
    } catch (failure) {
      if (isCurrent()) useAppStore.getState().showToast(errorText(failure));
      return false;
    }
  });
  chain = step;
  return step;
}
