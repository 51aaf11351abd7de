import { errorText, failureOffer } from "../bridge/errors";
import { isModuleOn, moduleInfo, moduleLabel, type ModuleKey } from "../modules";
import { useAppStore } from "./appStore";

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
  // A module this edition does not offer never runs, and says nothing.
  if (module && !moduleInfo(module).offered) return Promise.resolve(false);

  const asked = useAppStore.getState();
  if (module && !isModuleOn(asked.prefs, module)) {
    asked.showToast(moduleLabel(module) + "已在设置里关闭", {
      label: "去打开",
      run: () => useAppStore.getState().requestModuleSettings(),
    });
    return Promise.resolve(false);
  }

  const { book, bookRevision } = asked;
  const isCurrent = () => {
    const now = useAppStore.getState();
    return now.book === book && now.bookRevision === bookRevision && !now.bookChanging && (!module || isModuleOn(now.prefs, module));
  };

  const step = chain.then(async () => {
    if (!isCurrent()) return false;
    try {
      if (shouldFlush) await useAppStore.getState().flushPending();
      if (!isCurrent()) return false;
      return (await action(isCurrent)) !== false;
    } catch (failure) {
      if (isCurrent()) useAppStore.getState().showToast(errorText(failure), failureOffer(failure));
      return false;
    }
  });
  chain = step;
  return step;
}
